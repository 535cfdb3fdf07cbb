#pragma once

// PLACEHOLDER: the least of the release check's fetcher and of the restart provider that start-up
// needs, until those land.

#include "core/event_stream.h"
#include "state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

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
