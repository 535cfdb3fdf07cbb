#pragma once

// PLACEHOLDER: the demo switch and the least demo engine, until demo mode lands. The demo engine
// here offers an empty, uninitialized vault, no sessions and a signed-in demo account whose
// sign-out leaves demo mode.

#include "core/contracts/engine_services.h"
#include "engine/minimal_services.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace qm {

class FakeEngine {
public:
    FakeEngine();
    const EngineServices& services() const { return services_; }
    // The demo account; its status is observable.
    AccountService& account() { return *account_; }

private:
    std::shared_ptr<LocalOnlyAccountService> account_;
    EngineServices services_;
};

struct DemoMode {
    // True only for the demo account's credentials: the build settings QM_DEMO_EMAIL and
    // QM_DEMO_PASSWORD_SHA256 (hex); left empty, no credentials are the demo account's. Both parts
    // are compared in constant time.
    static bool matches(const QString& email, const QString& password);
    // Replaces the build settings (tests).
    static void setCredentials(const QString& email, const QString& passwordSha256Hex);
    // The preference flag "demo_mode"; a missing flag or any error reads as off.
    static QCoro::Task<bool> isOn();
    // Writes true, or removes the flag.
    static QCoro::Task<> setOn(bool on);
    static std::shared_ptr<FakeEngine> engine();
};

} // namespace qm
