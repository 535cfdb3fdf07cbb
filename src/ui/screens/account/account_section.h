#pragma once

// The account block of the vault page: under a common header, the sign-in and registration form,
// the e-mail code entry, the expired-session notice over a sign-in form, or the signed-in view.
// Its state lives from an unlock of the vault to the next lock.

#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "core/social_identity.h"
#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;

namespace qm {

class QmIconView;
class AppLocalizations;
class Failure;
class QmElidedLabel;
class SocialSignInActions;
class QmButton;
class QmLinkButton;
class QmSwitch;
class QmTextController;
class QmTextField;
class QmWrappedLabel;
class SocialSignInBlock;
template <typename T>
class QmSegmented;

// The words the account section shows for a failure of an account operation.
QString accountFailureMessage(const AppLocalizations& l10n, const Failure& failure);
// A device's details line: its country's flag and code, its last address, and `seen`.
QString deviceDetailsLine(const AccountDevice& device, const QString& seen);

class AccountSection : public QWidget {
public:
    explicit AccountSection(providers::ProviderContainer& container, QWidget* parent = nullptr);
    ~AccountSection() override;

    // What the tests look at.
    bool isBusy() const { return busy_; }
    bool isRegisterMode() const { return registerMode_; }
    bool needsSecondFactor() const { return needsSecondFactor_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<std::vector<AccountDevice>>& deviceList() const { return devices_; }
    int deviceLoads() const { return deviceLoads_; }
    const std::optional<bool>& secondFactorOn() const { return totpOn_; }
    bool secondFactorCheckFailed() const { return totpCheckFailed_; }
    const std::optional<bool>& productUpdates() const { return productUpdates_; }
    const std::map<SocialProvider, bool>& linkedPerProvider() const { return linked_; }
    const std::map<SocialProvider, bool>& offeredPerProvider() const { return offered_; }
    SocialSignInBlock* socialBlock() const { return social_; }

private:
    void onStatus(AccountStatus status);
    void rebuild();
    void refresh();
    QWidget* buildSignedOut(QWidget* parent, bool signInOnly);
    QWidget* buildAwaiting(QWidget* parent);
    QWidget* buildSessionExpired(QWidget* parent);
    QWidget* buildSignedIn(QWidget* parent);
    void refreshSignedIn();
    void refreshTotpBlock(bool offline);
    void refreshLinkBlocks();
    void rebuildDevices();
    void addSignedInBlocks(QWidget* view, QVBoxLayout* column);
    std::shared_ptr<SocialSignInActions> socialActionsOf(SocialProvider provider) const;
    void setError(std::optional<QString> error);
    void setBusy(bool busy);
    void prepareSignInAgain();
    void chooseMode(bool registerMode);

    QCoro::Task<> submit();
    QCoro::Task<> verify();
    QCoro::Task<> deleteAccount();
    QCoro::Task<> loadTotp();
    QCoro::Task<> toggleTotp();
    QCoro::Task<> loadDevices();
    QCoro::Task<> revoke(QString deviceId);
    QCoro::Task<> loadProductUpdates();
    QCoro::Task<> setProductUpdates(bool on);
    QCoro::Task<> checkLinked(SocialProvider provider);
    QCoro::Task<> checkOffered(SocialProvider provider);
    // Links the provider's identity to the account, or removes the link, after the password.
    QCoro::Task<> changeLink(SocialProvider provider, bool link);

    providers::ProviderContainer& container_;
    QmTextController* email_ = nullptr;
    QmTextController* password_ = nullptr;
    QmTextController* totp_ = nullptr;
    QmTextController* emailCode_ = nullptr;
    bool registerMode_ = true;
    bool busy_ = false;
    bool needsSecondFactor_ = false;
    std::optional<QString> error_;
    // A failure of the request itself (no network): shown as the form's message, not a field's.
    bool errorOnForm_ = false;

    // The signed-in view's state.
    std::optional<std::vector<AccountDevice>> devices_;
    bool devicesLoading_ = false;
    // The account or sync state under which an empty or failed device load was last tried.
    std::optional<std::pair<AccountStatus, SyncStatus>> devicesTriedFor_;
    int deviceLoads_ = 0;
    std::optional<bool> productUpdates_;
    bool productUpdatesLoading_ = false;
    std::optional<bool> totpOn_;
    bool totpLoading_ = false;
    bool totpCheckFailed_ = false;
    std::map<SocialProvider, bool> linked_;
    std::set<SocialProvider> linkChecks_;
    std::map<SocialProvider, bool> offered_;
    std::set<SocialProvider> offerChecks_;
    // Providers whose link check failed under the state it was tried for; not asked again until
    // the account or sync status changes.
    std::optional<std::pair<AccountStatus, SyncStatus>> linkTriedFor_;
    std::set<SocialProvider> linkFailed_;

    std::optional<AccountStatus> shownStatus_;
    SyncStatus syncStatus_ = SyncStatus::disabled;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* body_ = nullptr;

    // Controls of the body shown now; null when another body is shown.
    QmSegmented<bool>* mode_ = nullptr;
    QWidget* registerBody_ = nullptr;
    QmTextField* emailField_ = nullptr;
    QmTextField* passwordField_ = nullptr;
    QmTextField* totpField_ = nullptr;
    QmButton* submit_ = nullptr;
    QmLinkButton* recovery_ = nullptr;
    SocialSignInBlock* social_ = nullptr;
    QmTextField* codeField_ = nullptr;
    QmButton* verify_ = nullptr;
    QWidget* signedIn_ = nullptr;
    QmIconView* syncIcon_ = nullptr;
    QmElidedLabel* syncText_ = nullptr;
    QmButton* syncNow_ = nullptr;
    QWidget* totpHolder_ = nullptr;
    QWidget* linksHolder_ = nullptr;
    QmSwitch* productSwitch_ = nullptr;
    QWidget* devicesHolder_ = nullptr;
    QmButton* deleteButton_ = nullptr;
    QmWrappedLabel* signedInError_ = nullptr;
    QmWrappedLabel* formError_ = nullptr;
    std::optional<std::optional<std::vector<AccountDevice>>> shownDevices_;
    QString shownTotpKey_;
    QString shownLinksKey_;

    Subscription statusSubscription_;
    Subscription syncSubscription_;
    Subscription accountSubscription_;
    std::vector<Subscription> signedInSubscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
