#pragma once

// The root of the view tree: the gates that choose the first page, the application view that
// applies theme and language, the chain of host views and the page chooser.

#include "core/contracts/vault_repository.h"
#include "l10n/app_locale.h"
#include "l10n/generated/app_localizations.h"
#include "providers/provider.h"
#include "ui/kit/host_view.h"
#include "ui/state/app_gates.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

// Builds the pages that AppRoot places; the screens' own work supplies the real ones.
struct RootScreens {
    using Factory = std::function<QWidget*(providers::ProviderContainer&)>;
    Factory welcome;
    Factory welcomeSignIn;
    std::function<QWidget*(providers::ProviderContainer&, bool withAccountStep)> onboarding;
    Factory unlock;
    Factory shell;
};

// Chooses and shows the page from the vault status, the session list, the onboarding flag and the
// welcome choice. A page stays the same widget while its kind stays; the shell survives being
// covered. While covered, the shell is hidden under the unlock page and is neither in the focus
// chain nor in the accessibility tree.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    AppRoot(providers::ProviderContainer& container, RootScreens screens, QWidget* parent = nullptr);

    const RootPage& page() const { return page_; }
    // The page widget in front: the unlock cover while the shell is covered.
    QWidget* front() const;
    QWidget* shell() const { return shell_; }
    QWidget* cover() const { return cover_; }
    // What assistive technology sees below the root.
    QList<QWidget*> accessibleChildren() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place(QWidget* widget);
    void drop(QPointer<QWidget>& widget);

    providers::ProviderContainer& container_;
    RootScreens screens_;
    RootPage page_;
    bool built_ = false;
    QPointer<QWidget> page_widget_;  // any page but the shell
    QPointer<QWidget> shell_;
    QPointer<QWidget> cover_;
    std::vector<Subscription> subscriptions_;
};

// The application view: applies the synced appearance and language on every change (and the
// desktop's colour scheme while the theme follows it), adopts the account's language on sign-in,
// sets the ambient catalogue, and holds the chain of host views around `child`.
class QuillmereApp : public QWidget {
    Q_OBJECT
public:
    // `child` is made once theme and language are in place: the quit gate around AppRoot.
    QuillmereApp(providers::ProviderContainer& container, const std::function<QWidget*()>& child,
                 QWidget* parent = nullptr);
    ~QuillmereApp() override;

    providers::ProviderContainer& container() const { return container_; }
    const AppLocale& locale() const { return locale_; }
    std::shared_ptr<const AppLocalizations> l10n() const { return l10n_; }
    // The outermost host view of the chain.
    HostView* chain() const { return chain_; }

    // The locale the settings ask for: a shipped stored language, else the system's.
    static AppLocale localeFor(const std::optional<QString>& localeCode) { return appLocaleFor(localeCode); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void applyLocale(const AppLocale& locale);

    providers::ProviderContainer& container_;
    HostView* chain_ = nullptr;
    AppLocale locale_;
    std::shared_ptr<const AppLocalizations> l10n_;
    QString themeKey_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
