#pragma once

// The account's security events: the sheet that shows one and sends its answer, and the activity
// page that lists them with filters and paging.

#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AccountService;
class AppLocalizations;
class QmButton;
class RelayMachineActions;
class QmRoute;

QString securityEventTitle(const AppLocalizations& l10n, const SecurityEvent& event);
QString securityEventPlace(const SecurityEvent& event);
QString securityEventStatusLabel(const AppLocalizations& l10n, const QString& status);
// The event codes of a kind group ("sign_in", "credentials", "cli", "claude"); empty otherwise.
QStringList securityGroupCodes(const QString& group);

// Proves that the user is at this device: the operating system's local authentication where it
// exists (none on this platform), else the master password checked by the CLI machines service;
// false when neither is there or the user did not prove it.
QCoro::Task<bool> proveLocalPresence(QWidget* context, std::shared_ptr<RelayMachineActions> machines, QString reason);

// One security event with the answers the server accepts for it now; it pops the event as the
// server returned it after an answer, or the shown one on Close.
class SecurityEventSheet : public QWidget {
public:
    SecurityEventSheet(std::shared_ptr<AccountService> account, std::shared_ptr<RelayMachineActions> machines,
                       SecurityEvent event, QWidget* parent);
    ~SecurityEventSheet() override;

    const SecurityEvent& event() const { return event_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }

private:
    void rebuild();
    QCoro::Task<> act(QString action);

    std::shared_ptr<AccountService> account_;
    std::shared_ptr<RelayMachineActions> machines_;
    SecurityEvent event_;
    bool busy_ = false;
    std::optional<QString> error_;
    QWidget* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens an event in its sheet; the event as it stands when the sheet closed, or none.
using SecurityEventShower = std::function<QCoro::Task<std::optional<SecurityEvent>>(QWidget* context, SecurityEvent event)>;

class SecurityActivityPage : public QWidget {
public:
    SecurityActivityPage(providers::ProviderContainer& container, SecurityEventShower opener, QWidget* parent = nullptr);
    ~SecurityActivityPage() override;

    const std::vector<SecurityEvent>& events() const { return events_; }
    bool isLoading() const { return loading_; }
    int pendingCount() const { return pendingCount_; }
    void setGroup(std::optional<QString> group);
    void setPeriod(int days);
    void setStatus(std::optional<QString> status);
    void setDevice(std::optional<QString> device);
    void loadMore();
    void refreshList();
    QCoro::Task<> open(SecurityEvent event);

private:
    SecurityEventsFilter filter(bool more) const;
    QCoro::Task<> load(bool more);
    QCoro::Task<> loadDevices();
    void rebuild();

    providers::ProviderContainer& container_;
    SecurityEventShower opener_;
    std::optional<QString> group_;
    int periodDays_ = 30;
    std::optional<QString> device_;
    std::optional<QString> status_;
    std::vector<SecurityEvent> events_;
    std::vector<AccountDevice> devices_;
    bool loading_ = true;
    bool hasMore_ = false;
    std::optional<QString> nextBefore_;
    int pendingCount_ = 0;
    std::optional<QString> error_;
    QWidget* content_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the activity page over the window; completes when it is closed.
QCoro::Task<> openSecurityActivityPage(QWidget* context, providers::ProviderContainer& container, SecurityEventShower opener);

} // namespace qm
