#pragma once

#include "platform/connectivity.h"

class QNetworkInformation;

namespace qm {

// Connectivity through QNetworkInformation (NetworkManager on Linux). Reachability gives online or
// [none]; the transport medium names the link. Without a backend, or while the backend does not
// know yet, the report is [other]. Reports are sent only when they change.
class NetworkConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkConnectivity(QObject* parent = nullptr);

    QCoro::Task<ConnectivityReport> checkConnectivity() override;

    // The report for a reachability and transport medium, both by QNetworkInformation's values.
    static ConnectivityReport reportFor(int reachability, int transportMedium);

private:
    ConnectivityReport currentReport() const;
    void refresh();

    QNetworkInformation* info_ = nullptr;
    ConnectivityReport last_;
};

} // namespace qm
