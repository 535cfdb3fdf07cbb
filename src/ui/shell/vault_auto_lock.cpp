/*
 * Turns lifecycle changes into engine calls. The first background state stores a start time in
 * since_, and the return to the foreground clears it, compares the time away with the auto-lock
 * setting, then tells the engine and renews the sharing presence. AutoLockObserver only wraps a
 * child widget and forwards the lifecycle signal to these rules.
 */
#include "ui/shell/vault_auto_lock.h"

#include "core/contracts/engine_services.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/vault_repository.h"
#include "core/contracts/remote_access.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"

#include <QVBoxLayout>

namespace qm {

void VaultAutoLock::onLifecycle(AppLifecycleState state)
{
    const EngineServices engine = container_.read(engineProvider);
    const auto now = container_.read(lifecycleClockProvider)();
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        // When hidden is followed by paused, the second finds since_ set and changes neither the
        // start time nor the engine.
        if (!since_) {
            // The first background state of this absence: the engine arms the vault's own timer
            // and stamps the pause on the sessions.
            if (engine.onAppPaused) {
                engine.onAppPaused();
            } else {
                engine.sessions->onAppPaused();
            }
            since_ = now;
        }
        return;
    case AppLifecycleState::resumed: {
        const auto since = since_;
        // Cleared at once, so the next absence is measured afresh. A resume with no background
        // state before it has no start time and never locks.
        since_.reset();
        const int minutes = container_.read(settingsProvider).autoLockMinutes;
        auto vault = engine.vault;
        // With 5 minutes set, an absence of exactly 5:00 locks and 4:59 does not; 0 turns this
        // lock off. The lock comes before the engine hears of the return.
        if (since && minutes > 0 && vault->status().value() == VaultStatus::unlocked
            && now - *since >= std::chrono::minutes(minutes)) {
            vault->lock();
        }
        if (engine.onAppResumed) {
            engine.onAppResumed();
        } else {
            engine.sessions->onAppResumed();
        }
        if (const auto share = container_.read(localShareProvider)) {
            share->resumePresence();
        }
        return;
    }
    // Neither state starts or ends an absence.
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        return;
    }
}

AutoLockObserver::AutoLockObserver(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), rules_(container)
{
    setObjectName(QStringLiteral("AutoLockObserver"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
    }
    auto lifecycle = container.read(appLifecycleProvider);
    // With `this` as context, Qt drops the connection when the observer dies, so rules_ is not
    // called afterwards.
    connect(lifecycle.get(), &AppLifecycle::changed, this, [this](AppLifecycleState state) { rules_.onLifecycle(state); });
}

} // namespace qm
