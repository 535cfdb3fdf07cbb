/*
 * Decides which page the root shows and which locale the interface uses, and defines the providers
 * for the facts behind those choices. chooseRootPage is a pure function of its arguments, so the
 * same vault status, sessions, onboarding flag and welcome choice give the same page; its tests
 * run from first start to normal use, and their order matters.
 */
#include "ui/state/app_gates.h"

#include "core/store_channel.h"
#include "l10n/app_locales.h"

namespace qm {

const providers::NotifierProvider<WelcomeGate> welcomeChoiceProvider{"welcomeChoice",
                                                                 [] { return std::make_shared<WelcomeGate>(); }};
const providers::NotifierProvider<OnboardingGate> onboardingActiveProvider{
    "onboardingActive", [] { return std::make_shared<OnboardingGate>(); }};

const AppSandbox& AppSandbox::current()
{
    static const AppSandbox sandbox = [] {
        // The channel is settled first: a store build would be the one to run confined.
        (void)StoreChannels::current();
        return AppSandbox{false};
    }();
    return sandbox;
}

const providers::Provider<AppSandbox> appSandboxProvider{"appSandbox", [](providers::Ref&) { return AppSandbox::current(); }};

const providers::Provider<std::shared_ptr<PushTokenSource>> pushSourceProvider{
    "pushSource", [](providers::Ref&) { return std::shared_ptr<PushTokenSource>(); }};

RootPage chooseRootPage(VaultStatus vault, bool sessionsOpen, bool onboardingActive,
                        std::optional<WelcomeChoice> choice)
{
    using Kind = RootPage::Kind;
    // False as well when nothing has been picked, since an empty optional equals no choice.
    const bool withAccount = choice == WelcomeChoice::createAccount;
    if (vault == VaultStatus::uninitialized && !onboardingActive) {
        if (!choice) {
            return {Kind::welcome};
        }
        switch (*choice) {
        case WelcomeChoice::signIn:
            return {Kind::welcomeSignIn};
        case WelcomeChoice::local:
        case WelcomeChoice::createAccount:
            return {Kind::onboarding, withAccount};
        }
    }
    // Tested before the lock state, so onboarding keeps its page once the vault it creates is no
    // longer uninitialized.
    if (onboardingActive) {
        return {Kind::onboarding, withAccount};
    }
    // Unlocking counts as locked, so the unlock page or cover stays until the vault is open.
    const bool locked = vault == VaultStatus::locked || vault == VaultStatus::unlocking;
    if (locked && !sessionsOpen) {
        return {Kind::unlock};
    }
    // Sessions keep running while the vault is locked: the shell stays, under the unlock page.
    return {Kind::shell, false, locked};
}

AppLocale appLocaleFor(const std::optional<QString>& localeCode)
{
    // A missing code, or one that is not shipped, falls through to the system's locales.
    if (const auto code = shippedLanguageCode(localeCode)) {
        return localeForLanguageCode(*code);
    }
    return resolveSystemLocale(systemAppLocales());
}

} // namespace qm
