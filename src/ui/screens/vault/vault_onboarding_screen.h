#pragma once

// The first-run flow that creates the local vault: master password, recovery key, confirmation of
// one key group, quick unlock, and with an account its registration and e-mail code.

#include "core/contracts/account_records.h"
#include "core/contracts/vault_items.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/screens/common/first_run_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qm {

class QmButton;
class QmCheckbox;
class QmLinkButton;
class QmTextController;
class QmTextField;

// The text of an account or vault failure (the registration and code steps).
QString onboardingAccountMessage(const AppLocalizations& l10n, std::exception_ptr failure);
// The typed group as the key writes it: trimmed, upper case, O as 0, I and L as 1.
QString normalizeRecoveryGroup(const QString& typed);
// Whether the quick-unlock step is worth offering for this information (none: still loading).
bool offersQuickUnlock(const std::optional<QuickUnlockInfo>& info);

class VaultOnboardingScreen : public QWidget {
    Q_OBJECT
public:
    enum class Step { password, recovery, confirm, quickUnlock, account, code };

    VaultOnboardingScreen(providers::ProviderContainer& container, bool withAccount, QWidget* parent = nullptr);
    ~VaultOnboardingScreen() override;

    Step step() const { return step_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    int groupNumber() const { return group_; }
    const std::optional<QString>& recoveryKey() const { return recoveryKey_; }
    // The step dots: how many and which one is current.
    int dotCount() const;
    int dotIndex() const;

    // The step's actions, as its buttons run them.
    QCoro::Task<> create();
    void checkGroup();
    QCoro::Task<> enableQuickUnlock(QuickUnlockMode mode);
    void later();
    void chooseMode(QuickUnlockMode mode);
    std::optional<QuickUnlockMode> shownMode() const;

private:
    void go(Step step);
    void buildStep();
    void refresh();
    void afterSecurity(std::optional<QString> message);
    void finish(std::optional<QString> message);
    QCoro::Task<> registerAccount();
    QCoro::Task<> verify();
    std::optional<QuickUnlockInfo> info() const;

    QWidget* buildPasswordStep();
    QWidget* buildRecoveryStep();
    QWidget* buildConfirmStep();
    QWidget* buildQuickUnlockStep();
    QWidget* buildAccountStep();
    QWidget* buildCodeStep();

    providers::ProviderContainer& container_;
    const bool withAccount_;
    Step step_ = Step::password;
    std::optional<QString> recoveryKey_;
    bool busy_ = false;
    std::optional<QString> error_;
    int group_ = 1;
    bool savedChecked_ = false;
    std::optional<QuickUnlockMode> chosenMode_;

    QmTextController* password_;
    QmTextController* confirm_;
    QmTextController* groupText_;
    QmTextController* email_;
    QmTextController* code_;

    QVBoxLayout* column_ = nullptr;
    QWidget* dots_ = nullptr;
    QPointer<QWidget> stepView_;
    QPointer<QWidget> links_;
    // The current step's controls that follow busy and error.
    // The field the error shows under, and the other fields of the step (their errors cleared).
    QPointer<QmTextField> errorField_;
    std::vector<QPointer<QmTextField>> stepFields_;
    QPointer<QmCheckbox> savedBox_;
    QPointer<QWidget> errorLabel_;
    std::vector<std::function<void(bool busy)>> busyHooks_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
