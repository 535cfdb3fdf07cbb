#pragma once

#include "core/event_stream.h"
#include "core/observable.h"
#include "platform/connectivity.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>

namespace qm {

// The engine's network monitor: whether any link is up, a short description of the links, and one
// event per connectivity report.
class ConnectivityNetworkMonitor {
public:
    // Starts listening at once and asks once for the current connectivity.
    explicit ConnectivityNetworkMonitor(std::shared_ptr<Connectivity> connectivity);
    ~ConnectivityNetworkMonitor();
    ConnectivityNetworkMonitor(const ConnectivityNetworkMonitor&) = delete;
    ConnectivityNetworkMonitor& operator=(const ConnectivityNetworkMonitor&) = delete;

    Observable<bool>& online() { return online_; }
    EventStream<>& changes() { return changes_; }
    // "unknown" until the first report.
    const QString& summary() const { return summary_; }

    // "ethernet+vpn+wifi"; "none" when no link is up.
    static QString summarize(const ConnectivityReport& kinds);

private:
    void handle(const ConnectivityReport& kinds);
    QCoro::Task<> checkOnce();

    std::shared_ptr<Connectivity> connectivity_;
    Observable<bool> online_{true};
    EventStream<> changes_;
    QString summary_ = QStringLiteral("unknown");
    std::optional<ConnectivityReport> lastReport_;
    QMetaObject::Connection connection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
