#pragma once

#include "core/event_stream.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qm {

// What the monitor needs of the connectivity facility: a stream of reports and a one-off query.
// A report is the list of active link kinds: "wifi", "ethernet", "mobile", "vpn", "bluetooth",
// "satellite", "other" or "none".
struct ConnectivitySource {
    std::function<Subscription(std::function<void(const QStringList&)>)> subscribe;
    std::function<QCoro::Task<QStringList>()> check;
};

// The engine's network monitor: whether any link is up, a short description of the links, and one
// event per connectivity report (online() tells its listeners only when the value changes).
class ConnectivityNetworkMonitor {
public:
    // Starts listening at once.
    explicit ConnectivityNetworkMonitor(ConnectivitySource source);
    ConnectivityNetworkMonitor(const ConnectivityNetworkMonitor&) = delete;
    ConnectivityNetworkMonitor& operator=(const ConnectivityNetworkMonitor&) = delete;
    ~ConnectivityNetworkMonitor() { *alive_ = false; }

    Observable<bool>& online() { return online_; }
    EventStream<>& changes() { return changes_; }
    const QString& summary() const { return summary_; }

    // "ethernet+vpn+wifi"; "none" when no link is up.
    static QString summarize(const QStringList& kinds);

private:
    void handle(const QStringList& kinds);
    QCoro::Task<> checkOnce();

    ConnectivitySource source_;
    Observable<bool> online_{true};
    EventStream<> changes_;
    QString summary_ = QStringLiteral("unknown");
    Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
