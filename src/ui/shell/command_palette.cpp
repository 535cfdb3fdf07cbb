/*
 * Gathers what the user can reach or do, ranks it against a typed query and runs the chosen row. A
 * query change takes a fresh snapshot of hosts, sessions and snippets, scores small candidates in
 * one band per kind, and turns the best into rows with texts and actions. The palette widget keeps
 * the rows and the selection, a single child paints them and reads both from it, and the
 * surrounding route sizes itself to the result. Running a row closes the palette first and then
 * starts the action detached, so an action must own what it needs.
 */
#include "ui/shell/command_palette.h"

#include "ui/kit/qm_accessible.h"
#include "ui/kit/settled.h"

#include "ui/screens/editor/editor_entry_points.h"
#include "ui/screens/editor/editor_local_state.h"
#include "ui/screens/editor/editor_providers.h"

#include "l10n/generated/app_localizations.h"
#include "core/contracts/terminal_model.h"
#include "ui/state/nav_state.h"
#include "ui/state/providers.h"
#include "ui/state/settings_controller.h"
#include "ui/screens/parc/groups_screens.h"
#include "ui/screens/common/session_actions.h"
#include "ui/kit/app_themes.h"
#include "ui/kit/open_url.h"
#include "ui/screens/browser/browser_actions.h"
#include "ui/screens/data/db_connection_editor.h"
#include "web/web_address.h"

#include <algorithm>

namespace qm {

namespace {

// A row before it is drawn: only the 40 kept rows get their texts and actions.
struct Candidate {
    // A base per kind plus the match score: 7000 sessions, 6500 text hits, 6000 other devices,
    // 5000 hosts, 3000 snippets, 2000 themes, 1000 actions. The bands are plain sums and not hard
    // walls, so a large enough match score can lift a row past the next band.
    int score = 0;
    PaletteKind kind = PaletteKind::action;
    int index = 0;   // into the source's list
    int ordinal = 0; // text hits: the hit within its session
    bool enabled = true;
};

// The label is a pointer to a member function, so the table holds no text; the words come from the
// localizations at hand when a row is scored or filled in.
struct ActionRow {
    PaletteShellAction action;
    QString (AppLocalizations::*label)() const;
};

// The position in this list is the candidate's index and the tie-break between equally scored
// actions. Candidates refer to the same vector when their texts are filled in, so it must not
// change between scoring and that step.
std::vector<ActionRow> offeredActions(const PaletteSources& sources)
{
    std::vector<ActionRow> rows;
    if (sources.localTerminalSupported) {
        rows.push_back({PaletteShellAction::localTerminal, &AppLocalizations::actionLocalTerminal});
    }
    rows.push_back({PaletteShellAction::lockVault, &AppLocalizations::actionLockVault});
    rows.push_back({PaletteShellAction::openParc, &AppLocalizations::commandOpenParc});
    rows.push_back({PaletteShellAction::browser, &AppLocalizations::commandBrowser});
    // Without the rail (the phone layout) the databases are reached from here only.
    rows.push_back({PaletteShellAction::data, &AppLocalizations::commandOpenData});
    rows.push_back({PaletteShellAction::sessionFiles, &AppLocalizations::commandSessionFiles});
    if (sources.localEditorSupported) {
        rows.push_back({PaletteShellAction::localFolderInEditor, &AppLocalizations::commandOpenLocalFolderInEditor});
    }
    rows.push_back({PaletteShellAction::newGroup, &AppLocalizations::actionNewGroup});
    rows.push_back({PaletteShellAction::manageGroups, &AppLocalizations::actionManageGroups});
    rows.push_back({PaletteShellAction::openSettings, &AppLocalizations::commandOpenSettings});
    return rows;
}

QStringList themeIds()
{
    // The system entry comes first and is added here by hand: with themes a and b the list is
    // system, a, b, and a candidate's index points into it.
    QStringList ids{QStringLiteral("system")};
    for (const QmColors& colors : appThemes()) {
        ids.append(colors.id);
    }
    return ids;
}

const IdentityItem* identityOf(const PaletteSources& sources, const HostItem& host)
{
    // Null means that the host names no identity or names one that is not in the snapshot. The
    // result points into an object the sources hold, so use it while they exist.
    if (!host.identityId) {
        return nullptr;
    }
    for (const auto& identity : sources.identities) {
        if (identity->id == *host.identityId) {
            return identity.get();
        }
    }
    return nullptr;
}

// s in `first`, else in `second` (built only when needed); none when neither matches.
template <typename Fallback>
std::optional<int> scoreIn(const QString& q, const QString& first, Fallback second)
{
    // A match in the first text wins outright, even if the second would score higher. That spares
    // building the longer text, at the price that the two scores are not compared.
    if (auto s = fuzzyScore(q, first)) {
        return s;
    }
    return fuzzyScore(q, second());
}

QString endpointText(const DirectEndpoint& endpoint)
{
    QString text = endpoint.user + u'@' + endpoint.host;
    // 22 is the standard SSH port and is left out: port 22 gives user@host, port 2222 gives
    // user@host:2222.
    if (endpoint.port != 22) {
        text += u':' + QString::number(endpoint.port);
    }
    return text;
}

} // namespace

std::vector<PaletteCommand> paletteCommands(const AppLocalizations& l10n, const PaletteSources& sources,
                                            const QString& query, std::shared_ptr<const PaletteActions> actions)
{
    // Blanks around the query do not count, so a query of spaces is treated as empty and gives the
    // starting list: hosts, sessions to resume and open sessions, without snippets, themes or
    // actions.
    const QString q = query.trimmed();
    const bool empty = q.isEmpty();
    std::vector<PaletteCommand> direct;
    std::vector<Candidate> candidates;

    if (auto endpoint = parseDirectEndpoint(q)) {
        const QString text = endpointText(*endpoint);
        DirectEndpoint target = *endpoint;
        // Rows in this list skip the ranking and stand first, an endpoint before a web address;
        // their scores of 100000 and 90000 match that place.
        direct.push_back({PaletteKind::direct, l10n.commandDirect(text), text,
                          [actions, target]() { return actions->openDirect(target); }, 100000, true});
    }
    if (looksLikeWebAddress(q)) {
        const QString address = normalizeUrlInput(q);
        direct.push_back({PaletteKind::web, l10n.commandOpenInBrowser(address), l10n.commandBrowser(),
                          [actions, address]() { return actions->openBrowser(address); }, 90000, true});
    }

    // Filled as a side effect of building the second search text. An entry stays empty when the
    // query was empty or matched the label, and the row code below then computes the endpoint for
    // the kept hosts alone.
    std::vector<QString> hostEndpoints(sources.hosts.size());
    for (size_t i = 0; i < sources.hosts.size(); ++i) {
        const HostItem& host = *sources.hosts[i];
        std::optional<int> s = 1;
        if (!empty) {
            s = scoreIn(q, host.label, [&] {
                hostEndpoints[i] = endpointOf(host, identityOf(sources, host));
                return host.label + u' ' + hostEndpoints[i] + u' ' + host.tags.join(u' ');
            });
        }
        if (s) {
            // A host connected to before beats an otherwise equal one by a single point: with an
            // empty query 5002 against 5001.
            candidates.push_back({5000 + *s + (host.lastConnectedAt ? 1 : 0), PaletteKind::host, static_cast<int>(i)});
        }
    }

    for (size_t i = 0; i < sources.otherDevices.size(); ++i) {
        const OtherDeviceSession& entry = sources.otherDevices[i];
        if (!entry.host || entry.item.persistence == SessionPersistence::none) {
            continue;
        }
        std::optional<int> s = 1;
        if (!empty) {
            s = scoreIn(q, l10n.commandResumeFrom(entry.item.title, entry.item.deviceName),
                        [&] { return entry.item.title + u' ' + entry.endpoint; });
        }
        if (s) {
            // A stale entry loses 1500, enough to drop below the hosts when nothing is typed: it
            // gets 6001 - 1500 = 4501, while hosts start at 5001.
            candidates.push_back({6000 + *s - (entry.stale ? 1500 : 0), PaletteKind::handoff, static_cast<int>(i)});
        }
    }

    TerminalSessionPtr current;
    for (size_t i = 0; i < sources.sessions.size(); ++i) {
        const TerminalSessionPtr& session = sources.sessions[i];
        if (session->link().value().state == LinkState::closed) {
            continue;
        }
        const bool isCurrent = sources.activeSessionId && session->id() == *sources.activeSessionId;
        // Set before the scoring, so the active session stays the target for snippets even when
        // the query does not match its title. A closed one was skipped above, which leaves the
        // pointer null.
        if (isCurrent) {
            current = session;
        }
        std::optional<int> s = 2;
        if (!empty) {
            const QString title = session->title();
            s = scoreIn(q, title, [&] { return title + u' ' + session->endpoint(); });
        }
        if (s) {
            // The active session ranks just behind the others, 7002 against 7003 for an empty
            // query, so that Enter without typing leads to another session if one is open.
            candidates.push_back({7000 + *s + (isCurrent ? 0 : 1), PaletteKind::session, static_cast<int>(i)});
        }
    }

    // Hits are kept per session so that the rows can name them after the cut.
    std::vector<QList<TerminalMatch>> hits(sources.sessions.size());
    if (q.size() >= 2) {
        for (size_t i = 0; i < sources.sessions.size(); ++i) {
            const TerminalSessionPtr& session = sources.sessions[i];
            if (session->link().value().state == LinkState::closed) {
                continue;
            }
            hits[i] = searchTerminalText(session->terminal(), q);
            for (const TerminalMatch& hit : hits[i]) {
                // Earlier hits rank higher, one point each: ordinal 0 gets 6500, ordinal 3 gets
                // 6497. The ordinal is also used as the position in hits[i] below, so the two have
                // to agree.
                candidates.push_back({6500 - hit.ordinal, PaletteKind::text, static_cast<int>(i), hit.ordinal});
            }
        }
    }

    std::vector<ActionRow> shellActions;
    QStringList themes;
    if (!empty) {
        // Only a connected session takes the typed script; any other would drop it.
        const bool canRun = current && current->link().value().state == LinkState::connected;
        for (size_t i = 0; i < sources.snippets.size(); ++i) {
            const SnippetItem& snippet = *sources.snippets[i];
            if (auto s = fuzzyScore(q, snippet.label + u' ' + snippet.script)) {
                // The row is still offered when the script cannot run; it is then drawn faded and
                // runRow() refuses it.
                candidates.push_back({3000 + *s, PaletteKind::snippet, static_cast<int>(i), 0, canRun});
            }
        }
        themes = themeIds();
        for (int i = 0; i < themes.size(); ++i) {
            if (auto s = fuzzyScore(q, l10n.settingsTheme() + u' ' + themeLabel(l10n, themes[i]))) {
                candidates.push_back({2000 + *s, PaletteKind::theme, i});
            }
        }
        shellActions = offeredActions(sources);
        for (size_t i = 0; i < shellActions.size(); ++i) {
            if (auto s = fuzzyScore(q, (l10n.*shellActions[i].label)())) {
                candidates.push_back({1000 + *s, PaletteKind::action, static_cast<int>(i)});
            }
        }
    }

    // The direct rows take their share of the limit first: of 40 rows, one direct row leaves at
    // most 39 for candidates. There are never more than two direct rows, so the subtraction does
    // not wrap below zero.
    const size_t keep = std::min(candidates.size(), static_cast<size_t>(kPaletteMaxRows) - direct.size());
    // Putting the front in order is enough, as the rest is dropped. partial_sort is not stable, so
    // the comparator settles ties itself down to the ordinal; otherwise equal rows could change
    // places between identical queries.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.score != b.score) {
                              return a.score > b.score;
                          }
                          // Equal scores keep the order in which the sources produced them.
                          if (a.kind != b.kind) {
                              return a.kind < b.kind;
                          }
                          return a.index != b.index ? a.index < b.index : a.ordinal < b.ordinal;
                      });

    std::vector<PaletteCommand> rows = std::move(direct);
    // Candidate indexes are resolved here against the same lists they were made from. Actions
    // capture ids, copies or the session pointer and no references into the sources, since
    // recompute() drops its snapshot right after this returns while a row may run much later.
    for (size_t c = 0; c < keep; ++c) {
        const Candidate& candidate = candidates[c];
        const auto i = static_cast<size_t>(candidate.index);
        PaletteCommand row;
        row.kind = candidate.kind;
        row.score = candidate.score;
        row.enabled = candidate.enabled;
        switch (candidate.kind) {
        case PaletteKind::host: {
            const HostItem& host = *sources.hosts[i];
            row.title = host.label;
            row.subtitle = hostEndpoints[i].isEmpty() ? endpointOf(host, identityOf(sources, host)) : hostEndpoints[i];
            row.action = [actions, id = host.id]() { return actions->openHost(id); };
            break;
        }
        case PaletteKind::handoff: {
            const OtherDeviceSession& entry = sources.otherDevices[i];
            row.title = l10n.commandResumeFrom(entry.item.title, entry.item.deviceName);
            row.subtitle = entry.endpoint;
            row.action = [actions, entry]() { return actions->resume(entry); };
            break;
        }
        case PaletteKind::session: {
            const TerminalSessionPtr& session = sources.sessions[i];
            row.title = session->title();
            row.subtitle = l10n.commandOpenSession() + QStringLiteral(" · ") + session->endpoint();
            row.action = [actions, id = session->id()]() { return actions->openSession(id); };
            break;
        }
        case PaletteKind::text: {
            const TerminalSessionPtr& session = sources.sessions[i];
            const TerminalMatch& hit = hits[i][candidate.ordinal];
            row.title = hit.lineText;
            row.subtitle = l10n.commandInSession(session->title());
            TerminalJump jump{session->id(), hit.line, hit.startColumn, hit.endColumn};
            row.action = [actions, jump]() { return actions->jump(jump); };
            break;
        }
        case PaletteKind::snippet: {
            const SnippetItem& snippet = *sources.snippets[i];
            row.title = snippet.label;
            // The active session may be open but not yet connected; the subtitle then still names
            // it while the row is disabled.
            row.subtitle = current ? l10n.commandRunSnippet() + QStringLiteral(": ") + current->title()
                                   : l10n.installKeyNeedsSession();
            row.action = [actions, current, id = snippet.id]() { return actions->runSnippet(current, id); };
            break;
        }
        case PaletteKind::theme: {
            const QString id = themes[candidate.index];
            row.title = l10n.commandSwitchTheme(themeLabel(l10n, id));
            row.subtitle = l10n.settingsAppearance();
            row.action = [actions, id]() { return actions->setTheme(id); };
            break;
        }
        case PaletteKind::action: {
            const ActionRow& action = shellActions[i];
            row.title = (l10n.*action.label)();
            row.subtitle = l10n.commandGroupActions();
            row.action = [actions, which = action.action]() { return actions->shell(which); };
            break;
        }
        case PaletteKind::direct:
        case PaletteKind::web: break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace qm

namespace qm {

PaletteSources paletteSources(providers::ProviderContainer& ref)
{
    // Copies the present state once and subscribes to nothing, so the palette sees later changes
    // on its next recompute. A null vault or session manager leaves its fields at their defaults,
    // and the remaining sources still produce rows.
    PaletteSources sources;
    if (const auto vault = ref.read(vaultProvider)) {
        sources.hosts = vault->allOf<HostItem>();
        sources.identities = vault->allOf<IdentityItem>();
        sources.snippets = vault->allOf<SnippetItem>();
    }
    if (const auto manager = ref.read(sessionManagerProvider)) {
        sources.sessions = manager->sessions().value();
        sources.localTerminalSupported = manager->localTerminalSupported();
    }
    sources.activeSessionId = ref.read(navProvider).activeSessionId();
    sources.otherDevices = otherDeviceSessions(handoffSources(ref));
    sources.localEditorSupported = ref.read(localEditorSupportedProvider) && ref.read(localEditorBrowserProvider);
    return sources;
}

namespace {

// Awaits the actions that are coroutines, so that their failures reach the caller's task, and
// performs the others directly. The guarded pointer is a parameter kept in this coroutine's frame;
// ref is a reference, so the container has to outlive the action.
QCoro::Task<> runShellAction(QPointer<QWidget> context, providers::ProviderContainer& ref, PaletteShellAction action)
{
    switch (action) {
    case PaletteShellAction::localTerminal: co_await openLocalTerminal(context, ref); break;
    case PaletteShellAction::lockVault: co_await lockVaultByUser(ref); break;
    case PaletteShellAction::openParc: ref.notifier(navProvider).openParc(); break;
    case PaletteShellAction::browser: co_await openBrowserPage(ref, std::nullopt); break;
    case PaletteShellAction::data: openDataManager(context, ref); break;
    case PaletteShellAction::sessionFiles: ref.notifier(navProvider).toggleSftp(); break;
    case PaletteShellAction::localFolderInEditor: co_await openLocalFolderInEditor(context, ref); break;
    case PaletteShellAction::newGroup: co_await showGroupEditor(context, ref); break;
    case PaletteShellAction::manageGroups: co_await showGroupsManager(context, ref); break;
    case PaletteShellAction::openSettings: ref.notifier(navProvider).openSettings(); break;
    }
}

} // namespace

std::shared_ptr<const PaletteActions> paletteActions(QWidget* context, providers::ProviderContainer& ref)
{
    auto actions = std::make_shared<PaletteActions>();
    // Actions run after the palette is closed and possibly after the widget that opened it is
    // deleted, so that widget is held by a guarded pointer. The container is held as a plain
    // pointer and must outlive the returned object.
    QPointer<QWidget> view(context);
    providers::ProviderContainer* container = &ref;
    actions->openDirect = [container](DirectEndpoint endpoint) -> QCoro::Task<> {
        const auto manager = container->read(sessionManagerProvider);
        const TerminalSessionPtr session =
            co_await manager->openDirect(endpoint.host, endpoint.port, endpoint.user, std::nullopt);
        if (session) {
            container->notifier(navProvider).openSession(session->id());
        }
    };
    actions->openBrowser = [container](std::optional<QString> url) { return openBrowserPage(*container, std::move(url)); };
    actions->openHost = [view, container](QString hostId) -> QCoro::Task<> {
        co_await focusOrOpenHostSession(view, *container, hostId);
    };
    actions->resume = [view, container](OtherDeviceSession entry) -> QCoro::Task<> {
        co_await resumeLiveSession(view, *container, std::move(entry));
    };
    actions->openSession = [container](QString sessionId) -> QCoro::Task<> {
        container->notifier(navProvider).openSession(sessionId);
        co_return;
    };
    actions->jump = [container](TerminalJump jump) -> QCoro::Task<> {
        // The jump is stored before the session is opened, so it is already there when navigation
        // brings that session up.
        container->notifier(terminalJumpProvider).set(jump);
        container->notifier(navProvider).openSession(jump.sessionId);
        co_return;
    };
    actions->runSnippet = [](TerminalSessionPtr session, QString snippetId) -> QCoro::Task<> {
        if (session) {
            co_await session->runSnippet(snippetId);
        }
    };
    actions->setTheme = [container](QString themeId) -> QCoro::Task<> {
        co_await container->notifier(settingsProvider).setTheme(themeId);
    };
    actions->shell = [view, container](PaletteShellAction action) -> QCoro::Task<> {
        co_await runShellAction(view, *container, action);
    };
    return actions;
}

} // namespace qm

#include "ui/kit/qm.h"
#include "ui/kit/qm_icon_view.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {

namespace {

QmIcon kindIcon(PaletteKind kind)
{
    static const QmIcon server = QmIcon::stroked(QStringLiteral("M4 4h16v6H4zM4 14h16v6H4zM8 7h.01M8 17h.01"));
    static const QmIcon devices = QmIcon::stroked(QStringLiteral("M3 5h13v9H3zM1 18h17M18 9h5v11h-5z"));
    static const QmIcon textHit = QmIcon::stroked(QStringLiteral("M4 6h10M4 10h7M4 14h5M15 15a3 3 0 1 0 0.01 0M17 17l4 4"));
    static const QmIcon code = QmIcon::stroked(QStringLiteral("M8 6l-6 6 6 6M16 6l6 6-6 6"));
    static const QmIcon palette = QmIcon::stroked(
        QStringLiteral("M12 3a9 9 0 1 0 0 18c1 0 2-1 1.5-2.5S14 16 16 16h2a3 3 0 0 0 3-3 9 9 0 0 0-9-10ZM7.5 11h.01M10 7h.01M15 7h.01"));
    static const QmIcon command = QmIcon::stroked(
        QStringLiteral("M9 9V6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3Z"));
    static const QmIcon globe = QmIcon::stroked(
        QStringLiteral("M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18ZM3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"));
    switch (kind) {
    case PaletteKind::direct: return QmIcons::bolt();
    case PaletteKind::host: return server;
    case PaletteKind::handoff: return devices;
    case PaletteKind::session: return QmIcons::prompt();
    case PaletteKind::text: return textHit;
    case PaletteKind::snippet: return code;
    case PaletteKind::theme: return palette;
    case PaletteKind::action: return command;
    case PaletteKind::web: return globe;
    }
    return command;
}

QmIcon searchIcon()
{
    static const QmIcon icon = QmIcon::stroked(QStringLiteral("M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14ZM21 21l-5-5"));
    return icon;
}

// The rows' scroll area: asks for the rows it holds, up to the most shown; the route gives it what
// fits and it scrolls the rest.
class PaletteScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Height in pixels of the rows to show, set by CommandPalette::recompute(). Changing this
    // field tells no layout by itself, so updateGeometry() has to follow.
    int wanted = 0;
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), wanted}; }
    // The scroll area's own floor (room for two scroll bars) would pad a short list with blank.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), qm(this).colors.line); }
};

bool monoSubtitle(PaletteKind kind)
{
    return kind == PaletteKind::host || kind == PaletteKind::direct || kind == PaletteKind::handoff
        || kind == PaletteKind::session;
}

// Runs a row's action after the palette has closed; a failure becomes a toast while the view
// that opened the palette is still shown.
QCoro::Task<> runDetached(QPointer<QWidget> context, std::function<QCoro::Task<>()> action)
{
    // The action stays in this coroutine's frame until the end. The lambdas behind it are mostly
    // coroutines that read their captures from closures stored in the shared actions object, which
    // the row's function keeps alive; dropping that function at the first suspension could free
    // what they still use.
    QCoro::Task<> running = action();
    auto settling = settle([context] { return stillShown(context); }, std::move(running), [] {},
                           [context](const Failure& failure) { QmToasts::show(context, errorTextOf(failure.error())); });
    co_await settling;
}

} // namespace

// The rows, drawn in one widget: 40 rows at most, each of one fixed height. Assistive technology
// reads them as a list whose selected item is what Enter runs.
class PaletteRows : public QWidget, public QmAccessibleItemSource {
public:
    explicit PaletteRows(CommandPalette* palette) : QWidget(palette), palette_(palette)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        installAccessibleItemsFactory();
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    int accessibleItemCount() const override { return static_cast<int>(palette_->rows().size()); }
    QmAccessibleItem accessibleItem(int index) const override
    {
        QmAccessibleItem item;
        // Assistive technology may ask with an index from before the last recompute, so a number
        // out of range gets an empty item.
        if (index < 0 || index >= accessibleItemCount()) {
            return item;
        }
        const PaletteCommand& row = palette_->rows()[static_cast<size_t>(index)];
        item.name = row.title;
        item.description = row.subtitle;
        item.rect = QRect(0, index * rowHeight(), width(), rowHeight());
        item.selectable = true;
        item.selected = index == palette_->selectedIndex();
        // Real keyboard focus stays in the query field, so the selected row is reported as focused
        // in its place.
        item.focused = item.selected;
        item.pressable = row.enabled;
        return item;
    }
    void pressAccessibleItem(int index) override { palette_->runRow(index); }

    // The extra four pixels are the gap around the painted box: 36 + 4 = 40 normally, 52 + 4 = 56
    // for touch. Painting, hit testing, scrolling and the accessible rectangles all rely on this
    // one value.
    int rowHeight() const { return (qm(this).touch() ? 52 : 36) + 4; }
    void refresh()
    {
        setFixedHeight(rowHeight() * static_cast<int>(palette_->rows().size()));
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const Qm t = qm(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int h = rowHeight();
        const auto& rows = palette_->rows();
        // Draws just the rows touched by the area to repaint. With rows of 40, an area from 85 to
        // 199 gives rows 2 to 4. With an empty list last is -1 and the loop does not run.
        const int first = std::max(0, event->rect().top() / h);
        const int last = std::min(static_cast<int>(rows.size()) - 1, event->rect().bottom() / h);
        const QmTextStyle title = t.type.body();
        const QmTextStyle mono = t.type.monoSmall();
        const QmTextStyle muted = t.type.smallMuted();
        for (int i = first; i <= last; ++i) {
            const PaletteCommand& row = rows[static_cast<size_t>(i)];
            const QRectF box = QRectF(6, i * h + 2, width() - 12, h - 4);
            if (i == palette_->selectedIndex()) {
                p.setPen(Qt::NoPen);
                p.setBrush(t.colors.selection());
                p.drawRoundedRect(box, 6, 6);
            } else if (i == hovered_) {
                p.setPen(Qt::NoPen);
                p.setBrush(t.colors.hover());
                p.drawRoundedRect(box, 6, 6);
            }
            const double fade = row.enabled ? 1.0 : 0.55;
            p.setOpacity(fade);
            kindIcon(row.kind).paint(p, QRectF(box.left() + 10, box.center().y() - 8, 16, 16), t.colors.inkMuted);
            double right = box.right() - 10;
            if (i == palette_->selectedIndex()) {
                p.setFont(t.type.small().font);
                p.setPen(t.colors.inkMuted);
                const QString enter = QStringLiteral("↵");
                const double w = p.fontMetrics().horizontalAdvance(enter);
                p.drawText(QRectF(right - w, box.top(), w, box.height()), Qt::AlignVCenter, enter);
                // The Enter sign appears on the selected row alone, and its width is taken from
                // the right edge before the subtitle is placed, so selecting a row moves its
                // subtitle to the left.
                right -= w + 10;
            }
            const double left = CommandPalette::rowTextLeft;
            const double available = std::max(0.0, right - left);
            // The subtitle takes at most 40 % of the room, the title the rest.
            const QmTextStyle& subStyle = monoSubtitle(row.kind) ? mono : muted;
            // Opacity goes back to full for the subtitle, so on a faded snippet row the note that
            // a session is needed stays legible.
            p.setOpacity(1.0);
            p.setFont(subStyle.font);
            // With 400 available the subtitle is cut at 160; if it fills that, the title gets 400
            // - 160 - 12 = 228. A short subtitle takes its measured width, and the title gains the
            // difference.
            const QString sub = p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, static_cast<int>(available * 0.4));
            const double subWidth = p.fontMetrics().horizontalAdvance(sub);
            p.setPen(monoSubtitle(row.kind) ? t.colors.inkMuted : muted.color);
            p.drawText(QRectF(right - subWidth, box.top(), subWidth, box.height()), Qt::AlignVCenter, sub);
            p.setOpacity(fade);
            const QmTextStyle& titleStyle = row.kind == PaletteKind::text ? mono : title;
            p.setFont(titleStyle.font);
            p.setPen(t.colors.ink);
            const int titleRoom = static_cast<int>(std::max(0.0, available - subWidth - 12));
            p.drawText(QRectF(left, box.top(), titleRoom, box.height()), Qt::AlignVCenter,
                       p.fontMetrics().elidedText(row.title, Qt::ElideRight, titleRoom));
            // One painter serves all rows, and the next row draws its highlight before setting an
            // opacity; without this reset that highlight would come out faded.
            p.setOpacity(1.0);
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int at = event->position().toPoint().y() / rowHeight();
        if (at != hovered_) {
            hovered_ = at;
            update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        hovered_ = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            palette_->runRow(event->position().toPoint().y() / rowHeight());
        }
    }

private:
    CommandPalette* palette_;
    int hovered_ = -1;
};

CommandPalette::CommandPalette(QWidget* context, providers::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), context_(context), ref_(ref), actions_(paletteActions(context, ref))
{
    const AppLocalizations& l10n = kitL10n(context);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    field_ = new QmTextField(false, true, this);
    field_->setObjectName(QStringLiteral("palette-field"));
    field_->setHint(l10n.commandPlaceholder());
    field_->setMaxLines(1);
    field_->setPrefix(new QmIconView(searchIcon(), 16, this, qmTint(&QmColors::inkMuted)));
    field_->setSuffix(new QmKeyHint(QStringLiteral("esc"), this));
    field_->setOnChanged([this](const QString&) {
        // A changed query starts again at the best row, so Enter runs the top result unless the
        // arrows have moved the selection since.
        selected_ = 0;
        recompute();
    });
    field_->setOnSubmitted([this](const QString&) { runRow(selected_); });
    auto* fieldBox = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    fieldLayout->addWidget(field_);
    layout->addWidget(fieldBox);
    layout->addWidget(new Rule(this));

    list_ = new PaletteRows(this);
    scroll_ = new PaletteScroll(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, while its height stays the one fixed in
    // PaletteRows::refresh(); that fixed height is what makes it scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(list_);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_, 1);

    // "No result" where the first row's title would stand.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("palette-empty"));
    empty_->setFixedHeight(list_->rowHeight());
    auto* emptyRow = new QHBoxLayout(empty_);
    emptyRow->setContentsMargins(rowTextLeft, 0, 16, 0);
    emptyText_ = new QmElidedLabel(l10n.commandNoResult(), [](const Qm& t) { return t.type.bodyMuted(); }, empty_);
    emptyRow->addWidget(emptyText_, 1);
    layout->addWidget(empty_);

    recompute();
}

void CommandPalette::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QWidget* editor = field_->editor()) {
        // Removing first keeps a single filter over repeated shows and makes it the last one
        // installed, which Qt calls first, so the arrows get here before other filters on the
        // editor.
        editor->removeEventFilter(this);
        editor->installEventFilter(this);
    }
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            // The arrows are swallowed even with no rows, so they do not reach the text editor.
            // select() clamps the index, so the selection does not wrap from the last row to the
            // first.
            if (!rows_.empty()) {
                select(selected_ + (key->key() == Qt::Key_Down ? 1 : -1));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::setQuery(const QString& query)
{
    field_->controller()->setText(query);
}

void CommandPalette::recompute()
{
    rows_ = paletteCommands(kitL10n(this), paletteSources(ref_), field_->text(), actions_);
    const int last = static_cast<int>(rows_.size()) - 1;
    // Clamped before announceSelected() indexes the rows. With three rows a selection of 5 becomes
    // 2; with none, last is -1 and the selection rests at 0, which is why its readers test for an
    // empty list or check the range.
    selected_ = std::clamp(selected_, 0, std::max(0, last));
    announceSelected();
    list_->refresh();
    scroll_->setVisible(!rows_.empty());
    empty_->setVisible(rows_.empty());
    // Asks for the rows up to the most shown; keeps one at least, the route gives what fits.
    const int shown = std::min(static_cast<int>(rows_.size()), maxShownRows);
    // If the cap allows them, three rows of 40 ask for 120 with a minimum of 40; without rows both
    // are 0.
    static_cast<PaletteScroll*>(scroll_)->wanted = shown * list_->rowHeight();
    scroll_->setMinimumHeight(std::min(shown, 1) * list_->rowHeight());
    scroll_->updateGeometry();
    updateGeometry();
    // The cast gives null while the palette is not inside its route. The parent's layout is
    // invalidated first, so that fitToContent() does not measure with sizes cached for the
    // previous rows.
    if (auto* route = qobject_cast<CommandPaletteRoute*>(QmRoute::of(this))) {
        if (parentWidget() != nullptr) {
            parentWidget()->updateGeometry();
            if (QLayout* layout = parentWidget()->layout()) {
                layout->invalidate();
            }
        }
        route->fitToContent();
        route->update();
    }
}

int CommandPalette::rowHeight() const
{
    return list_->rowHeight();
}

QWidget* CommandPalette::rowsView() const
{
    return list_;
}

void CommandPalette::select(int index)
{
    selected_ = std::clamp(index, 0, std::max(0, static_cast<int>(rows_.size()) - 1));
    announceSelected();
    const int h = list_->rowHeight();
    // Aims at the row's centre with half a row as margin, which brings the whole row into view:
    // row 3 at height 40 has its centre at 140 and spans 120 to 160.
    scroll_->ensureVisible(0, selected_ * h + h / 2, 0, h / 2);
    list_->update();
    // The keyboard stays in the query field; the row it steers is the one read out.
    notifyAccessibleItemFocus(list_, selected_, field_->editor());
    notifyAccessibleSelection(list_, selected_);
}

void CommandPalette::announceSelected()
{
    const QString title = rows_.empty() ? QString() : rows_[static_cast<size_t>(selected_)].title;
    list_->setAccessibleName(kitL10n(this).commandPlaceholder());
    // What Enter will run.
    if (QWidget* editor = field_->editor()) {
        editor->setAccessibleDescription(title);
    }
}

void CommandPalette::runRow(int index)
{
    // Enter, a click and assistive technology all end here with an index not yet checked against
    // the current rows; Enter passes 0 even when there are none.
    if (index < 0 || index >= static_cast<int>(rows_.size())) {
        return;
    }
    const PaletteCommand& row = rows_[static_cast<size_t>(index)];
    if (!row.enabled || !row.action) {
        return;
    }
    // Action and context are copied before the route is popped, since popping may destroy the
    // palette along with rows_, which row refers into. Nothing after popFrom() touches a member.
    std::function<QCoro::Task<>()> action = row.action;
    QPointer<QWidget> context = context_;
    QmRoute::popFrom(this);
    runDetached(context, std::move(action));
}

CommandPaletteRoute::CommandPaletteRoute(QWidget* window, QWidget* context, providers::ProviderContainer& ref)
    : QmRoute(window, true, QmThemedBarrier{0.5, 0.3}, qm(window).motion.duration(120))
{
    setAccessibleName(kitL10n(this).actionClose());
    palette_ = new CommandPalette(context, ref);
    auto* surface = new QmRouteSurface(palette_, 10, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, true, this);
    // Read as a dialog named by what it asks for.
    setAccessibleRole(surface, QAccessible::Dialog);
    surface->setAccessibleName(kitL10n(this).commandPlaceholder());
    open(surface);
    palette_->field()->focusEditor();
}

QRect CommandPaletteRoute::surfaceGeometry(double t) const
{
    Q_UNUSED(t);
    const bool narrow = width() < 600;
    const QRect area = narrow ? rect().adjusted(8, 8, -8, -24) : rect().adjusted(24, 24, -24, -24);
    const int w = std::max(0, std::min(600, area.width()));
    // The height is the smallest of what the content needs, 70 % of the window and the free area.
    // For a window of 1000 by 800 and content of 300 the limits are 560 and 752, so it stays 300.
    // The outer max keeps a tiny window from giving a negative size.
    const int h = std::max(0, std::min({surface()->heightForWidth(w), static_cast<int>(height() * 0.7), area.height()}));
    const int x = area.left() + (area.width() - w) / 2;
    if (narrow) {
        return QRect(x, area.top(), w, h);
    }
    // Three quarters of the way from the centred place to the top.
    const int centred = area.top() + (area.height() - h) / 2;
    // For that same window centred is 24 + (752 - 300) / 2 = 250, and y becomes 24 + 226 / 4 = 80
    // in whole numbers.
    const int y = area.top() + (centred - area.top()) / 4;
    return QRect(x, y, w, h);
}

CommandPaletteRoute* openCommandPalette(QWidget* context, providers::ProviderContainer& ref)
{
    if (context == nullptr || context->window() == nullptr) {
        return nullptr;
    }
    return new CommandPaletteRoute(context->window(), context, ref);
}

QCoro::Task<> showCommandPalette(QWidget* context, providers::ProviderContainer& ref)
{
    QmRoute* route = openCommandPalette(context, ref);
    if (route == nullptr) {
        co_return;
    }
    co_await route->awaiter();
}

} // namespace qm
