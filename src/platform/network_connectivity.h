#pragma once

#include "platform/connectivity.h"

#include <QDBusConnection>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkInformation;

namespace qm {

struct NetworkConnectivityOptions {
    // The bus logind announces sleep and wake-up on; none: the system bus, once listening starts.
    std::optional<QDBusConnection> systemBus;
    // Whether to load a QNetworkInformation backend at all.
    bool useBackend = true;
    // Whether the constructor starts listening; otherwise `start` does.
    bool startAtOnce = true;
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
// Loading the backend maps a plug-in and its libraries: the program starts listening once its first
// frame is out. Until then a check answers [other], and starting reports the backend's view.
class NetworkConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkConnectivity(NetworkConnectivityOptions options = {}, QObject* parent = nullptr);

    // Loads the backend (or starts polling the addresses) and follows logind; once only.
    void start();
    bool started() const { return started_; }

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
    bool started_ = false;
    QNetworkInformation* info_ = nullptr;
    QTimer addressTimer_;
    QStringList addresses_;
};

} // namespace qm
