#pragma once

#include "core/enum_names.h"
#include "core/network_monitor.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>

namespace qm {

// The kinds of link one connectivity report lists.
enum class ConnectivityKind { bluetooth, wifi, ethernet, mobile, vpn, satellite, other, none };

using ConnectivityReport = QList<ConnectivityKind>;

// Connectivity monitoring: a one-off query and a report on every change. A report of [none] means
// offline; a platform that cannot tell reports [other] rather than claim to be offline.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<ConnectivityReport> checkConnectivity() = 0;

Q_SIGNALS:
    void connectivityChanged(const qm::ConnectivityReport& report);
};

// Connectivity of tests: `current` answers the query; `report` changes it and tells listeners.
class FakeConnectivity : public Connectivity {
    Q_OBJECT
public:
    using Connectivity::Connectivity;

    QCoro::Task<ConnectivityReport> checkConnectivity() override;
    void report(ConnectivityReport next);

    ConnectivityReport current{ConnectivityKind::wifi};
};

// The network monitor's view of a connectivity facility: the same reports, as kind names.
ConnectivitySource connectivitySource(std::shared_ptr<Connectivity> connectivity);

} // namespace qm

QM_ENUM_NAMES(qm::ConnectivityKind, {qm::ConnectivityKind::bluetooth, "bluetooth"}, {qm::ConnectivityKind::wifi, "wifi"},
              {qm::ConnectivityKind::ethernet, "ethernet"}, {qm::ConnectivityKind::mobile, "mobile"},
              {qm::ConnectivityKind::vpn, "vpn"}, {qm::ConnectivityKind::satellite, "satellite"},
              {qm::ConnectivityKind::other, "other"}, {qm::ConnectivityKind::none, "none"});
