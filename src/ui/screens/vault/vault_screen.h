#pragma once

// The vault page: lock, quick unlock, auto-lock delay, master password, recovery-key renewal,
// the account section and export and import while the vault is unlocked; the unlock view
// otherwise.

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace qm {

class RecoveryActions;

// Views of other screens that the page places; a part left empty is not shown.
struct VaultScreenParts {
    std::function<QWidget*(QWidget* parent)> unlockView;
    std::function<QWidget*(QWidget* parent)> quickUnlockControl;
    std::function<QWidget*(QWidget* parent)> accountSection;
    std::function<void(QWidget* context)> changePassword;
};

class VaultScreen : public QWidget {
public:
    VaultScreen(providers::ProviderContainer& container, VaultScreenParts parts, QWidget* parent = nullptr);
    ~VaultScreen() override;

    // The entries of the auto-lock choice, in order (0 = never).
    static QList<int> autoLockChoices() { return {1, 2, 5, 15, 30, 60, 0}; }

private:
    void rebuild(bool unlocked);
    QWidget* buildUnlocked();
    QCoro::Task<> rotateRecoveryKey();

    providers::ProviderContainer& container_;
    VaultScreenParts parts_;
    QWidget* content_ = nullptr;
    std::optional<bool> shownUnlocked_;
    Subscription statusSubscription_;
    Subscription settingsSubscription_;
};

// Renews the recovery key after a proof of the master password and shows the new key once; from
// the key page only "Done" leaves, once the checkbox is ticked.
class RotateRecoveryKeyDialog : public QWidget {
public:
    RotateRecoveryKeyDialog(std::shared_ptr<RecoveryActions> actions, QWidget* context);
    const std::optional<QString>& key() const { return key_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showKeyPage();
    static QCoro::Task<> run(QPointer<RotateRecoveryKeyDialog> self);
    // After the renewal: the new key's page, or the password page again with `error`.
    void settled(std::optional<QString> key, const QString& error);

    std::shared_ptr<RecoveryActions> actions_;
    bool busy_ = false;
    bool saved_ = false;
    std::optional<QString> key_;
    QWidget* passwordPage_ = nullptr;
    class QmTextField* password_ = nullptr;
    class QmButton* cancel_ = nullptr;
    class QmButton* renew_ = nullptr;
    class QmButton* done_ = nullptr;
};

} // namespace qm
