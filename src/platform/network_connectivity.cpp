#include "platform/network_connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

#include <algorithm>

namespace qm {

NetworkConnectivity::NetworkConnectivity(NetworkConnectivityOptions options, QObject* parent)
    : Connectivity(parent), options_(std::move(options))
{
    if (options_.startAtOnce) {
        start();
    }
}

void NetworkConnectivity::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    if (options_.useBackend && QNetworkInformation::loadDefaultBackend()) {
        info_ = QNetworkInformation::instance();
    }
    if (info_) {
        connect(info_, &QNetworkInformation::reachabilityChanged, this, &NetworkConnectivity::refresh);
        connect(info_, &QNetworkInformation::transportMediumChanged, this, &NetworkConnectivity::refresh);
    } else {
        if (!options_.addresses) {
            options_.addresses = &NetworkConnectivity::interfaceAddresses;
        }
        addresses_ = options_.addresses();
        connect(&addressTimer_, &QTimer::timeout, this, &NetworkConnectivity::pollAddresses);
        addressTimer_.start(options_.addressPoll);
    }
    QDBusConnection bus = options_.systemBus ? *options_.systemBus : QDBusConnection::systemBus();
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    if (info_ && !options_.startAtOnce) {
        // What was answered before the start was a guess.
        refresh();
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

QStringList NetworkConnectivity::interfaceAddresses()
{
    QStringList result;
    const auto wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const auto& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if ((flags & wanted) != wanted || flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const auto& entry : nic.addressEntries()) {
            result.append(nic.name() + QLatin1Char(' ') + entry.ip().toString());
        }
    }
    std::sort(result.begin(), result.end());
    return result;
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
    Q_EMIT connectivityChanged(currentReport());
}

void NetworkConnectivity::pollAddresses()
{
    auto next = options_.addresses();
    if (next == addresses_) {
        return;
    }
    addresses_ = std::move(next);
    refresh();
}

void NetworkConnectivity::onPrepareForSleep(bool sleeping)
{
    // Links held across a sleep are usually dead by the time the machine wakes.
    if (!sleeping) {
        refresh();
    }
}

} // namespace qm
