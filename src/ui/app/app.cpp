/*
 * AppRoot reduces vault status, sessions, the onboarding flag and the welcome choice to one
 * RootPage and swaps its widgets to match; QuillmereApp applies theme and language from the
 * settings and wraps the widget made by `child` in nested host views. Both work alike: the
 * constructor subscribes to providers, and a notification runs rebuild(), which ignores the
 * delivered values and reads the current state again. Both rebuilds therefore tolerate repeated
 * calls, and remembered state (page_ in one, locale_ and l10n_ in the other) decides what has
 * really changed. In QuillmereApp the first rebuild() must come before child(), so that the pages
 * are built with a catalogue and theme installed.
 */
#include "ui/app/app.h"
#include "ui/kit/ui_log.h"
#include "ui/screens/update/updates_host.h"
#include "ui/screens/cli/cli_confirmations_host.h"

#include "core/store_channel.h"
#include "l10n/app_locales.h"
#include "l10n/l10n_scope.h"
#include "ui/app/app_theme_apply.h"
#include "ui/state/providers.h"
#include "ui/app/root_defaults.h"
#include "ui/shell/notice_sources.h"
#include "ui/shell/security_events.h"
#include "ui/state/settings_controller.h"
#include "ui/desktop/mcp_relay_host.h"
#include "ui/desktop/remote_hosts.h"
#include "ui/desktop/system_notifications.h"
#include "ui/screens/vault/vault_file_open_listener.h"
#include "ui/shell/app_lock.h"
#include "ui/shell/vault_auto_lock.h"
#include "ui/kit/qm.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace qm {

namespace {

// Assistive technology sees only the pages in front: a covered shell is left out.
class AppRootAccessible : public QAccessibleWidget {
public:
    explicit AppRootAccessible(AppRoot* root) : QAccessibleWidget(root, QAccessible::Client) {}

    // The list is computed anew on each call, so counts and indexes follow the page in front
    // without any notification to this object.
    int childCount() const override { return children().size(); }
    QAccessibleInterface* child(int index) const override
    {
        const auto list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A null or non-widget object casts to null, which the list never holds, so it gives -1
        // like any stranger.
        return child != nullptr ? int(children().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    QList<QWidget*> children() const { return static_cast<AppRoot*>(widget())->accessibleChildren(); }
};

// Qt calls this with class names, and null means "not mine", which lets it go on looking. The key
// is the namespace-qualified name from the meta-object, so renaming the class or its namespace
// must change the string too.
QAccessibleInterface* appRootAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("qm::AppRoot")) {
        if (auto* root = qobject_cast<AppRoot*>(object)) {
            return new AppRootAccessible(root);
        }
    }
    return nullptr;
}

} // namespace

AppRoot::AppRoot(providers::ProviderContainer& container, RootScreens screens, QWidget* parent)
    : QWidget(parent), container_(container), screens_(std::move(screens))
{
    // The static initialiser runs once per process, however many roots are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(appRootAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("app-root"));

    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(vaultStatusProvider, again));
    subscriptions_.push_back(container_.listen(sessionsProvider, again));
    subscriptions_.push_back(container_.listen(onboardingActiveProvider, again));
    subscriptions_.push_back(container_.listen(welcomeChoiceProvider, again));
    rebuild();
}

QWidget* AppRoot::front() const
{
    if (page_.kind != RootPage::Kind::shell) {
        return page_widget_;
    }
    return page_.covered ? cover_.data() : shell_.data();
}

QList<QWidget*> AppRoot::accessibleChildren() const
{
    QList<QWidget*> out;
    for (QWidget* w : {page_widget_.data(), page_.covered ? nullptr : shell_.data(), cover_.data()}) {
        if (w != nullptr) {
            out.append(w);
        }
    }
    return out;
}

// Setting the parent hides a widget, so show() has to follow it. The geometry is set first so that
// the widget appears at full size; no layout manages it afterwards, only resizeEvent().
void AppRoot::place(QWidget* widget)
{
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    widget->raise();
}

// Deletion waits for the event loop because a rebuild can start from a handler of the very widget
// being dropped. Hiding takes it off the screen at once, and clearing the pointer makes the later
// null checks treat it as gone.
void AppRoot::drop(QPointer<QWidget>& widget)
{
    if (widget) {
        widget->hide();
        widget->deleteLater();
        widget = nullptr;
    }
}

void AppRoot::rebuild()
{
    const RootPage next = chooseRootPage(container_.read(vaultStatusProvider), !container_.read(sessionsProvider).empty(),
                                         container_.read(onboardingActiveProvider), container_.read(welcomeChoiceProvider));
    // Without built_, a first choice equal to the default page_ would return here and leave the
    // root empty.
    if (built_ && next == page_) {
        return;
    }
    const RootPage previous = page_;
    const bool wasBuilt = built_;
    // Stored before any factory runs, so a rebuild set off by a factory compares with the new page
    // and not the old one.
    page_ = next;
    built_ = true;

    if (next.kind != RootPage::Kind::shell) {
        drop(shell_);
        drop(cover_);
        // The account step counts because the onboarding factory receives it: going from false to
        // true builds a new page, while a difference in `covered` alone keeps the widget.
        const bool samePage = wasBuilt && previous.kind == next.kind && previous.withAccountStep == next.withAccountStep;
        if (!samePage || !page_widget_) {
            drop(page_widget_);
            switch (next.kind) {
            case RootPage::Kind::welcome:
                page_widget_ = screens_.welcome(container_);
                break;
            case RootPage::Kind::welcomeSignIn:
                page_widget_ = screens_.welcomeSignIn(container_);
                break;
            case RootPage::Kind::onboarding:
                page_widget_ = screens_.onboarding(container_, next.withAccountStep);
                break;
            case RootPage::Kind::unlock:
                page_widget_ = screens_.unlock(container_);
                break;
            case RootPage::Kind::shell:
                break;
            }
            // place() dereferences its argument, so the page factories must return a widget, never
            // null.
            place(page_widget_);
        }
        return;
    }

    drop(page_widget_);
    // A shell is built even when the first shell page is already covered; it is then hidden below
    // in the same call.
    if (!shell_) {
        shell_ = screens_.shell(container_);
        place(shell_);
    }
    if (next.covered) {
        // Hidden, the shell leaves the focus chain (focus moves out of it) and stops drawing; its
        // views and the sessions behind them stay alive.
        shell_->hide();
        if (!cover_) {
            cover_ = screens_.unlock(container_);
            place(cover_);
        }
        cover_->raise();
        const QWidget* focus = QApplication::focusWidget();
        // A cover that already has the focus in one of its fields keeps it; otherwise keys could
        // still go elsewhere.
        if (focus == nullptr || !cover_->isAncestorOf(focus)) {
            cover_->setFocus(Qt::OtherFocusReason);
        }
    } else {
        drop(cover_);
        shell_->show();
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void AppRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The hidden shell is resized too, so it has the right size when it is uncovered.
    for (QWidget* w : {page_widget_.data(), shell_.data(), cover_.data()}) {
        if (w != nullptr) {
            w->setGeometry(rect());
        }
    }
}

namespace {

// A sign-in adopts the account's language; a failure to store it only leaves the language as is.
QCoro::Task<> adoptLocale(providers::ProviderContainer* container, QString code)
{
    // The caller does not await this task, so an exception would reach nobody and must end here.
    // The code is a by-value parameter because the coroutine can outlive the caller's string.
    try {
        auto& settings = container->notifier(settingsProvider);
        // Named first: GCC 12 destroys a conversion temporary inside a co_await twice.
        auto task = settings.setLocale(std::optional<QString>(std::move(code)));
        co_await std::move(task);
    } catch (...) {
        traceDropped("app adoptLocale");
    }
}

} // namespace

QuillmereApp::QuillmereApp(providers::ProviderContainer& container, const std::function<QWidget*()>& child,
                           QWidget* parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("quillmere-app"));

    auto again = [this](const auto&, const auto&) { rebuild(); };
    subscriptions_.push_back(container_.listen(settingsProvider, again));
    // rebuild() also depends on settled(), which is not part of the settings value, so settling
    // needs its own callback.
    subscriptions_.push_back(container_.notifier(settingsProvider).whenSettled([this] { rebuild(); }));
    subscriptions_.push_back(container_.listen(
        accountStatusProvider, [this](const std::optional<AccountStatus>& previous, const AccountStatus& next) {
            // Only the step into signedIn passes: no previous status counts as a step, signedIn to
            // signedIn does not.
            if (next != AccountStatus::signedIn || previous == AccountStatus::signedIn) {
                return;
            }
            const auto code = shippedLanguageCode(container_.read(accountProvider)->accountLocale());
            // An equal code is not written again. A new one comes back through the settings
            // listener, and rebuild() then applies it.
            if (code && code != container_.read(settingsProvider).localeCode) {
                adoptLocale(&container_, *code);
            }
        }));
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, [this] { rebuild(); });
    rebuild();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // From the inside out; the application view's home is the outermost, and the app-lock gate
    // holds everything.
    QWidget* inner = new VaultFileOpenListener(container_, child());
    auto* surface = new HostView(QStringLiteral("MaterialRoot"), inner);
    // The page background, in the theme's colour; it follows the theme's 200 ms blend.
    surface->setAutoFillBackground(true);
    surface->setBackgroundRole(QPalette::Window);
    inner = surface;
    // Each host takes the chain so far as its content, so a later line encloses the earlier ones
    // and the order of these lines is the nesting.
    inner = new AutoLockObserver(container_, inner);
    inner = new PresenceConfirmHost(container_, inner);
    inner = new RemoteMirrorHost(container_, inner);
    inner = new RemoteAccessHost(container_, inner);
    inner = new SystemNotificationsHost(container_, inner);
    inner = new SecurityEventsHost(container_, inner);
    inner = new CliConfirmationsHost(container_, inner, localPresenceGate(container_));
    inner = new McpRelayHost(container_, inner);
    inner = new AppUpdatesHost(container_, inner);
    inner = new NotificationSourcesHost(container_, inner);
    inner = new AppLockGate(container_, inner);
    chain_ = new HostView(QStringLiteral("QuillmereAppHome"), inner);
    layout->addWidget(chain_);
}

QuillmereApp::~QuillmereApp()
{
    *alive_ = false;
}

void QuillmereApp::rebuild()
{
    const AppSettings settings = container_.read(settingsProvider);
    const bool settled = container_.notifier(settingsProvider).settled();
    // Until the stored settings are read the state holds the defaults: what start-up installed
    // stays, so the first frames do not flash another theme or language.
    if (settled || !QmThemeHost::instance().hasTheme()) {
        applyAppTheme(settings.appThemeId, settings.monoLigatures, settings.uiFontFamily);
    }
    if (settled || !l10n_) {
        // A non-empty formatting locale is taken as the sign that start-up chose a language. If
        // that was German and the settings are not yet read, the ambient catalogue's "de" is used
        // instead of the default settings; once settled, the stored code decides.
        const bool ambientSet = !defaultFormattingLocale().isEmpty();
        applyLocale(settled || !ambientSet ? localeFor(settings.localeCode)
                                           : localeForLanguageCode(languageCodeOf(*ambientL10n())));
    }
}

void QuillmereApp::applyLocale(const AppLocale& locale)
{
    // The first call is not a change: a null l10n_ marks it, since the default locale_ could equal
    // the requested one. It installs the catalogue but sends no LanguageChange.
    const bool changed = l10n_ != nullptr && !(locale == locale_);
    if (l10n_ == nullptr || changed) {
        locale_ = locale;
        l10n_ = lookupAppLocalizations(locale);
        installL10nScope(this, l10n_);
        // Dialogs and toasts live beside the root in the window: they read the window's scope.
        if (window() != this) {
            installL10nScope(window(), l10n_);
        }
    }
    // Engine code without a view context follows the interface language.
    setAmbientLocale(locale_);
    // Sent last, so that handlers fetching their texts again find the new scope and ambient locale
    // in place. findChildren() returns descendants only, so the window itself gets no event.
    if (changed) {
        QEvent event(QEvent::LanguageChange);
        for (QWidget* w : window()->findChildren<QWidget*>()) {
            QCoreApplication::sendEvent(w, &event);
        }
    }
}

void QuillmereApp::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A widget built without a parent could not reach its later window in applyLocale(), so the
    // current catalogue is installed there when it is moved in.
    if (event->type() == QEvent::ParentChange && l10n_ && window() != this) {
        installL10nScope(window(), l10n_);
    }
}

} // namespace qm
