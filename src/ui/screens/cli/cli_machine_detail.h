#pragma once

// One paired CLI machine in full, with every action on it alone: rename, new expiry, scope,
// journal, ending its sessions and revocation. It shows the record it was built with; the page
// builds it again from the reloaded list after an action.

#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/contracts/relay_records.h"
#include "core/observable.h"
#include "providers/provider.h"

#include <vector>

class QLabel;

namespace qm {

class AppLocalizations;

// The policy lines of a machine, from its vault item: "3 hosts: a, b, c", "1 snippet", "2 command rules".
QStringList cliPolicyLines(const AppLocalizations& l10n, providers::ProviderContainer& container, const RelayMachine& machine);

class CliMachineDetail : public QWidget {
    Q_OBJECT
public:
    CliMachineDetail(providers::ProviderContainer& container, RelayMachine machine, QWidget* parent = nullptr);

    const RelayMachine& machine() const { return machine_; }
    QCoro::Task<> rename();
    QCoro::Task<> changeExpiry();
    QCoro::Task<> revoke();
    QCoro::Task<> endSession(QString sessionId);

private:
    void refreshPolicy();

    providers::ProviderContainer& container_;
    RelayMachine machine_;
    QWidget* policy_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace qm
