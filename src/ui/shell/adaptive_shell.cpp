/*
 * Builds the main window's content for three widths, routes the app's key combinations to actions,
 * and keeps the keyboard focus somewhere useful. The navigation state drives it: listeners set up
 * in the constructor call refreshFront or refreshPhone, which swap the front view, and applyInert
 * then shows or hides the session area beneath it. A change of width class or language goes
 * through relayout and buildLayout, which throw the frame away but carry the one session area
 * over. Focus work mostly runs on a later event loop turn, because the views it aims at are built
 * or removed in the current one. followFocus remembers the user's last control and placeFocus
 * falls back from it.
 */
#include "ui/shell/adaptive_shell.h"

#include "ui/kit/ui_log.h"
#include "ui/state/app_action.h"
#include "ui/state/device_settings.h"
#include "ui/state/keymap.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/shell/security_events.h"
#include "ui/screens/account/account_section.h"
#include "ui/screens/account/second_factor.h"
#include "ui/screens/account/security_activity.h"
#include "ui/screens/browser/browser_screen.h"
#include "ui/screens/editor/editor_session_view.h"
#include "ui/screens/editor/github_panel.h"
#include "ui/screens/data/data_screen.h"
#include "ui/screens/parc/parc_screen.h"
#include "ui/shell/phone_session_pages.h"
#include "ui/screens/session/session_link_sheet.h"
#include "ui/screens/session/session_workspace.h"
#include "ui/screens/session/terminal_pane.h"
#include "ui/screens/session/terminal_view.h"
#include "ui/screens/vault/breached_password_dialog.h"
#include "ui/screens/vault/change_password_dialog.h"
#include "ui/screens/vault/quick_unlock_controls.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/screens/parc/groups_screens.h"
#include "ui/screens/session/key_bar_customise_sheet.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/update/about_version.h"
#include "ui/screens/common/vault_unlock_view.h"
#include "ui/shell/app_lock.h"
#include "ui/screens/cli/relay_machines_section.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/phone_nav.h"
#include "ui/screens/common/session_actions.h"
#include "ui/shell/session_marker.h"
#include "ui/shell/session_rail_view.h"
#include "ui/shell/workspace_top_bar.h"
#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm_interactive.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_tabs.h"
#include "ui/kit/widget_of.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The kinds of front view, in the order of the navigation target's alternatives.
enum class FrontKind { session, editor, parc, data, vault, settings, browser };

// The variant's index is used as the enum value, so the alternatives of WorkspaceTarget and the
// enumerators of FrontKind must keep the same order. An alternative inserted in one of them alone
// would open the wrong view without a compile error.
FrontKind frontKindOf(const WorkspaceTarget& target)
{
    return static_cast<FrontKind>(target.index());
}

// These strings end up as object names: of an empty page, and after "phone-" of a pushed page.
// relayout finds the focused control again by object name, and refreshPhone treats the name
// "session" as the mark of a page that lets the session area show.
const char* frontKey(FrontKind kind)
{
    switch (kind) {
    case FrontKind::session: return "session";
    case FrontKind::editor: return "editor";
    case FrontKind::parc: return "parc";
    case FrontKind::data: return "data";
    case FrontKind::vault: return "vault";
    case FrontKind::settings: return "settings";
    case FrontKind::browser: return "browser";
    }
    return "session";
}

// A page of another screen that is not installed: the theme's background under the kind's key.
QWidget* emptyPage(const char* key, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(key));
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    return page;
}

QWidget* vaultPage(providers::ProviderContainer& container, WidthClass, QWidget* parent)
{
    VaultScreenParts parts;
    // The callbacks may run long after this function has returned, so they hold a plain pointer to
    // the container, which has to outlive the page.
    providers::ProviderContainer* ref = &container;
    parts.unlockView = [ref](QWidget* p) {
        auto* view = new VaultUnlockView(*ref, true, p);
        // The view is also the context object of the connection, so the connection ends with the
        // view and the unlock cannot be reported for a view that is gone.
        QObject::connect(view, &VaultUnlockView::proved, view, [ref] { ref->notifier(appLockProvider).proved(); });
        return view;
    };
    parts.quickUnlockControl = [ref](QWidget* p) { return new QuickUnlockModeControl(*ref, p); };
    parts.accountSection = [ref](QWidget* p) { return new AccountSection(*ref, p); };
    parts.changePassword = [ref](QWidget* context) {
        showChangePasswordDialog(*ref, context, [ref](QWidget* c, QString password) {
            return confirmPasswordNotPwned(c, *ref, std::move(password));
        });
    };
    auto* page = new VaultScreen(container, parts, parent);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    return page;
}

QWidget* settingsPage(providers::ProviderContainer& container, WidthClass, QWidget* parent)
{
    SettingsScreenParts parts;
    providers::ProviderContainer* ref = &container;
    parts.quickUnlockControl = [ref](QWidget* p) { return new QuickUnlockModeControl(*ref, p); };
    parts.appLockRow = [ref](QWidget* p) { return new AppLockSettingRow(*ref, p); };
    parts.manageGroups = [ref](QWidget* context) { showGroupsManager(context, *ref); };
    parts.customizeKeyBar = [ref](QWidget* context) { showKeyBarCustomizeSheet(context, *ref); };
    parts.relayMachines = [ref](QWidget* p) -> QWidget* { return new RelayMachinesSection(*ref, p); };
    parts.versionBlock = [ref](QWidget* p) -> QWidget* { return new AboutVersion(*ref, p); };
    parts.connectGithub = [ref](QWidget* context) { showGithubConnectDialog(context, *ref); };
    parts.openSecurityActivity = [ref](QWidget* context) {
        openSecurityActivityPage(context, *ref, [ref](QWidget* c, SecurityEvent event) {
            // The widget is wrapped in a QPointer, which turns null if the widget is deleted
            // before the event has been dealt with.
            return openSecurityEvent(QPointer<QWidget>(c), *ref, std::move(event));
        });
    };
    return new SettingsScreen(container, std::move(parts), parent);
}

// The first control of `root` that Tab reaches, or none.
QWidget* firstControlIn(QWidget* root)
{
    // Walks Qt's focus chain, which is a ring through the whole window, so widgets outside root
    // are passed over and coming back to root ends the search. The root itself is not a candidate;
    // a caller that wants it must test it first, as relayout does. A null or hidden root gives
    // null, so callers can pass the result of a failed lookup straight in.
    if (root == nullptr || !root->isVisible()) {
        return nullptr;
    }
    QWidget* w = root;
    // The count only bounds the walk should the ring not lead back to root.
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (w == nullptr || w == root) {
            break;
        }
        // The mask accepts policies that contain Tab among others: StrongFocus (0xB) & TabFocus
        // (0x1) gives 0x1 and passes, ClickFocus (0x2) gives 0 and does not.
        if (root->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            return w;
        }
    }
    return nullptr;
}

// The open files pane (docked, full size or as a sheet) or assistant pane, when on screen.
QWidget* shownPane(QWidget* window, const QString& name)
{
    // Searches from the window given, so the pane found may lie outside the shell;
    // focusNextPrevChild checks for that. Only "ai-pane" is compared in full. Another name, such
    // as the "sftp-" the callers pass, selects the files pane by prefix, whichever of its forms is
    // visible.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QString n = w->objectName();
        const bool match = name == QLatin1String("ai-pane") ? n == name : n.startsWith(QLatin1String("sftp-"));
        if (match && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

const ShellViews::Factory& factoryFor(const ShellViews& views, FrontKind kind)
{
    // The function returns a reference, so the kinds without a factory need an object that lives
    // on: an empty std::function. Callers test the result before calling it and show emptyPage
    // instead. The other results point into views, which must outlive their use.
    static const ShellViews::Factory none;
    switch (kind) {
    case FrontKind::parc: return views.parc;
    case FrontKind::vault: return views.vault;
    case FrontKind::settings: return views.settings;
    case FrontKind::editor: return views.editor;
    case FrontKind::data: return views.data;
    case FrontKind::browser: return views.browser;
    case FrontKind::session: return none;
    }
    return none;
}

QStringList idsOf(const std::vector<TerminalSessionPtr>& sessions)
{
    QStringList ids;
    for (const auto& s : sessions) {
        ids.append(s->id());
    }
    return ids;
}

} // namespace

// The table of page builders, read again at each build, so a container that supplies other
// factories changes the pages without touching the shell. An empty entry is allowed: the shell
// then shows an empty page, hides the rail slot, or lets the session area serve as the phone's
// sessions page.
const providers::Provider<ShellViews> shellViewsProvider{"shellViews", [](providers::Ref&) {
                                                          ShellViews views;
                                                          views.vault = vaultPage;
                                                          views.settings = settingsPage;
                                                          views.parc = [](providers::ProviderContainer& c, WidthClass width,
                                                                          QWidget* parent) -> QWidget* {
                                                              return new ParcScreen(c, width, parent);
                                                          };
                                                          views.editor = [](providers::ProviderContainer& c, WidthClass,
                                                                            QWidget* parent) -> QWidget* {
                                                              return new EditorSessionView(c, std::nullopt, parent);
                                                          };
                                                          views.data = [](providers::ProviderContainer& c, WidthClass,
                                                                          QWidget* parent) -> QWidget* {
                                                              return new DataScreen(c, parent);
                                                          };
                                                          views.browser = [](providers::ProviderContainer& c, WidthClass,
                                                                             QWidget* parent) -> QWidget* {
                                                              return new BrowserScreen(c, parent);
                                                          };
                                                          // The rail's factory takes two flags in place of a
                                                          // width class: whether it starts collapsed and
                                                          // whether it offers the toggle. refreshRail works
                                                          // them out from the width.
                                                          views.rail = [](providers::ProviderContainer& c, bool collapsed,
                                                                          bool toggle, QWidget* parent) -> QWidget* {
                                                              return new SessionRailView(c, collapsed, toggle, parent);
                                                          };
                                                          views.phoneSessions = [](providers::ProviderContainer& c, WidthClass,
                                                                                   QWidget* parent) -> QWidget* {
                                                              return new PhoneSessionsPage(c, parent);
                                                          };
                                                          return views;
                                                      }};

void openSessionAt(providers::ProviderContainer& container, int position)
{
    const auto sessions = container.read(sessionsProvider);
    // Positions count from 1, as on the digit keys: 1 opens sessions[0], and with three sessions 4
    // does nothing. The range is checked before the cast to size_t, where a zero position less one
    // would wrap to a huge index.
    if (position >= 1 && position <= int(sessions.size())) {
        container.notifier(navProvider).openSession(sessions[size_t(position - 1)]->id());
    }
}

void switchSessionBy(providers::ProviderContainer& container, int step)
{
    const auto sessions = container.read(sessionsProvider);
    if (sessions.empty()) {
        return;
    }
    const auto active = container.read(navProvider).activeSessionId();
    const int count = int(sessions.size());
    // Stays -1 when no session is active or the active one is not in the list; a step of 1 then
    // lands on index 0, the first session.
    int index = -1;
    for (int i = 0; i < count; ++i) {
        if (active && sessions[size_t(i)]->id() == *active) {
            index = i;
            break;
        }
    }
    // The remainder of a negative number is negative in C++, hence the second addition. With three
    // sessions, going back from index 0 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2, the last one.
    // Going on from index 2 gives 3 % 3 = 0.
    const int next = ((index + step) % count + count) % count;
    container.notifier(navProvider).openSession(sessions[size_t(next)]->id());
}

void followSessionList(providers::ProviderContainer& container)
{
    // Works on a copy of the state, since sessionGone changes the original while the loop below
    // still needs the ids that were shown before.
    const NavState nav = container.read(navProvider);
    const QStringList ids = idsOf(container.read(sessionsProvider));
    QStringList members;
    for (const auto& id : {nav.activeSessionId(), nav.secondarySessionId}) {
        // A session can be split with itself, which puts the same id in both places; it must be
        // reported gone only once.
        if (id && !members.contains(*id)) {
            members.append(*id);
        }
    }
    for (const QString& id : members) {
        if (!ids.contains(id)) {
            // Each call sees the state the previous one left.
            container.notifier(navProvider).sessionGone(id, ids);
        }
    }
}

void runShellAction(QWidget* context, providers::ProviderContainer& container, AppAction action)
{
    auto& nav = container.notifier(navProvider);
    switch (action) {
    case AppAction::palette:
        showCommandPalette(context, container);
        return;
    case AppAction::openParc:
        nav.openParc(ParcSection::hosts);
        return;
    case AppAction::newLocalTerminal:
        // The action stays bound to its key where local terminals are not supported, so the check
        // has to be made here.
        if (container.read(localTerminalSupportedProvider)) {
            openLocalTerminal(context, container);
        }
        return;
    case AppAction::closeSession: {
        // The current session: the one in front, or the one kept beneath another view.
        const std::optional<QString> current = container.read(navProvider).activeSessionId();
        if (!current) {
            return;
        }
        for (const auto& session : container.read(sessionsProvider)) {
            if (session->id() == *current) {
                // The session is a parameter and not a capture: parameters are copied into the
                // coroutine's frame, while the lambda object with its captures is gone after this
                // statement. The task is not awaited by anyone, so an exception has to be caught
                // inside it.
                [](TerminalSessionPtr s) -> QCoro::Task<> {
                    try {
                        co_await s->close();
                    } catch (...) {
                        traceDropped("adaptive_shell runShellAction");
                        // A session that fails to close cleanly still ends; the list says so.
                    }
                }(session);
                return;
            }
        }
        return;
    }
    case AppAction::lockVault:
        lockVaultByUser(container);
        return;
    case AppAction::toggleRail:
        nav.toggleRail();
        return;
    case AppAction::settings:
        nav.openSettings();
        return;
    case AppAction::split: {
        const NavState state = container.read(navProvider);
        // The same action opens and ends the split: with a second session already shown it clears
        // it and stops here.
        if (state.secondarySessionId) {
            nav.splitWith(std::nullopt);
            return;
        }
        const auto active = state.activeSessionId();
        for (const auto& session : container.read(sessionsProvider)) {
            // Takes the first session in list order that is not the active one. If nothing is
            // active, an id compared with an empty optional counts as different, so the first
            // session is taken.
            if (session->id() != active) {
                nav.splitWith(session->id());
                return;
            }
        }
        // Reached when there is no other session: the active one is then shown on both sides.
        nav.splitWith(active);
        return;
    }
    case AppAction::files:
        nav.toggleSftp();
        return;
    case AppAction::filesFullscreen:
        nav.toggleFilesFullscreen();
        return;
    case AppAction::nextSession:
        switchSessionBy(container, 1);
        return;
    case AppAction::prevSession:
        switchSessionBy(container, -1);
        return;
    case AppAction::zoomIn:
        container.notifier(deviceSettingsProvider).zoomIn();
        return;
    case AppAction::zoomOut:
        container.notifier(deviceSettingsProvider).zoomOut();
        return;
    case AppAction::zoomReset:
        container.notifier(deviceSettingsProvider).resetFontSize();
        return;
    // Actions without a case here do nothing. An action added to this switch gets a key only if it
    // is also added to the list in rebindKeys.
    default:
        return;
    }
}

// The shell has no useful width of its own before it is laid out, so the class is first guessed
// from the parent, or from 1280 without one. resizeEvent corrects a wrong guess by building again.
AdaptiveShell::AdaptiveShell(providers::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), widthClass_(widthClassFor(parent != nullptr ? parent->width() : 1280))
{
    setObjectName(QStringLiteral("adaptive-shell"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The keyboard rests here (setFocus) when nothing else holds it, but the shell is no control:
    // Tab never stops on it.
    setFocusPolicy(Qt::NoFocus);
    railCollapsed_ = container_.read(navProvider).railCollapsed;
    // Installed on the application, so key events are seen before the widget they are meant for,
    // whichever part of the shell that is. eventFilter has to sort out the events that are not the
    // shell's.
    qApp->installEventFilter(this);
    // The base class's destructor hands the focus on while this part of the object is already gone:
    // the destructor cuts this connection first.
    focusFollow_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { followFocus(old, now); });

    // In the narrow layout the tab, the open session and the target together decide the page, so
    // refreshPhone runs on each change and works out for itself whether the page must be replaced.
    // The other layouts depend on the target alone.
    subs_.push_back(container_.listen(navProvider, [this](const std::optional<NavState>& previous, const NavState& next) {
        if (widthClass_ == WidthClass::narrow) {
            refreshPhone();
            return;
        }
        // The wide rail follows its collapsed flag itself; the medium one stays collapsed.
        if (!previous || previous->target != next.target) {
            refreshFront();
        }
    }));
    subs_.push_back(container_.listen(navProvider, [this](const std::optional<NavState>& previous, const NavState& next) {
        if (!previous) {
            return;
        }
        // Only the step from closed to open counts, not the open state, since this also runs for
        // unrelated navigation changes. If both panes open in one change, the files pane gets the
        // keyboard.
        const bool filesOpened = next.sftpOpen && !previous->sftpOpen;
        const bool assistantOpened = next.assistantOpen && !previous->assistantOpen;
        if (filesOpened || assistantOpened) {
            // Has to be noted now: as soon as the pane takes the focus, followFocus overwrites
            // lastFocus_ with a control of the pane.
            opener_ = lastFocus_;
            focusOpenedSoon(filesOpened ? QStringLiteral("sftp-") : QStringLiteral("ai-pane"));
        } else if ((previous->sftpOpen && !next.sftpOpen) || (previous->assistantOpen && !next.assistantOpen)) {
            // A closed pane gives the keyboard back to what opened it.
            if (opener_ && opener_->isVisible()) {
                // If the vanishing pane also sets off placeFocus, it tries lastFocus_ first and so
                // reaches the same control as the timer below.
                lastFocus_ = opener_;
            }
            QPointer<QWidget> back = opener_;
            // Waits until the pane is off the screen, then acts only if the keyboard is nowhere or
            // on a hidden widget. A place the user has chosen meanwhile is left alone, and the
            // QPointer covers an opener that is deleted before the turn comes.
            QTimer::singleShot(0, this, [this, back] {
                QWidget* focus = QApplication::focusWidget();
                if (back && back->isVisible() && back->isEnabled() && (focus == nullptr || !focus->isVisible())) {
                    back->setFocus(Qt::OtherFocusReason);
                }
            });
        }
    }));
    subs_.push_back(container_.listen(navProvider, [this](const std::optional<NavState>& previous, const NavState& next) {
        // Gives the session that is in front, or nothing when another page covers it. Comparing
        // this value before and after means that going from session A to the settings asks for
        // nothing, while coming back to A, or going on to B, gives the terminal the keyboard.
        const auto shownSession = [this](const NavState& nav) -> std::optional<QString> {
            if (widthClass_ == WidthClass::narrow) {
                const bool inSession = nav.phoneTab == PhoneTab::sessions && nav.phoneSessionOpen;
                return inSession ? nav.activeSessionId() : std::nullopt;
            }
            const auto* target = std::get_if<SessionTarget>(&nav.target);
            return target != nullptr ? std::optional<QString>(target->sessionId) : std::nullopt;
        };
        const auto now = shownSession(next);
        if (now && (!previous || shownSession(*previous) != now)) {
            focusTerminalSoon();
        }
    }));
    subs_.push_back(container_.listen(sessionsProvider, [this](const auto&, const auto&) {
        // The navigation state goes first, so that it no longer names ended sessions when the
        // links of the remaining ones are watched anew.
        followSessionList(container_);
        watchLinks();
    }));
    watchLinks();
    subs_.push_back(container_.listen(keymapProvider, [this](const auto&, const auto&) { rebindKeys(); }));
    rebindKeys();
    relayout();
}

AdaptiveShell::~AdaptiveShell()
{
    *alive_ = false;
    disconnect(focusFollow_);
    // QWidget's destructor deletes the children, possibly with the remembered control among them.
    // Its destroyed signal must not start a focus rescue on a shell that is half gone; alive_,
    // cleared first, guards the same handler.
    disconnect(lastFocusGone_);
    qApp->removeEventFilter(this);
}

// Null before the first layout and while buildLayout replaces the frame. In the narrow layout this
// may be the page around a pushed view; frontRoot gives the view inside.
QWidget* AdaptiveShell::frontView() const
{
    return switcher_ != nullptr ? switcher_->child() : nullptr;
}

void AdaptiveShell::rebindKeys()
{
    using Callback = std::function<void()>;
    // The table lists which actions take part in key handling; the keymap supplies the
    // combinations. It is rebuilt as a whole whenever the keymap changes, so nothing of an old
    // binding remains.
    std::vector<std::pair<AppAction, Callback>> table;
    for (const AppAction action :
         {AppAction::palette, AppAction::openParc, AppAction::newLocalTerminal, AppAction::closeSession,
          AppAction::lockVault, AppAction::toggleRail, AppAction::settings, AppAction::split, AppAction::files,
          AppAction::filesFullscreen, AppAction::nextSession, AppAction::prevSession, AppAction::zoomIn,
          AppAction::zoomOut, AppAction::zoomReset}) {
        table.emplace_back(action, [this, action] { runShellAction(this, container_, action); });
    }
    const bool apple = isApplePlatform();
    auto map = container_.read(keymapProvider).bindings(table, apple);
    // Primary with a digit goes to the session at that place.
    for (int n = 1; n <= 9; ++n) {
        // Digits 1 to 9 reach the first nine sessions. The character is found by counting on from
        // zero: U'0' + 3 is '3'.
        KeyCombo digit;
        digit.key = LogicalKey::printable(char32_t(U'0' + n));
        digit.primary = true;
        map.insert(digit.activator(apple), [this, n] { openSessionAt(container_, n); });
    }
    // The handler owns the map, and the pointer it returns leads into that map. It is valid only
    // until rebindKeys replaces the handler, which an action can cause while it runs.
    keyHandler_ = [map = std::move(map), apple](QKeyEvent* event) -> const Callback* {
        const auto combo = KeyCombo::fromEvent(*event);
        if (!combo) {
            return nullptr;
        }
        const KeyActivator keys = combo->activator(apple);
        auto* terminal = qobject_cast<TerminalView*>(QApplication::focusWidget());
        // Holds for Control with a letter, with or without Shift, and without Alt or Meta. Outside
        // a terminal, and for other combinations inside one, the table is simply looked up.
        const bool controlLetter = keys.control && !keys.alt && !keys.meta && keys.key >= 'a' && keys.key <= 'z';
        if (terminal == nullptr || !controlLetter) {
            return map.find(keys);
        }
        // In a terminal, Control with a letter is the shell's own key (^C, ^W, ^L, tmux's ^B…), even
        // where an action has it; the action takes Shift added, unless those keys are bound
        // themselves (by the table, or by the terminal: its copy and paste).
        if (!keys.shift) {
            // No match means that eventFilter lets the key go on to the terminal.
            return nullptr;
        }
        // The order of the next three steps settles conflicts. For an action bound to Control+K,
        // Control+K in a terminal goes to the shell. Control+Shift+K runs whatever the table has
        // for just that, else is left to the terminal if its hook takes it, and only then runs the
        // Control+K action.
        if (const Callback* bound = map.find(keys)) {
            return bound;
        }
        // The hook is asked with an event made up from the same key, modifiers and text, so the
        // real event is not altered by the question.
        QKeyEvent probe(QEvent::ShortcutOverride, event->key(), event->modifiers(), event->text());
        if (terminal->keyHook && terminal->keyHook(&probe)) {
            return nullptr;
        }
        KeyActivator unshifted = keys;
        unshifted.shift = false;
        return map.find(unshifted);
    };
}

bool AdaptiveShell::eventFilter(QObject* watched, QEvent* event)
{
    // As an application-wide filter this sees the events of the whole program, so those that are
    // not keys leave at once.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    QWidget* widget = widgetOf(watched);
    // The shell is one focus scope: its keys work wherever the focus is inside it, and nowhere
    // else (not under a cover, not in a dialog over it).
    // With the keyboard nowhere (the window itself gets the keys) the shell's keys work too.
    const bool nowhere = QApplication::focusWidget() == nullptr && widget == window() &&
                         QApplication::activeModalWidget() == nullptr;
    if (widget == nullptr || !isVisible() || (widget != this && !isAncestorOf(widget) && !nowhere)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const auto* callback = keyHandler_ ? keyHandler_(key) : nullptr;
    if (callback == nullptr) {
        return false;
    }
    key->accept();
    // Qt first sends ShortcutOverride and then KeyPress for the same stroke. Both are claimed, but
    // the action runs only on the second; otherwise one stroke would toggle the rail twice and
    // leave it as it was.
    if (event->type() == QEvent::KeyPress) {
        // Copied first: the action may rebuild the table.
        const auto run = *callback;
        run();
    }
    // An accepted override claims the keys of the table before any widget's own shortcut.
    return true;
}

void AdaptiveShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const WidthClass next = widthClassFor(width());
    // Building again discards the front view with its state, so it happens only when the width
    // crosses into another class, not on each step of a drag.
    if (next != widthClass_ || !built_) {
        widthClass_ = next;
        relayout();
    }
}

void AdaptiveShell::watchLinks()
{
    // Starts over for the whole list, so sessions that stayed are not watched twice and those that
    // ended are not watched at all.
    linkSubs_.clear();
    for (const TerminalSessionPtr& session : container_.read(sessionsProvider)) {
        // Starts from the present state, so a link that is already up does not count as newly
        // connected. The handler keeps it current: connecting to connected asks for the focus,
        // connected to connected does not.
        auto last = std::make_shared<LinkState>(session->link().value().state);
        const QString id = session->id();
        linkSubs_.push_back(session->link().subscribe([this, last, id](const LinkStatus& status) {
            const bool connected = status.state == LinkState::connected && *last != LinkState::connected;
            *last = status.state;
            // A session that connects in the background must not pull the keyboard away from the
            // one in use.
            if (connected && container_.read(navProvider).activeSessionId() == id) {
                focusTerminalSoon();
            }
        }));
    }
}

void AdaptiveShell::focusTerminalSoon()
{
    // After the views have followed the change that asked for it.
    QTimer::singleShot(0, this, [this] { focusTerminal(); });
}

// Gives the keyboard to the active session's terminal and tells whether it did. A terminal beneath
// another page is not visible, because applyInert hides the whole session area, so with the
// settings in front this returns false and placeFocus can go on looking.
bool AdaptiveShell::focusTerminal()
{
    if (!isVisible() || frame_ == nullptr) {
        return false;
    }
    const QWidget* focus = QApplication::focusWidget();
    // True if a visible widget outside the shell, such as a prompt over it, has the keyboard. The
    // window and other ancestors of the shell do not count, since the focus rests there when
    // nobody uses it.
    const bool held = focus != nullptr && focus->isVisible() && focus != this && !isAncestorOf(focus) &&
                      !focus->isAncestorOf(this);
    if (held) {
        return false;
    }
    const auto active = container_.read(navProvider).activeSessionId();
    if (!active) {
        return false;
    }
    for (TerminalView* view : findChildren<TerminalView*>()) {
        auto* pane = qobject_cast<TerminalPane*>(view->parentWidget());
        // Composition input types into its own field, not into the terminal.
        if (pane != nullptr && pane->session() && pane->session()->id() == *active && view->isVisible() &&
            view->testAttribute(Qt::WA_InputMethodEnabled)) {
            view->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

// Sorts a focus change into one of two kinds: the holder was taken away, which starts a rescue, or
// the user moved, which is remembered in lastFocus_. Focus that goes to the shell itself or out of
// it is not remembered, so the last real control stays known while a dialog is open.
void AdaptiveShell::followFocus(QWidget* old, QWidget* now)
{
    // While a teardown moves the keyboard from control to control, none of them is the user's.
    if (placing_ || rescuePending_) {
        return;
    }
    // Taken away rather than moved by the user: the holder was hidden or deleted, and Qt left the
    // keyboard nowhere or on the next control of the chain (often the rail's first button).
    const bool taken = now == nullptr || (old != nullptr && old != now && !old->isVisible());
    if (taken && isVisible() && (now == nullptr || now == this || isAncestorOf(now))) {
        placeFocusSoon();
        return;
    }
    if (now != nullptr && now != this && isAncestorOf(now) && now != lastFocus_) {
        lastFocus_ = now;
        // A control deleted while it holds the keyboard hands it to whatever Qt finds next.
        disconnect(lastFocusGone_);
        // The handler holds its own share of the flag and reads it before it touches the shell.
        lastFocusGone_ = connect(now, &QObject::destroyed, this, [this, alive = alive_] {
            if (*alive) {
                placeFocusSoon();
            }
        });
    }
}

// Called by Qt for Tab and Shift+Tab. Sorts the tab stops of the window into those before the
// terminal, those of the pane and those from the terminal on, then steps through them in the
// wanted order. Where a condition for this is not met, Qt's own order applies.
bool AdaptiveShell::focusNextPrevChild(bool next)
{
    // Panes are built after the sessions, so Qt's chain puts them after the terminal, where Tab
    // never comes: the pane's controls are taken out of the chain and put before the first
    // terminal of the session area.
    const NavState nav = container_.read(navProvider);
    QWidget* pane = nav.sftpOpen || nav.assistantOpen
                        ? shownPane(window(), nav.sftpOpen ? QStringLiteral("sftp-") : QStringLiteral("ai-pane"))
                        : nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (pane == nullptr || sessionArea_ == nullptr || focus == nullptr || !isAncestorOf(pane)) {
        return QWidget::focusNextPrevChild(next);
    }
    // Found by pointer, not by cast: the chain holds every widget of the window, web views too.
    const QList<TerminalView*> terminals = sessionArea_->findChildren<TerminalView*>();
    QWidget* root = window();
    std::vector<QWidget*> before;
    std::vector<QWidget*> panes;
    std::vector<QWidget*> after;
    bool terminalSeen = false;
    QWidget* w = root;
    for (int guard = 0; guard < 100000; ++guard) {
        w = w->nextInFocusChain();
        if (w == nullptr || w == root) {
            break;
        }
        // A widget with a focus proxy is left out, because it would only hand the focus on to
        // another widget of the chain.
        const bool tabStop = w->isVisible() && w->isEnabled() && w->focusProxy() == nullptr &&
                             (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        // The current holder stays in even if Tab would not stop on it: it is the point the step
        // is counted from.
        if (!tabStop && w != focus) {
            continue;
        }
        if (pane->isAncestorOf(w)) {
            panes.push_back(w);
            continue;
        }
        // Once true it stays true, so the first terminal itself goes into the last group and the
        // pane's controls come directly before it.
        terminalSeen = terminalSeen ||
                       std::any_of(terminals.begin(), terminals.end(), [w](const TerminalView* t) { return t == w; });
        (terminalSeen ? after : before).push_back(w);
    }
    if (!terminalSeen || panes.empty()) {
        return QWidget::focusNextPrevChild(next);
    }
    // If the chain runs rail button, terminal, header button, pane control 1, pane control 2, the
    // order becomes rail button, pane control 1, pane control 2, terminal, header button.
    std::vector<QWidget*> order = std::move(before);
    order.insert(order.end(), panes.begin(), panes.end());
    order.insert(order.end(), after.begin(), after.end());
    const auto at = std::find(order.begin(), order.end(), focus);
    if (at == order.end()) {
        return QWidget::focusNextPrevChild(next);
    }
    const auto index = std::distance(order.begin(), at);
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    for (std::ptrdiff_t step = 1; step < count; ++step) {
        // Wraps at both ends. With five entries, Tab from index 4 gives (4 + 1) % 5 = 0, and
        // Shift+Tab from index 0 gives (0 + 5 - 1) % 5 = 4; adding count - step keeps the sum from
        // going negative.
        QWidget* target = order[static_cast<size_t>((index + (next ? step : count - step)) % count)];
        if (target != focus && (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void AdaptiveShell::placeFocusSoon()
{
    // Until the timer fires, followFocus ignores changes, so the stops Qt makes on the way are not
    // taken for the user's choice.
    rescuePending_ = true;
    QTimer::singleShot(0, this, [this] { placeFocus(); });
}

void AdaptiveShell::placeFocus()
{
    // Cleared ahead of the early returns below; left set, it would make followFocus ignore the
    // focus from then on.
    rescuePending_ = false;
    if (!isVisible() || frame_ == nullptr || QApplication::activeWindow() != window() ||
        QApplication::activeModalWidget() != nullptr) {
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    // A prompt or dialog outside the shell holds it: leave it there.
    if (focus != nullptr && focus->isVisible() && focus != this && focus != window() && !isAncestorOf(focus)) {
        return;
    }
    const NavState nav = container_.read(navProvider);
    QWidget* pane = nav.sftpOpen || nav.assistantOpen
                        ? shownPane(window(), nav.sftpOpen ? QStringLiteral("sftp-") : QStringLiteral("ai-pane"))
                        : nullptr;
    // Where the page in front, a pane or a terminal put it on its own, it stays; the rail, the top
    // bar and a session's header buttons are only where Qt left it.
    if (focus != nullptr && focus->isVisible() && focus != this) {
        // With a session in front, the front layer is only an empty widget, so there is no page to
        // ask.
        QWidget* front = frontKind_ != int(FrontKind::session) ? frontRoot() : nullptr;
        if ((front != nullptr && front->isAncestorOf(focus)) || (pane != nullptr && pane->isAncestorOf(focus)) ||
            qobject_cast<TerminalView*>(focus) != nullptr) {
            return;
        }
    }
    // Candidates in order: the control used last, the first control of the page in front, the page
    // around it, an open pane, the active terminal, and the first control anywhere in the frame.
    // If none of them can take it, the shell holds the focus itself, so its keys go on working.
    QWidget* target = nullptr;
    if (lastFocus_ && lastFocus_->isVisible() && lastFocus_->isEnabled() && isAncestorOf(lastFocus_)) {
        target = lastFocus_;
    }
    if (target == nullptr && frontKind_ != int(FrontKind::session)) {
        target = firstControlIn(frontRoot());
        target = target != nullptr ? target : firstControlIn(frontView());
    }
    if (target == nullptr) {
        target = firstControlIn(pane);
    }
    if (target == nullptr && focusTerminal()) {
        return;
    }
    if (target == nullptr) {
        target = firstControlIn(frame_);
    }
    // Keeps followFocus from reacting to the shell's own setFocus.
    placing_ = true;
    (target != nullptr ? target : this)->setFocus(Qt::OtherFocusReason);
    placing_ = false;
    if (target != nullptr) {
        // Now done by hand, with no previous holder, so the change cannot look like a loss: the
        // target becomes lastFocus_ and its deletion is watched.
        followFocus(nullptr, target);
    }
}

// An empty name means the page in front; otherwise it is a name for shownPane. The search ends
// early when the user already has the focus inside the target, or something outside the shell
// holds it.
void AdaptiveShell::focusOpenedSoon(QString paneName)
{
    // The pane or page is built on a later turn (a sheet opens after the layout): look a few times.
    auto tries = std::make_shared<int>(0);
    // The function has to queue itself again, so it keeps only a weak pointer to itself; a strong
    // one would be a cycle that is never freed. The waiting timer holds the strong pointer and
    // keeps it alive between attempts.
    auto attempt = std::make_shared<std::function<void()>>();
    QPointer<AdaptiveShell> self(this);
    *attempt = [self, paneName, tries, weak = std::weak_ptr<std::function<void()>>(attempt)] {
        if (!self || !self->isVisible()) {
            return;
        }
        QWidget* root = paneName.isEmpty() ? self->frontRoot() : shownPane(self->window(), paneName);
        QWidget* focus = QApplication::focusWidget();
        const bool heldOutside = focus != nullptr && focus->isVisible() && focus != self && focus != self->window() &&
                                 !self->isAncestorOf(focus);
        if (heldOutside || (root != nullptr && focus != nullptr && root->isAncestorOf(focus))) {
            return;
        }
        if (QWidget* first = firstControlIn(root)) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Twenty attempts in all: the first on the next turn, then nineteen more at 25 ms, so the
        // search gives up after about half a second.
        if (++*tries < 20) {
            if (auto again = weak.lock()) {
                QTimer::singleShot(25, self.data(), [again] { (*again)(); });
            }
        } else if (QWidget* page = paneName.isEmpty() ? firstControlIn(self->frontView()) : nullptr) {
            // A view without controls of its own: the page around it (the back arrow).
            page->setFocus(Qt::OtherFocusReason);
        }
    };
    QTimer::singleShot(0, this, [attempt] { (*attempt)(); });
}

void AdaptiveShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again (the unlock cover gone): the session in front takes the keyboard back, else
    // the control that had it before, else the page's first control.
    focusTerminalSoon();
    placeFocusSoon();
    if (!decidersInstalled_) {
        if (QApplication::focusWidget() == nullptr || !isAncestorOf(QApplication::focusWidget())) {
            setFocus(Qt::OtherFocusReason);
        }
        // After the first frame, and only while still on screen: the prompts appear above the shell.
        QTimer::singleShot(0, this, [this] {
            // Tested again, because the shell may be shown more than once before the first timer
            // runs, and the deciders are to be installed a single time.
            if (decidersInstalled_ || !isVisible()) {
                return;
            }
            decidersInstalled_ = true;
            installHostKeyDecider(this, container_);
            installAgentSignDecider(this, container_);
        });
    }
}

void AdaptiveShell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Events before the first layout are ignored: there is nothing yet whose text would have to
    // change.
    if (event->type() == QEvent::LanguageChange && built_ && !languagePending_) {
        // Once every widget has had the event, and once for several in a row.
        languagePending_ = true;
        QTimer::singleShot(0, this, [this] {
            languagePending_ = false;
            relayout(true);
        });
    }
}

// The page in front without the phone's frame around it, so that the search for a first control
// finds the view's own controls before the back arrow.
QWidget* AdaptiveShell::frontRoot() const
{
    QWidget* front = frontView();
    if (auto* pushed = qobject_cast<PhonePushedPage*>(front); pushed != nullptr && pushed->view() != nullptr) {
        return pushed->view();
    }
    return front;
}

// Replaces the views and carries over what the user would miss. Focus and scroll positions must be
// read before buildLayout, while the old frame is still in place, and are put back one turn later,
// when the new views have been laid out.
void AdaptiveShell::relayout(bool sameWidth)
{
    // The control that has the keyboard, by its own name or its nearest named parent's.
    QString focusName;
    for (QWidget* w = QApplication::focusWidget(); w != nullptr && w != frame_ && isAncestorOf(w); w = w->parentWidget()) {
        // Names that begin with "qt_" are Qt's own, such as the viewport inside a scroll area;
        // many widgets share them, so they would not lead back to the right one.
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
            focusName = w->objectName();
            break;
        }
    }
    // Scroll positions only carry over to the same views (a new language, not a new width).
    std::vector<int> scrolled;
    if (QWidget* front = sameWidth ? frontView() : nullptr) {
        for (const QAbstractScrollArea* area : front->findChildren<QAbstractScrollArea*>()) {
            // A hidden area is entered as 0 and not left out, because positions are matched to the
            // new views by index.
            scrolled.push_back(area->isVisible() ? area->verticalScrollBar()->value() : 0);
        }
    }
    buildLayout();
    QPointer<AdaptiveShell> self(this);
    QTimer::singleShot(0, this, [self, focusName, scrolled] {
        if (!self || self->frame_ == nullptr) {
            return;
        }
        if (QWidget* front = self->frontView()) {
            const auto areas = front->findChildren<QAbstractScrollArea*>();
            // Stops at the shorter of the two lists, as the new view may have built more or fewer
            // scroll areas than the old one. After a change of width the list is empty and nothing
            // is scrolled.
            for (qsizetype i = 0; i < areas.size() && i < qsizetype(scrolled.size()); ++i) {
                areas[i]->verticalScrollBar()->setValue(scrolled[size_t(i)]);
            }
        }
        if (focusName.isEmpty()) {
            return;
        }
        for (QWidget* w : self->frame_->findChildren<QWidget*>(focusName)) {
            if (!w->isVisible()) {
                continue;
            }
            // The name may belong to a container around the control that had the focus. Then its
            // first control is used, and failing that its focus proxy. Only the first visible
            // widget of that name is tried.
            QWidget* target = (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus ? w : firstControlIn(w);
            if (target == nullptr && w->focusProxy() != nullptr) {
                target = w->focusProxy();
            }
            if (target != nullptr) {
                target->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
    });
}

void AdaptiveShell::buildLayout()
{
    built_ = true;
    // Matches no kind and no tab, so refreshFront or refreshPhone is sure to build a new view even
    // if the page in front is still the same.
    frontKind_ = -1;
    phoneKey_ = -1;
    // The session area outlives every layout: it is taken out before the old frame goes.
    if (sessionArea_ != nullptr) {
        sessionArea_->setParent(this);
        sessionArea_->hide();
    }
    if (frame_ != nullptr) {
        frame_->hide();
        // Deleted on a later turn, because a widget of the old frame may still be handling the
        // event that led here. The pointers to its parts are cleared at once, as other methods
        // test them for null before use.
        frame_->deleteLater();
        frame_ = nullptr;
        switcher_ = nullptr;
        mainArea_ = nullptr;
        railSlot_ = nullptr;
    }
    // A widget accepts a new layout only when it has none. Deleting the layout leaves the widgets
    // it managed alone.
    delete layout();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("shell-%1").arg(widthClass_ == WidthClass::wide     ? QStringLiteral("wide")
                                                         : widthClass_ == WidthClass::medium ? QStringLiteral("medium")
                                                                                              : QStringLiteral("narrow")));
    outer->addWidget(frame_);
    if (widthClass_ == WidthClass::narrow) {
        buildNarrow();
    } else {
        buildWide(widthClass_ == WidthClass::medium);
    }
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    frame_->show();
    focusTerminalSoon();
}

namespace {

// Keeps its two layers (the session area, the front view) over its whole rect.
class MainArea : public QWidget {
public:
    explicit MainArea(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("shell-main")); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Covers only changes of size. A layer added later gets its place from applyInert, which
        // sets the geometry itself. Child windows are left out, since their position is not
        // relative to this widget.
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && !w->isWindow()) {
                w->setGeometry(rect());
            }
        }
    }
};

void addBanners(providers::ProviderContainer& container, QVBoxLayout* column, QWidget* parent)
{
    column->addWidget(new UpdateBanner(container, parent));
    column->addWidget(new SecondFactorBanner(container, parent));
    column->addWidget(new PasswordChangeBanner(container, parent));
}

} // namespace

void AdaptiveShell::buildWide(bool medium)
{
    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    railSlot_ = new QWidget(frame_);
    railSlot_->setObjectName(QStringLiteral("shell-rail-slot"));
    auto* railLayout = new QVBoxLayout(railSlot_);
    railLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(railSlot_);
    refreshRail();

    auto* workspace = new QWidget(frame_);
    workspace->setObjectName(QStringLiteral("shell-workspace"));
    auto* column = new QVBoxLayout(workspace);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new WorkspaceTopBar(container_, new CommandField(container_, true), {}, workspace));
    addBanners(container_, column, workspace);
    mainArea_ = new MainArea(workspace);
    column->addWidget(mainArea_, 1);
    row->addWidget(workspace, 1);

    const WidthClass area = medium ? WidthClass::medium : WidthClass::wide;
    // Created by whichever layout comes first and moved by later ones, so terminals survive a
    // change of width. setParent hides a widget; applyInert shows it again if a session is in
    // front.
    if (sessionArea_ == nullptr) {
        sessionArea_ = new SessionWorkspace(container_, area, mainArea_);
        sessionArea_->setObjectName(QStringLiteral("session-area"));
    } else {
        sessionArea_->setParent(mainArea_);
        sessionArea_->setWidthClass(area);
    }
    switcher_ = new QmViewSwitcher(mainArea_);
    switcher_->setSlide(false);
    switcher_->setObjectName(QStringLiteral("shell-front"));
    // Comes last, since it needs the switcher and, through applyInert, the session area as well.
    refreshFront();
}

void AdaptiveShell::buildNarrow()
{
    auto* column = new QVBoxLayout(frame_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The banners share one named widget so that refreshPhone can hide them together, whatever
    // each banner shows at the time.
    auto* banners = new QWidget(frame_);
    banners->setObjectName(QStringLiteral("shell-banners"));
    auto* bannerColumn = new QVBoxLayout(banners);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    addBanners(container_, bannerColumn, banners);
    column->addWidget(banners);
    mainArea_ = new MainArea(frame_);
    column->addWidget(mainArea_, 1);
    auto* phoneNav = new PhoneNav(container_, frame_);
    phoneNav->setObjectName(QStringLiteral("phone-nav"));
    column->addWidget(phoneNav);
    if (sessionArea_ == nullptr) {
        sessionArea_ = new SessionWorkspace(container_, WidthClass::narrow, mainArea_);
        sessionArea_->setObjectName(QStringLiteral("session-area"));
    } else {
        sessionArea_->setParent(mainArea_);
        sessionArea_->setWidthClass(WidthClass::narrow);
    }
    switcher_ = new QmViewSwitcher(mainArea_);
    switcher_->setSlide(true);
    switcher_->setObjectName(QStringLiteral("shell-front"));
    refreshPhone();
}

void AdaptiveShell::refreshRail()
{
    if (railSlot_ == nullptr) {
        return;
    }
    const ShellViews views = container_.read(shellViewsProvider);
    // Without a factory the slot is hidden, so that it takes no width from the workspace.
    if (!views.rail) {
        railSlot_->hide();
        return;
    }
    const bool medium = widthClass_ == WidthClass::medium;
    railCollapsed_ = container_.read(navProvider).railCollapsed;
    if (rail_) {
        rail_->hide();
        rail_->deleteLater();
    }
    // At medium width the rail is collapsed whatever the navigation state says and has no toggle;
    // at wide width it follows the state and has one.
    rail_ = views.rail(container_, medium || railCollapsed_, !medium, railSlot_);
    railSlot_->layout()->addWidget(rail_);
    railSlot_->show();
}

void AdaptiveShell::refreshFront()
{
    if (switcher_ == nullptr) {
        return;
    }
    const FrontKind kind = frontKindOf(container_.read(navProvider).target);
    // The view is replaced only when the kind changes. Going from one session to another keeps the
    // empty front widget, and the session area deals with the rest.
    if (int(kind) != frontKind_) {
        frontKind_ = int(kind);
        QWidget* view = nullptr;
        if (kind == FrontKind::session) {
            // Nothing in front: the session area shows through.
            view = new QWidget(switcher_);
            view->setObjectName(QStringLiteral("session"));
        } else {
            const ShellViews views = container_.read(shellViewsProvider);
            const ShellViews::Factory factory = factoryFor(views, kind);
            view = factory ? factory(container_, widthClass_, switcher_) : emptyPage(frontKey(kind), switcher_);
            view->setAutoFillBackground(true);
            view->setBackgroundRole(QPalette::Window);
        }
        switcher_->setChild(view);
        if (kind != FrontKind::session) {
            focusOpenedSoon(QString());
        }
    }
    applyInert();
}

// Runs on each navigation change in the narrow layout, so it always updates the bars but builds a
// page only when the key says that another one is due.
void AdaptiveShell::refreshPhone()
{
    if (switcher_ == nullptr) {
        return;
    }
    const NavState nav = container_.read(navProvider);
    // The editor, the databases and the browser have no tab of their own: opened from the palette
    // or a menu they are pushed over the sessions tab, as a session is, and the back arrow returns.
    const FrontKind kind = frontKindOf(nav.target);
    const bool pushed = nav.phoneTab == PhoneTab::sessions && nav.phoneSessionOpen &&
                        (kind == FrontKind::editor || kind == FrontKind::data || kind == FrontKind::browser);
    // True for a pushed view as well as for an open session: both use the full height, so the
    // banners and the tab bar are hidden.
    const bool inSession =
        pushed || (nav.phoneTab == PhoneTab::sessions && nav.phoneSessionOpen && nav.activeSessionId());
    for (QWidget* bar : {frame_->findChild<QWidget*>(QStringLiteral("shell-banners")),
                         frame_->findChild<QWidget*>(QStringLiteral("phone-nav"))}) {
        if (bar != nullptr) {
            bar->setVisible(!inSession);
        }
    }
    // One number says which page is shown. Pushed views start at 100 to stay apart from the tabs:
    // the editor is 101, the databases 103, the browser 106. Opening a session within the sessions
    // tab leaves the number as it is, so that page is kept.
    const int key = pushed ? 100 + int(kind) : int(nav.phoneTab);
    if (key != phoneKey_) {
        phoneKey_ = key;
        const ShellViews views = container_.read(shellViewsProvider);
        QWidget* page = nullptr;
        if (pushed) {
            const AppLocalizations& l10n = kitL10n(this);
            const QString title = kind == FrontKind::editor ? l10n.navEditor()
                                  : kind == FrontKind::data ? l10n.navData()
                                                            : l10n.navBrowser();
            auto* pushedPage = new PhonePushedPage(container_, title, switcher_);
            pushedPage->setObjectName(QStringLiteral("phone-") + QLatin1String(frontKey(kind)));
            const ShellViews::Factory factory = factoryFor(views, kind);
            pushedPage->setView(factory ? factory(container_, WidthClass::narrow, pushedPage)
                                        : emptyPage(frontKey(kind), pushedPage));
            page = pushedPage;
        } else {
            switch (nav.phoneTab) {
        case PhoneTab::sessions:
            if (views.phoneSessions) {
                page = views.phoneSessions(container_, WidthClass::narrow, switcher_);
            } else {
                // Without the phone pages the session area itself is the sessions page.
                page = new QWidget(switcher_);
                page->setObjectName(QStringLiteral("session"));
            }
            break;
        case PhoneTab::parc:
            page = views.parc ? views.parc(container_, WidthClass::narrow, switcher_) : emptyPage("parc", switcher_);
            break;
        case PhoneTab::vault:
            page = views.vault ? views.vault(container_, WidthClass::narrow, switcher_) : emptyPage("vault", switcher_);
            break;
        case PhoneTab::settings:
            page = views.settings ? views.settings(container_, WidthClass::narrow, switcher_)
                                  : emptyPage("settings", switcher_);
            break;
        }
        }
        if (page->objectName() != QLatin1String("session")) {
            page->setAutoFillBackground(true);
            page->setBackgroundRole(QPalette::Window);
        }
        switcher_->setChild(page);
        // The object name decides whether the session area shows through. Any other page gets -2,
        // which is no kind of front view, so applyInert hides the session area, and it also
        // differs from the -1 of a layout not yet filled.
        frontKind_ = page->objectName() == QLatin1String("session") ? int(FrontKind::session) : -2;
        // A session's page gives the keyboard to its terminal; any other page to its first control.
        if (frontKind_ != int(FrontKind::session) && !(inSession && !pushed)) {
            focusOpenedSoon(QString());
        }
    }
    applyInert();
}

void AdaptiveShell::applyInert()
{
    if (sessionArea_ == nullptr || switcher_ == nullptr) {
        return;
    }
    const bool sessionsInFront = frontKind_ == int(FrontKind::session);
    // Hidden, the session area keeps every view and terminal but takes no focus, no pointer input
    // and draws no frames; the front layer lets the pointer through only while nothing is in front.
    if (sessionsInFront) {
        // The geometry is set here because MainArea places its children only when it is resized,
        // and the area may have just been moved into it.
        sessionArea_->setGeometry(mainArea_->rect());
        sessionArea_->show();
        sessionArea_->lower();
    } else {
        // Hiding a widget that holds the focus makes Qt pass it along the chain. Parking it on the
        // shell first avoids that, and followFocus takes no notice since the old holder is still
        // visible.
        if (sessionArea_->isAncestorOf(QApplication::focusWidget())) {
            setFocus(Qt::OtherFocusReason);
        }
        sessionArea_->hide();
    }
    switcher_->setGeometry(mainArea_->rect());
    switcher_->setAttribute(Qt::WA_TransparentForMouseEvents, sessionsInFront);
    // Raised after the session area was lowered, so the front layer is on top in both cases,
    // whatever order the two were added in.
    switcher_->raise();
    switcher_->show();
}

} // namespace qm
