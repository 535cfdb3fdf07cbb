#pragma once

// What the account screens ask before an account lets go of this device: the sign-out
// confirmation with its option to erase this device's data, the offer to erase the data another
// account left here, and the reset of what the interface itself keeps on this device.

#include <QWidget>

#include "providers/provider.h"

#include <QCoro/QCoroTask>

#include <functional>


namespace qm {

class AccountException;
class QmButton;
class QmCheckbox;

// The refusal of an account action because this device still holds another account's vault.
bool isDeviceOtherAccount(const AccountException& failure);

// Asks whether to erase this device's data; when confirmed, resets the interface, erases the data,
// then runs `retry` and waits for it (its failure propagates). False when the user kept the data.
QCoro::Task<bool> offerWipeForOtherAccount(QWidget* context, providers::ProviderContainer& container,
                                           std::function<QCoro::Task<>()> retry);

// Asks to sign out, optionally erasing this device's data; true once the sign-out ran, false when
// cancelled or when `context` went away meanwhile. A failure of the sign-out propagates.
QCoro::Task<bool> confirmSignOut(QWidget* context, providers::ProviderContainer& container);

// Closes what the interface keeps open for the account and, with `wipe`, empties this device's
// interface preferences (local editor folders and pins, in-app notices) and reads them again.
QCoro::Task<> resetDeviceInterface(providers::ProviderContainer& container, bool wipe);

// Work an interface family adds to every reset: its hook runs in registration order, awaited,
// before a wipe empties the preferences (what it closes may still write them).
using InterfaceResetHook = std::function<QCoro::Task<>(providers::ProviderContainer& container, bool wipe)>;
// Returns true, so that a family can register from a static initialiser.
bool addInterfaceResetHook(InterfaceResetHook hook);
// What a family reads again once a wipe has emptied the preferences; in registration order.
using InterfaceWipedHook = std::function<void(providers::ProviderContainer& container)>;
bool addInterfaceWipedHook(InterfaceWipedHook hook);

// The keys of this device's preferences that a wipe empties.
const QStringList& interfaceWipedPrefKeys();

// The content of the sign-out dialog; it pops the erase choice when confirmed.
class SignOutDialog : public QWidget {
public:
    explicit SignOutDialog(QWidget* parent);

    bool wipe() const { return wipe_; }
    QmCheckbox* wipeBox() const { return wipeBox_; }
    QmButton* confirmButton() const { return confirm_; }
    QWidget* hint() const { return hint_; }

private:
    void refresh();

    bool wipe_ = false;
    QmCheckbox* wipeBox_ = nullptr;
    QWidget* hint_ = nullptr;
    QmButton* confirm_ = nullptr;
};

} // namespace qm
