#pragma once

// Tells the engine when the program goes away and comes back, locks the vault on return after the
// synced auto-lock delay, and renews this device's presence for local sharing.

#include <QWidget>

#include "providers/provider.h"
#include "ui/shell/app_lifecycle.h"

#include <chrono>
#include <optional>

namespace qm {

// The observer's rules, apart from any view: one absence tells the engine once and is measured
// from its first background state.
class VaultAutoLock {
public:
    explicit VaultAutoLock(providers::ProviderContainer& container) : container_(container) {}
    void onLifecycle(AppLifecycleState state);
    bool away() const { return since_.has_value(); }

private:
    providers::ProviderContainer& container_;
    std::optional<std::chrono::steady_clock::time_point> since_;
};

// The host view the root chains around the screens; shows its child unchanged.
class AutoLockObserver : public QWidget {
    Q_OBJECT
public:
    AutoLockObserver(providers::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
    VaultAutoLock& rules() { return rules_; }

private:
    VaultAutoLock rules_;
};

} // namespace qm
