/*
 * Keeps the desktop's menus in step with the program's state and carries out what the desktop asks
 * for. Provider changes start a short timer, whose end rebuilds the menus from freshly read state;
 * menu keys come back through `handleKey`. A quit first counts the work that would be lost. With
 * none it goes ahead, otherwise the request is posted to `quitRequestProvider`, where
 * `DesktopQuitGate` picks it up, asks the user and calls `confirmQuit` or `cancelQuit`. Steps that
 * can suspend hold the lifecycle alive and check its state again afterwards.
 */
#include "ui/desktop/desktop_lifecycle.h"

#include "core/contracts/session_records.h"
#include "l10n/app_locales.h"
#include "core/session_clock.h"
#include "ui/state/app_gates.h"
#include "ui/state/desktop_settings.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/state/desktop_ports.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_kit.h"

#include <QVBoxLayout>

namespace qm {

// Carries a pending quit question from the lifecycle to the gate; clearing it means that nothing
// is being asked.
const providers::NotifierProvider<QuitRequestNotifier> quitRequestProvider{
    "quitRequest", [] { return std::make_shared<QuitRequestNotifier>(); }};

// The default has no window, tray or preferences, so the integration built from it does nothing to
// the desktop until this provider is overridden.
const providers::Provider<RealDesktopIntegration::Parts> desktopPlatformProvider{
    "desktopPlatform", [](providers::Ref&) { return RealDesktopIntegration::Parts{}; }};

const providers::Provider<std::shared_ptr<DesktopIntegration>> desktopIntegrationProvider{
    "desktopIntegration", [](providers::Ref& ref) -> std::shared_ptr<DesktopIntegration> {
        return std::make_shared<RealDesktopIntegration>(ref.watch(desktopPlatformProvider));
    }};

const providers::Provider<std::shared_ptr<DesktopLifecycle>> desktopLifecycleProvider{
    "desktopLifecycle", [](providers::Ref& ref) {
        auto lifecycle = std::make_shared<DesktopLifecycle>(ref.container(), ref.watch(desktopIntegrationProvider));
        // The returned task is not awaited. `dispose` never suspends and QCoro tasks start at the
        // call, so the clean-up is complete when this callback returns.
        ref.onDispose([lifecycle] { lifecycle->dispose(); });
        return lifecycle;
    }};

QCoro::Task<> installDesktopLifecycle(providers::ProviderContainer& container)
{
    // The local pointer keeps the lifecycle alive until the installation has finished.
    auto lifecycle = container.read(desktopLifecycleProvider);
    co_await lifecycle->install();
}

DesktopLifecycle::DesktopLifecycle(providers::ProviderContainer& container, std::shared_ptr<DesktopIntegration> integration)
    : container_(&container), integration_(std::move(integration))
{
    // Each start leads to one rebuild, not to a repeating one.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kRebuildDelay);
    // The delay is what bounds a burst of changes to one rebuild: keep it exact.
    debounce_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&debounce_, &QTimer::timeout, [this] { rebuildMenus(); });
}

// Clears the shared flag that resumed steps test before they touch members.
DesktopLifecycle::~DesktopLifecycle()
{
    *alive_ = false;
}

QCoro::Task<> DesktopLifecycle::install()
{
    // Installs at most once; after `dispose` a lifecycle cannot be installed again.
    if (installed_ || disposed_) {
        co_return;
    }
    // Set before the rest, because `schedule` and `rebuildMenus` return at once while it is false.
    installed_ = true;
    integration_->install(this);
    applySettings();

    auto& c = *container_;
    disposers_.push_back(c.listen(desktopSettingsProvider, [this](const auto&, const DesktopSettings&) {
        applySettings();
        schedule();
    }));
    // These listeners ignore the values they receive: the rebuild reads everything again, so it
    // shows the state at the end of the delay.
    disposers_.push_back(c.listen(sessionsProvider, [this](const auto&, const auto&) { schedule(); }));
    disposers_.push_back(c.listen(desktopEditorsProvider, [this](const auto&, const auto&) { schedule(); }));
    disposers_.push_back(c.listen(vaultRevisionProvider, [this](const auto&, const auto&) { schedule(); }));
    disposers_.push_back(c.listen(vaultStatusProvider, [this](const auto&, const auto&) { schedule(); }));
    disposers_.push_back(c.listen(appLockedProvider, [this](const auto&, const auto&) { schedule(); }));
    disposers_.push_back(
        c.listen(settingsProvider, [this](const std::optional<AppSettings>& previous, const AppSettings& next) {
            // The language is the only part of these settings the menus use. A change from no code
            // to "de" schedules a rebuild; another setting changed while the code stays "de" does
            // not. Without a previous value the old code counts as unset.
            const std::optional<QString> before = previous ? previous->localeCode : std::nullopt;
            if (before != next.localeCode) {
                schedule();
            }
        }));
    // The first menus are built at once, without the delay.
    rebuildMenus();
}

void DesktopLifecycle::applySettings()
{
    // The close button is always caught: whether it hides or asks to quit is decided when it is
    // pressed, from the setting and from whether a tray icon really exists to come back through.
    integration_->setPreventClose(true);
}

void DesktopLifecycle::schedule()
{
    if (!installed_) {
        return;
    }
    // Starting a running timer restarts it, so the rebuild comes one full delay after the last
    // change.
    debounce_.start();
}

void DesktopLifecycle::rebuildMenus()
{
    // Guards against a rebuild before installation or after disposal.
    if (!installed_) {
        return;
    }
    ++rebuilds_;
    auto& c = *container_;
    const AppSettings settings = c.read(settingsProvider);
    const auto l10n = lookupAppLocalizations(appLocaleFor(settings.localeCode));
    const DesktopMenuLabels labels = DesktopMenuLabels::of(*l10n, c.read(updateMenuEnabledProvider));
    const bool showTray = c.read(desktopSettingsProvider).showTrayIcon;

    // The lock is handled before sessions, editors and hosts are read, so none of their names
    // reach a menu. The tray gets the short locked menu and the application menu is emptied.
    if (c.read(appLockedProvider)) {
        trayEntries_ = lockedDesktopMenu(labels);
        integration_->setTray(trayEntries_, kTrayToolTip, showTray);
        integration_->setApplicationMenu({});
        return;
    }

    const auto sessions = c.read(sessionsProvider);
    const DesktopEditors editors = c.read(desktopEditorsProvider);
    const bool localSupported = c.read(localTerminalSupportedProvider);
    // Stays empty unless the vault is unlocked; the menu is then built without hosts.
    std::vector<std::shared_ptr<const HostItem>> hosts;
    if (c.read(vaultStatusProvider) == VaultStatus::unlocked) {
        try {
            hosts = c.read(vaultProvider)->allOf<HostItem>();
        } catch (const std::exception&) {
            // A vault that fails to list its hosts costs only those entries; the rest of the menu
            // is still built.
            hosts.clear();
        }
    }
    trayEntries_ = buildDesktopMenu(editors.refs, hosts, labels, localSupported, sessions);
    integration_->setTray(trayEntries_, kTrayToolTip, showTray);
    // The same data serves both menus; only the final argument differs from the tray's call.
    integration_->setApplicationMenu(buildDesktopMenu(editors.refs, hosts, labels, localSupported, sessions, false));
}

QCoro::Task<> DesktopLifecycle::dispose()
{
    // The timer stops first and the subscriptions end next, so no rebuild is started while the
    // integration is being released.
    debounce_.stop();
    // The list is taken out of the member before it is walked; a second `dispose` finds it empty.
    auto subscriptions = std::exchange(disposers_, {});
    for (auto& subscription : subscriptions) {
        subscription.cancel();
    }
    // An integration that was never installed is left alone.
    if (installed_) {
        integration_->dispose();
    }
    installed_ = false;
    disposed_ = true;
    co_return;
}

void DesktopLifecycle::onCloseRequested()
{
    // Both conditions are needed: with the setting on but no tray icon, a hidden window could not
    // be brought back from the tray, so the press becomes a quit request.
    const bool hide = container_->read(desktopSettingsProvider).closeHidesWindow && integration_->trayShown();
    if (hide) {
        integration_->hideWindow();
        return;
    }
    requestQuit(false);
}

void DesktopLifecycle::onMenuKey(const QString& key)
{
    handleKey(key);
}

void DesktopLifecycle::onReopen()
{
    integration_->showWindow();
}

void DesktopLifecycle::onQuitRequested()
{
    requestQuit(true);
}

// Runs one menu key. The key is taken by value because `onMenuKey` does not await the task, and
// its own reference may be gone when the coroutine resumes.
QCoro::Task<> DesktopLifecycle::handleKey(QString key)
{
    if (!installed_) {
        co_return;
    }
    // Keeps this object alive across the awaits below; it requires that a shared pointer owns the
    // lifecycle.
    auto self = shared_from_this();
    auto& c = *container_;
    // Behind the app lock only the window and quitting are reachable, whatever a stale menu says.
    if (c.read(appLockedProvider) && key != QStringLiteral("show") && key != QStringLiteral("quit")) {
        co_return;
    }
    if (key == QStringLiteral("show")) {
        integration_->showWindow();
    } else if (key == QStringLiteral("quit")) {
        co_await requestQuit(false);
    } else if (key == QStringLiteral("checkUpdates")) {
        // The window comes up first, so it is in front when the check is requested.
        integration_->showWindow();
        c.notifier(updateCheckRequestProvider).request();
    } else if (key == QStringLiteral("newConnection")) {
        c.notifier(navProvider).openParc(ParcSection::hosts);
        integration_->showWindow();
    } else if (key == QStringLiteral("newLocalTerminal")) {
        // Shown before the terminal opens, so the window is in front even if opening is
        // unsupported or fails.
        integration_->showWindow();
        auto sessions = c.read(sessionManagerProvider);
        if (sessions->localTerminalSupported()) {
            try {
                auto opening = sessions->openLocalTerminal(std::nullopt);
                auto session = co_await opening;
                // The await may have lasted past a `dispose`, so the state is checked again before
                // the container is used. A null session opens no page.
                if (*alive_ && installed_ && session) {
                    container_->notifier(navProvider).openSession(session->id());
                }
            } catch (const std::exception&) {
                // Nothing to focus; the window is in front already.
            }
        }
    } else if (const qsizetype colon = key.indexOf(QLatin1Char(':')); colon >= 0) {
        // Splits at the first colon only: "host:a:b" gives the prefix "host" and the id "a:b", so
        // ids may contain colons themselves.
        const QString prefix = key.left(colon);
        const QString id = key.mid(colon + 1);
        if (prefix == QStringLiteral("session")) {
            c.notifier(navProvider).openSession(id);
        } else if (prefix == QStringLiteral("editor")) {
            // The editor is selected before the navigation turns to it.
            c.notifier(desktopEditorsProvider).select(id);
            c.notifier(navProvider).openEditor(id);
        } else if (prefix == QStringLiteral("host")) {
            auto sessions = c.read(sessionManagerProvider);
            try {
                // Opening a host can suspend, so the window is raised only after the attempt has
                // ended, whether it succeeded or not.
                auto opening = sessions->openHost(id, std::nullopt);
                auto session = co_await opening;
                if (*alive_ && installed_ && session) {
                    container_->notifier(navProvider).openSession(session->id());
                }
            } catch (const std::exception&) {
                // The host cannot be opened: only the window comes to the front.
            }
        }
        // Shared by all keys with a colon. An unknown prefix does nothing else than raise the
        // window; after a `dispose` during the await even that is skipped.
        if (*alive_ && installed_) {
            integration_->showWindow();
        }
    }
}

// Counts what a quit would lose: unsaved editor tabs, and sessions that are neither persistent nor
// closed. With one open persistent session, one open volatile one and one closed volatile one,
// `volatileSessions` is 1. A link that is still connecting counts too, since only `closed` is left
// out.
QuitRequest DesktopLifecycle::countWork(bool fromSystem)
{
    QuitRequest request;
    request.fromSystem = fromSystem;
    request.unsavedTabs = container_->read(desktopEditorsProvider).unsavedTabs;
    for (const auto& session : container_->read(sessionsProvider)) {
        if (session && !session->isPersistent() && session->link().value().state != LinkState::closed) {
            ++request.volatileSessions;
        }
    }
    return request;
}

QCoro::Task<> DesktopLifecycle::requestQuit(bool fromSystem)
{
    // Once a confirmed quit is under way, further requests are ignored.
    if (quitting_) {
        co_return;
    }
    auto self = shared_from_this();
    const QuitRequest request = countWork(fromSystem);
    // Nothing would be lost, so no question is asked.
    if (request.unsavedTabs == 0 && request.volatileSessions == 0) {
        co_await confirmQuit(fromSystem);
        co_return;
    }
    // The question appears inside the main window, which may be hidden in the tray, so the window
    // is shown before the request is posted.
    integration_->showWindow();
    container_->notifier(quitRequestProvider).post(request);
}

QCoro::Task<> DesktopLifecycle::confirmQuit(bool fromSystem)
{
    if (quitting_) {
        co_return;
    }
    auto self = shared_from_this();
    // Set before the first await, so a second confirmation arriving during the steps below returns
    // at once and the steps run only one time.
    quitting_ = true;
    // Removes the answered question, so that the provider holds no stale request while the quit
    // proceeds.
    container_->notifier(quitRequestProvider).clear();
    // The steps run one after the other, each with its own limit, so the longest wait is the sum
    // of the two limits.
    co_await announceOffline();
    co_await closeSessions();
    if (fromSystem) {
        integration_->answerSystemQuit(true);
    } else {
        integration_->quit();
    }
}

// Drops the question and leaves `quitting_` untouched, so a later request can ask again. Only a
// quit that came from the system gets a negative answer.
void DesktopLifecycle::cancelQuit(bool fromSystem)
{
    container_->notifier(quitRequestProvider).clear();
    if (fromSystem) {
        integration_->answerSystemQuit(false);
    }
}

namespace {

// Quitting never waits on a step (the network, a link) for longer than `limit`; failures are
// ignored, and sessions a close did not reach end with the program.
QCoro::Task<> quitStep(QCoro::Task<> step, std::chrono::milliseconds limit)
{
    auto clock = std::make_shared<QtSessionClock>();
    // The result tells how the step ended; it is dropped on purpose because the quit continues
    // either way.
    const BoundedEnd end = co_await boundedOn(clock, std::move(step), limit);
    Q_UNUSED(end);
}

} // namespace

QCoro::Task<> DesktopLifecycle::announceOffline()
{
    const GoOffline goOffline = container_->read(localShareGoOfflineProvider);
    // Without a go-offline function the whole step is skipped, the account sync included.
    if (!goOffline) {
        co_return;
    }
    auto account = container_->read(accountProvider);
    // The lambda captures nothing and takes its data as parameters, which the coroutine frame
    // copies. Captures would live in the temporary lambda object, which is gone once this
    // statement ends while the coroutine may still be running.
    auto work = [](GoOffline offline, std::shared_ptr<AccountService> account) -> QCoro::Task<> {
        // Going offline comes first, so the sync that follows can carry that change.
        co_await offline();
        co_await account->syncNow();
    }(goOffline, account);
    // One limit covers both awaits: a slow first call leaves less time for the sync.
    co_await quitStep(std::move(work), kOfflineSyncLimit);
}

QCoro::Task<> DesktopLifecycle::closeSessions()
{
    auto sessions = container_->read(sessionManagerProvider);
    // Without a session manager there is nothing to close.
    if (!sessions) {
        co_return;
    }
    // A session closed this way detaches from its multiplexer and leaves a kept record, so that its
    // previous-session entry re-attaches after the next start instead of opening a new shell.
    auto work = [](std::shared_ptr<SessionManager> sessions) -> QCoro::Task<> { co_await sessions->closeAll(); }(sessions);
    co_await quitStep(std::move(work), kCloseSessionsLimit);
}

// --- quit gate ---

QString quitQuestionText(const AppLocalizations& l10n, const QuitRequest& request)
{
    // One line for each kind of work that exists. Two unsaved tabs and no sessions give a single
    // line, both kinds give two lines joined by a line break, and neither gives an empty text.
    QStringList lines;
    if (request.unsavedTabs > 0) {
        lines << l10n.quitUnsavedTabs(request.unsavedTabs);
    }
    if (request.volatileSessions > 0) {
        lines << l10n.quitVolatileSessions(request.volatileSessions);
    }
    return lines.join(QLatin1Char('\n'));
}

DesktopQuitGate::DesktopQuitGate(providers::ProviderContainer& container, QWidget* child, QWidget* parent)
    : HostView(QStringLiteral("DesktopQuitGate"), child, parent), container_(container)
{
    // A cleared request arrives here as an empty value and is ignored. So is a request posted
    // while a dialog is open, which keeps the questions to one at a time.
    requests_ = container_.listen(quitRequestProvider,
                                  [this](const std::optional<std::optional<QuitRequest>>&, const std::optional<QuitRequest>& next) {
                                      if (next && !asking_) {
                                          ask(*next);
                                      }
                                  });
}

DesktopQuitGate::~DesktopQuitGate()
{
    *alive_ = false;
    // Ends the listening before the view is gone, since the callback captures `this`.
    requests_.cancel();
}

// Shows the question and passes the answer on. The request is a by-value copy because the
// provider's value can be cleared or replaced while the dialog is open.
QCoro::Task<> DesktopQuitGate::ask(QuitRequest request)
{
    // Set before the first await, so the listener starts no second dialog.
    asking_ = true;
    // A copy of the shared flag in the coroutine frame: it can still be read after the gate is
    // destroyed, when members no longer can.
    auto alive = alive_;
    const AppLocalizations& l10n = kitL10n(this);
    // The texts are copied now and handed to the builder, so it does not depend on the `l10n`
    // reference.
    const QString title = l10n.quitTitle();
    const QString body = quitQuestionText(l10n, request);
    const QString cancelLabel = l10n.actionCancel();
    const QString confirmLabel = l10n.trayQuitApp();
    QPointer<QWidget> context(this);
    // Named first: a lambda or a braced temporary inside a co_await is destroyed twice (GCC 12).
    QmRouteBuilder builder = [this, title, body, cancelLabel, confirmLabel](QmRoute& route) {
            const Qm t = qm(this);
            auto* content = new QWidget();
            content->setObjectName(QStringLiteral("quit-dialog"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(0);
            column->addWidget(makeWrappedLabel(title, t.type.title()));
            column->addSpacing(12);
            column->addWidget(makeWrappedLabel(body, t.type.body()));
            column->addSpacing(24);
            auto* footer = new QWidget();
            auto* buttons = new QmWrapLayout(footer, 8, Qt::AlignRight);
            auto* cancel = new QmButton(cancelLabel, QmButtonVariant::ghost);
            cancel->setObjectName(QStringLiteral("quit-cancel"));
            // The value popped from the route is the dialog's answer: false keeps the program
            // running, true quits. The route's address is captured, since the builder's reference
            // parameter ends with the builder call.
            cancel->setOnPressed([r = &route] { r->pop(false); });
            auto* confirm = new QmButton(confirmLabel, QmButtonVariant::danger);
            confirm->setObjectName(QStringLiteral("quit-confirm"));
            confirm->setOnPressed([r = &route] { r->pop(true); });
            // The safe answer has the focus: Enter never quits by accident.
            cancel->setAutofocus(true);
            buttons->addWidget(cancel);
            buttons->addWidget(confirm);
            column->addWidget(footer);
            return content;
        };
    const QmDialogOptions options{.dismissible = true, .maxWidth = 420};
    auto shown = showQmDialog<bool>(this, std::move(builder), options);
    const auto answer = co_await shown;
    // The gate may have been destroyed while the dialog was open; nothing of it may be touched
    // then, not even `asking_`.
    if (!*alive) {
        co_return;
    }
    // Reset before the answer is handled, so a request that follows can ask again.
    asking_ = false;
    auto lifecycle = container_.read(desktopLifecycleProvider);
    // A dialog dismissed without an answer has no value and counts as cancel.
    if (answer.value_or(false)) {
        co_await lifecycle->confirmQuit(request.fromSystem);
    } else {
        lifecycle->cancelQuit(request.fromSystem);
    }
}

} // namespace qm
