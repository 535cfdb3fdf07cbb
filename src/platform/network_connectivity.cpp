#include "platform/network_connectivity.h"

#include <QNetworkInformation>

namespace qm {

NetworkConnectivity::NetworkConnectivity(QObject* parent) : Connectivity(parent)
{
    if (QNetworkInformation::loadDefaultBackend()) {
        info_ = QNetworkInformation::instance();
    }
    last_ = currentReport();
    if (info_) {
        connect(info_, &QNetworkInformation::reachabilityChanged, this, &NetworkConnectivity::refresh);
        connect(info_, &QNetworkInformation::transportMediumChanged, this, &NetworkConnectivity::refresh);
    }
}

QCoro::Task<ConnectivityReport> NetworkConnectivity::checkConnectivity()
{
    co_return currentReport();
}

ConnectivityReport NetworkConnectivity::reportFor(int reachability, int transportMedium)
{
    using R = QNetworkInformation::Reachability;
    using T = QNetworkInformation::TransportMedium;
    if (reachability == static_cast<int>(R::Disconnected)) {
        return {ConnectivityKind::none};
    }
    switch (static_cast<T>(transportMedium)) {
    case T::Ethernet:
        return {ConnectivityKind::ethernet};
    case T::WiFi:
        return {ConnectivityKind::wifi};
    case T::Cellular:
        return {ConnectivityKind::mobile};
    case T::Bluetooth:
        return {ConnectivityKind::bluetooth};
    default:
        return {ConnectivityKind::other};
    }
}

ConnectivityReport NetworkConnectivity::currentReport() const
{
    if (!info_) {
        return {ConnectivityKind::other};
    }
    return reportFor(static_cast<int>(info_->reachability()), static_cast<int>(info_->transportMedium()));
}

void NetworkConnectivity::refresh()
{
    auto next = currentReport();
    if (next == last_) {
        return;
    }
    last_ = next;
    Q_EMIT connectivityChanged(last_);
}

} // namespace qm
