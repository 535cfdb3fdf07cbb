#pragma once

// A plain page for each root screen: its title and the actions that move the gates, so the way
// through the root can be walked without the real screens.

#include "ui/app/app.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/screens/welcome/welcome_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qm::test {

class RootTitlePage : public QWidget {
public:
    RootTitlePage(providers::ProviderContainer& container, RootPage page, QWidget* parent = nullptr);
    const RootPage& page() const { return page_; }

private:
    RootPage page_;
};


inline RootTitlePage::RootTitlePage(providers::ProviderContainer& container, RootPage page, QWidget* parent)
    : QWidget(parent), page_(page)
{
    using Kind = RootPage::Kind;
    // Indexed by the numeric value of page.kind, so the order must match the enumerators of
    // RootPage::Kind and a new kind needs a name here.
    static const char* const names[] = {"welcome", "welcome-sign-in", "onboarding", "unlock", "shell"};
    setObjectName(QStringLiteral("placeholder-%1").arg(QLatin1String(names[int(page.kind)])));
    // Texts and tokens are looked up through the parent, not through this page.
    const auto& l10n = kitL10n(parent);
    const Qm tokens = qm(parent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // One part of the spare height goes above the content and two parts below, so with 300 pixels
    // to spare the content starts 100 below the top margin.
    column->addStretch(1);
    auto addText = [&](const QString& text, const QmTextStyle& style) {
        auto* label = makeWrappedLabel(text, style, this);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    };
    // A plain pointer that the buttons keep, so the container has to outlive the page.
    auto* choose = &container.notifier(welcomeChoiceProvider);
    auto addButton = [&](const QString& label, QmButtonVariant variant, std::optional<WelcomeChoice> choice) {
        auto* button = new QmButton(label, variant, this);
        // Captures by value, because the press comes long after the constructor's locals and this
        // lambda's arguments are gone.
        button->setOnPressed([choose, choice] { choose->choose(choice); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    };

    switch (page.kind) {
    case Kind::welcome:
        addText(l10n.welcomeTagline(), tokens.type.title());
        addButton(l10n.actionCreateAccount(), QmButtonVariant::primary, WelcomeChoice::createAccount);
        addButton(l10n.actionSignIn(), QmButtonVariant::secondary, WelcomeChoice::signIn);
        addButton(l10n.welcomeLocal(), QmButtonVariant::ghost, WelcomeChoice::local);
        break;
    case Kind::welcomeSignIn:
        addText(l10n.welcomeSignInTitle(), tokens.type.title());
        addText(l10n.welcomeSignInBody(), tokens.type.bodyMuted());
        // Going back means choosing nothing: an empty choice replaces the earlier one.
        addButton(l10n.actionBack(), QmButtonVariant::ghost, std::nullopt);
        break;
    case Kind::onboarding:
        addText(l10n.vaultCreateTitle(), tokens.type.title());
        addText(l10n.vaultCreateBody(), tokens.type.bodyMuted());
        // The account text only marks that the step would be part of onboarding; the page has no
        // separate step for it.
        if (page.withAccountStep) {
            addText(l10n.onboardingAccountTitle(), tokens.type.bodyStrong());
        }
        addButton(l10n.actionBack(), QmButtonVariant::ghost, std::nullopt);
        break;
    // Unlock and shell have no buttons, so a test has to leave them by changing the state from
    // outside.
    case Kind::unlock:
        addText(l10n.vaultUnlockTitle(), tokens.type.title());
        addText(l10n.vaultLockedHint(), tokens.type.bodyMuted());
        break;
    case Kind::shell:
        addText(l10n.vaultUnlocked(), tokens.type.title());
        break;
    }
    column->addStretch(2);
    // The page covers what lies under it (the shell under the unlock cover).
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

} // namespace qm::test
