#pragma once

#include "platform/connectivity.h"

#include <QDBusConnection>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkInformation;

namespace qm {

struct NetworkConnectivityOptions {
    // The bus logind announces sleep and wake-up on.
    QDBusConnection systemBus = QDBusConnection::systemBus();
    // Whether to load a QNetworkInformation backend at all.
    bool useBackend = true;
    // How often the interfaces are compared while no backend is loaded.
    std::chrono::milliseconds addressPoll{3000};
    // The up interfaces and their addresses; empty means the machine's own.
    std::function<QStringList()> addresses;
};

// Connectivity through QNetworkInformation (NetworkManager on Linux). Reachability gives online or
// [none]; the transport medium names the link. Without a backend, or while the backend does not
// know yet, the report is [other]. Every change the backend signals is reported, also one to another
// network of the same medium: the link under a session may be gone. A wake-up from sleep (logind)
// is reported too, and without a backend so is any change of the up interfaces' addresses.
class NetworkConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkConnectivity(NetworkConnectivityOptions options = {}, QObject* parent = nullptr);

    QCoro::Task<ConnectivityReport> checkConnectivity() override;

    // The report for a reachability and transport medium, both by QNetworkInformation's values.
    static ConnectivityReport reportFor(int reachability, int transportMedium);

    // "name address" of every up, running, non-loopback interface, sorted.
    static QStringList interfaceAddresses();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    ConnectivityReport currentReport() const;
    void refresh();
    void pollAddresses();

    NetworkConnectivityOptions options_;
    QNetworkInformation* info_ = nullptr;
    QTimer addressTimer_;
    QStringList addresses_;
};

} // namespace qm
