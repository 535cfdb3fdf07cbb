#pragma once

// PLACEHOLDER: the least of the shell's desktop lifecycle and system notifier, of the release
// check's fetcher and of the restart provider that start-up needs, until those land.

#include "core/event_stream.h"
#include "state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

// The window, tray and menu integration of one provider container.
class DesktopLifecycle {
public:
    // Installs the integration.
    QCoro::Task<> install();
    // Cancels its timers, runs and clears its clean-up actions and releases the integration.
    QCoro::Task<> dispose();
    void addCleanup(std::function<void()> action) { cleanups_.push_back(std::move(action)); }

    bool installed() const { return installed_; }
    bool disposed() const { return disposed_; }

private:
    std::vector<std::function<void()>> cleanups_;
    bool installed_ = false;
    bool disposed_ = false;
};

extern const state::Provider<std::shared_ptr<DesktopLifecycle>> desktopLifecycleProvider;
QCoro::Task<> installDesktopLifecycle(state::ProviderContainer& container);

// The system notifier: shows operating-system notifications and reports taps.
class LocalNotificationsNotifier {
public:
    bool initialized() const { return initialized_; }
    EventStream<QString>& taps() { return taps_; }

private:
    bool initialized_ = false;
    EventStream<QString> taps_;
};

extern const state::Provider<std::shared_ptr<LocalNotificationsNotifier>> systemNotifierProvider;

// Fetches release information from the account server.
class HttpReleaseFetcher {
public:
    HttpReleaseFetcher(QString apiBase, std::chrono::milliseconds timeout)
        : apiBase_(std::move(apiBase)), timeout_(timeout)
    {
    }
    const QString& apiBase() const { return apiBase_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    QString apiBase_;
    std::chrono::milliseconds timeout_;
};

// The release check's fetcher; none until start-up gives one.
extern const state::Provider<std::shared_ptr<HttpReleaseFetcher>> releaseFetcherProvider;

// The restart routine; by default it does nothing.
using RestartFunction = std::function<QCoro::Task<>()>;
extern const state::Provider<RestartFunction> appRestartProvider;

} // namespace qm
