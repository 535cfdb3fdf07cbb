/*
 * Fills the table of root screens with factories, each of which builds a new view over the
 * container it is given.
 */
#include "ui/app/root_defaults.h"

#include "ui/screens/common/vault_unlock_view.h"
#include "ui/screens/vault/vault_onboarding_screen.h"
#include "ui/screens/welcome/welcome_screen.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/app_lock.h"

namespace qm {

RootScreens defaultRootScreens()
{
    RootScreens screens;
    // The factories pass no parent, so placing the new widget in a tree is left to the caller.
    screens.welcome = [](providers::ProviderContainer& c) { return new WelcomeScreen(c); };
    screens.welcomeSignIn = [](providers::ProviderContainer& c) { return new WelcomeSignInScreen(c); };
    screens.onboarding = [](providers::ProviderContainer& c, bool withAccountStep) {
        return new VaultOnboardingScreen(c, withAccountStep);
    };
    screens.unlock = [](providers::ProviderContainer& c) {
        // The screen is also the context object of the connection below, so the connection ends
        // when the screen is destroyed.
        auto* screen = new VaultUnlockScreen(c);
        // An unlock with the master password or quick unlock proves presence.
        QObject::connect(screen->view(), &VaultUnlockView::proved, screen, [&c] { c.notifier(appLockProvider).proved(); });
        return screen;
    };
    screens.shell = [](providers::ProviderContainer& c) { return new AdaptiveShell(c); };
    return screens;
}

} // namespace qm
