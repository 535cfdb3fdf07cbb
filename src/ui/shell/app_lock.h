#pragma once

// The app lock: the operating system's user verification asked for when the vault opened without
// its own unlock screen and when the program comes back after the chosen time away. It is separate
// from the vault lock: while the vault is locked the vault's unlock screen stands in for it, and
// an unlock there counts as proof of presence.

#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>

#include "core/contracts/account_records.h"
#include "providers/provider.h"
#include "ui/shell/app_lifecycle.h"

#include <chrono>
#include <memory>
#include <optional>

namespace qm {

class AppLocalizations;
class LocalAuthentication;
class QmButton;

// The operating system's user verification.
class LocalAuthGate {
public:
    virtual ~LocalAuthGate() = default;
    virtual QCoro::Task<QuickUnlockKind> kind() = 0;
    virtual QCoro::Task<bool> available() = 0;
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
    // The failure of the last verification ("Type: text"), none after one that did not fail.
    virtual std::optional<QString> lastError() const = 0;
};

class LocalAuthenticationGate final : public LocalAuthGate {
public:
    explicit LocalAuthenticationGate(std::shared_ptr<LocalAuthentication> platform);
    QCoro::Task<QuickUnlockKind> kind() override;
    QCoro::Task<bool> available() override;
    QCoro::Task<bool> authenticate(QString reason) override;
    std::optional<QString> lastError() const override { return lastError_; }

private:
    std::shared_ptr<LocalAuthentication> platform_;
    std::optional<QuickUnlockKind> kind_;
    std::optional<QString> lastError_;
};

// The platform's verification; this desktop has none unless start-up installs one.
extern const providers::Provider<std::shared_ptr<LocalAuthentication>> localAuthenticationProvider;
extern const providers::Provider<std::shared_ptr<LocalAuthGate>> localAuthGateProvider;

struct AppLockState {
    // The lock holds.
    bool locked = true;
    // A verification is in progress: no second one starts.
    bool prompting = false;

    bool operator==(const AppLockState&) const = default;
};

class AppLockController : public providers::Notifier<AppLockState> {
public:
    ~AppLockController() override;
    AppLockState build(providers::Ref& ref) override;

    // True when the lock no longer holds.
    QCoro::Task<bool> unlock(QString reason);
    // Lifts the lock without a prompt: the user proved presence elsewhere.
    void proved();
    // Locks the vault (as asked by the user) and lifts the app lock, so that the vault's unlock
    // screen asks for the master password.
    QCoro::Task<> useMasterPassword();

    void onBackground();
    void onInactive() {}
    void onForeground();

    // The delay in minutes: 5 until resolved, -1 without verification, else the device setting.
    int minutes() const;
    bool enabled() const;
    bool shouldPrompt() const;
    bool alive() const { return *alive_; }
    bool available() const { return available_; }
    bool resolved() const { return resolved_; }
    // Completes once availability is known.
    QCoro::Task<> ready();

private:
    QCoro::Task<> resolve();

    providers::ProviderContainer* c_ = nullptr;
    bool available_ = false;
    bool resolved_ = false;
    std::optional<std::chrono::steady_clock::time_point> awaySince_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<bool> resolvedFlag_ = std::make_shared<bool>(false);
    Subscription settings_;
};
extern const providers::NotifierProvider<AppLockController> appLockProvider;

// "Face ID", "Touch ID", "Windows Hello", "fingerprint" or "the device code".
QString quickUnlockKindLabel(const AppLocalizations& l10n, QuickUnlockKind kind);

// The cover drawn over the application while the app lock holds.
class AppLockCover : public QWidget {
    Q_OBJECT
public:
    explicit AppLockCover(providers::ProviderContainer& container, QWidget* parent = nullptr);
    QmButton* unlockButton() const { return unlock_; }
    QmButton* masterButton() const { return master_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    providers::ProviderContainer& container_;
    QmButton* unlock_ = nullptr;
    QmButton* master_ = nullptr;
    std::optional<QuickUnlockKind> kind_;
    Subscription state_;
};

// The per-device delay setting; nothing while the kind of verification is unknown or none.
class AppLockSettingRow : public QWidget {
    Q_OBJECT
public:
    explicit AppLockSettingRow(providers::ProviderContainer& container, QWidget* parent = nullptr);
    // The choices in order: 0 at every return, 1, 5 and 15 minutes, -1 never.
    static QList<int> choices() { return {0, 1, 5, 15, -1}; }
    QWidget* select() const { return select_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(QuickUnlockKind kind);
    void place();

    providers::ProviderContainer& container_;
    QWidget* label_ = nullptr;
    QWidget* select_ = nullptr;
    QWidget* hint_ = nullptr;
    Subscription settings_;
};

// Wraps the application: follows the lifecycle, prompts when the lock should, and covers the
// application (kept alive, out of the focus and accessibility trees) while it holds.
class AppLockGate : public QWidget {
    Q_OBJECT
public:
    AppLockGate(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    ~AppLockGate() override;

    QWidget* child() const { return child_; }
    // The cover, while drawn.
    AppLockCover* cover() const { return cover_; }
    bool covered() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onLifecycle(AppLifecycleState state);
    void promptIfNeeded();
    void refresh();

    providers::ProviderContainer& container_;
    QPointer<QWidget> child_;
    QPointer<AppLockCover> cover_;
    bool started_ = false;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
