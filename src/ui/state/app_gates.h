#pragma once

// The gates that choose the root page, and the facts about this program they read.

#include "core/contracts/vault_repository.h"
#include "l10n/app_locale.h"
#include "providers/provider.h"

#include <QString>

#include <memory>
#include <optional>

namespace qm {

// What the user picked on the welcome page.
enum class WelcomeChoice { createAccount, signIn, local };

// The welcome page's choice; none until the user picks.
class WelcomeGate : public providers::Notifier<std::optional<WelcomeChoice>> {
public:
    std::optional<WelcomeChoice> build(providers::Ref&) override { return std::nullopt; }
    void choose(std::optional<WelcomeChoice> choice) { setState(choice); }
};
extern const providers::NotifierProvider<WelcomeGate> welcomeChoiceProvider;

// True while the onboarding flow runs; it keeps its page while it creates the vault.
class OnboardingGate : public providers::Notifier<bool> {
public:
    bool build(providers::Ref&) override { return false; }
    void setActive(bool active) { setState(active); }
};
extern const providers::NotifierProvider<OnboardingGate> onboardingActiveProvider;

// Whether the program runs confined by a store sandbox. Never on this build.
struct AppSandbox {
    bool sandboxed = false;

    // Computed once per process, after the distribution channel.
    static const AppSandbox& current();
    bool operator==(const AppSandbox&) const = default;
};
extern const providers::Provider<AppSandbox> appSandboxProvider;

// A source of this device's push-notification token. No implementation exists on this platform.
class PushTokenSource {
public:
    virtual ~PushTokenSource() = default;
    virtual QCoro::Task<std::optional<QString>> token() = 0;
};
// Always none here.
extern const providers::Provider<std::shared_ptr<PushTokenSource>> pushSourceProvider;

// The page the root shows.
struct RootPage {
    enum class Kind { welcome, welcomeSignIn, onboarding, unlock, shell };
    Kind kind = Kind::welcome;
    // Onboarding with the account step.
    bool withAccountStep = false;
    // The shell under the unlock cover: the vault locked while sessions run.
    bool covered = false;

    bool operator==(const RootPage&) const = default;
};

// The first page that applies: welcome pages while no vault exists, onboarding while it runs,
// the unlock page while locked without sessions, else the shell (covered while locked).
RootPage chooseRootPage(VaultStatus vault, bool sessionsOpen, bool onboardingActive,
                        std::optional<WelcomeChoice> choice);

// The locale the settings ask for: a shipped stored language, else the system's.
AppLocale appLocaleFor(const std::optional<QString>& localeCode);

} // namespace qm
