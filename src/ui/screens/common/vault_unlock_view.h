#pragma once

// Opening a locked vault: the master password, the system authenticator, or the key kept in the
// system keychain. The view never leaves by itself: its host replaces it once the vault is open.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/contracts/account_records.h"
#include "providers/provider.h"

#include <optional>

class QLabel;

namespace qm {

class QmButton;
class QmLinkButton;
class QmTextField;

class VaultUnlockView : public QWidget {
    Q_OBJECT
public:
    // `embedded`: shown inside another page (no wordmark header).
    VaultUnlockView(providers::ProviderContainer& container, bool embedded, QWidget* parent = nullptr);
    ~VaultUnlockView() override;

    bool isBusy() const { return busy_; }
    bool isOpening() const;
    std::optional<QString> error() const { return error_; }

    // The three ways in, as the buttons and the first-frame prompt run them.
    QCoro::Task<> unlockWithPassword();
    QCoro::Task<> unlockWithAuthenticator(bool quiet);
    QCoro::Task<> openAutomatically();

Q_SIGNALS:
    // The user proved presence (password or authenticator): the application lock need not ask again.
    void proved();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QCoro::Task<> prompt();
    QCoro::Task<> runPrompt(QuickUnlockInfo info);
    bool authenticatorOffered() const;
    bool automaticOffered() const;

    providers::ProviderContainer& container_;
    bool embedded_;
    bool busy_ = false;
    bool authenticating_ = false;
    bool automatic_ = false;
    bool prompted_ = false;
    bool promptScheduled_ = false;
    bool waitingForInfo_ = false;
    std::optional<QString> error_;
    providers::AsyncValue<QuickUnlockInfo> info_;

    QWidget* opening_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* body_ = nullptr;
    QmTextField* password_ = nullptr;
    QmButton* unlock_ = nullptr;
    QmButton* authenticator_ = nullptr;
    QmButton* open_ = nullptr;
    QmLinkButton* recovery_ = nullptr;
    Subscription infoSubscription_;
    Subscription sessionsSubscription_;
    Subscription recoverySubscription_;
};

// The page the root shows while the vault is locked and no session is live.
class VaultUnlockScreen : public QWidget {
    Q_OBJECT
public:
    explicit VaultUnlockScreen(providers::ProviderContainer& container, QWidget* parent = nullptr);
    VaultUnlockView* view() const { return view_; }

private:
    VaultUnlockView* view_ = nullptr;
};

} // namespace qm
