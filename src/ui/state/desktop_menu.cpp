/*
 * Builds the entries of the desktop menu as plain data from sessions, editors, hosts and
 * translated labels. buildDesktopMenu appends its sections in display order and passes the result
 * through collapseSeparators; lockedDesktopMenu gives the short form, which names no session or
 * host. The labels are prepared beforehand by DesktopMenuLabels::of, so the builders themselves
 * need no localization object.
 */
#include "ui/state/desktop_menu.h"

#include "l10n/generated/app_localizations.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace qm {

// The prefix keeps ids of different kinds apart: a session and an editor that both have id 7 give
// "session:7" and "editor:7". Separators all share "sep", and the remaining kinds use the name of
// their enum member.
QString DesktopMenuEntry::key() const
{
    switch (kind) {
    case DesktopMenuKind::terminal:
    case DesktopMenuKind::localTerminal:
        return QStringLiteral("session:") + id;
    case DesktopMenuKind::editor:
        return QStringLiteral("editor:") + id;
    case DesktopMenuKind::recentHost:
        return QStringLiteral("host:") + id;
    case DesktopMenuKind::separator:
        return QStringLiteral("sep");
    default:
        return enumNameQ(kind);
    }
}

QString DesktopMenuEntry::trayText() const
{
    if (detail.isEmpty() || kind == DesktopMenuKind::editor) {
        return label;
    }
    return label + QStringLiteral("  ") + detail;
}

DesktopMenuLabels DesktopMenuLabels::of(const AppLocalizations& l10n, bool updateCheckOffered)
{
    DesktopMenuLabels labels;
    labels.show = l10n.trayShowApp();
    labels.quit = l10n.trayQuitApp();
    labels.newLocalTerminal = l10n.actionLocalTerminal();
    labels.newConnection = l10n.actionNewConnection();
    labels.editorPrefix = l10n.editorSessionPrefix();
    labels.noSession = l10n.trayNoSession();
    // Left unset otherwise, which is how buildDesktopMenu knows to omit the entry.
    if (updateCheckOffered) {
        labels.checkUpdates = l10n.updateMenuCheck();
    }
    return labels;
}

namespace {

// Takes the label before the id, while DesktopMenuEntry itself stores the id first; the body swaps
// them.
DesktopMenuEntry entry(DesktopMenuKind kind, QString label, QString id = {}, QString detail = {}, bool enabled = true)
{
    return DesktopMenuEntry{kind, std::move(id), std::move(label), std::move(detail), enabled};
}

// Drops leading, repeated and trailing separators: separator, A, separator, separator, B,
// separator becomes A, separator, B.
std::vector<DesktopMenuEntry> collapseSeparators(const std::vector<DesktopMenuEntry>& entries)
{
    std::vector<DesktopMenuEntry> kept;
    kept.reserve(entries.size());
    for (const auto& e : entries) {
        const bool separator = e.kind == DesktopMenuKind::separator;
        if (separator && (kept.empty() || kept.back().kind == DesktopMenuKind::separator)) {
            continue;
        }
        kept.push_back(e);
    }
    while (!kept.empty() && kept.back().kind == DesktopMenuKind::separator) {
        kept.pop_back();
    }
    return kept;
}

} // namespace

std::vector<DesktopMenuEntry> buildDesktopMenu(const std::vector<DesktopEditorRef>& editors,
                                               const std::vector<std::shared_ptr<const HostItem>>& hosts,
                                               const DesktopMenuLabels& labels, bool localTerminalSupported,
                                               const std::vector<TerminalSessionPtr>& sessions,
                                               bool includeShowAndQuit)
{
    std::vector<DesktopMenuEntry> entries;
    if (includeShowAndQuit) {
        entries.push_back(entry(DesktopMenuKind::show, labels.show));
        entries.push_back(DesktopMenuEntry::separatorEntry());
    }

    // Hosts that already have a terminal listed are gathered here, so the recent section does not
    // offer them again.
    QSet<QString> openHosts;
    bool anySession = false;
    for (const auto& session : sessions) {
        if (!session) {
            continue;
        }
        anySession = true;
        if (dynamic_cast<LocalTerminalSession*>(session.get()) != nullptr) {
            // A local terminal's endpoint is its shell's path: the menu names the shell.
            entries.push_back(entry(DesktopMenuKind::localTerminal, session->title(), session->id(),
                                    QFileInfo(session->endpoint()).fileName()));
            continue;
        }
        // A session without a host id is still listed, but hides no recent host.
        if (const auto hostId = session->hostId()) {
            openHosts.insert(*hostId);
        }
        entries.push_back(entry(DesktopMenuKind::terminal, session->title(), session->id(), session->endpoint()));
    }
    for (const auto& editor : editors) {
        // An open editor alone is enough to suppress the "no session" header.
        anySession = true;
        entries.push_back(entry(DesktopMenuKind::editor, labels.editorPrefix + QStringLiteral(" · ") + editor.name,
                                editor.id, editor.location));
    }
    if (!anySession) {
        entries.push_back(entry(DesktopMenuKind::header, labels.noSession, {}, {}, false));
    }

    std::vector<std::shared_ptr<const HostItem>> recent;
    for (const auto& host : hosts) {
        // Hosts never connected to are skipped, which also makes the dereferences in the sort
        // below valid.
        if (host && host->lastConnectedAt && !openHosts.contains(host->id)) {
            recent.push_back(host);
        }
    }
    // Newest first; hosts with equal times keep the order they came in.
    std::stable_sort(recent.begin(), recent.end(),
                     [](const auto& a, const auto& b) { return *b->lastConnectedAt < *a->lastConnectedAt; });
    // Cut after sorting, so the oldest connections are the ones dropped.
    if (recent.size() > static_cast<std::size_t>(kDesktopMenuRecentHosts)) {
        recent.resize(static_cast<std::size_t>(kDesktopMenuRecentHosts));
    }
    if (!recent.empty()) {
        entries.push_back(DesktopMenuEntry::separatorEntry());
        for (const auto& host : recent) {
            const QString user = host->username.value_or(QString());
            // A missing and an empty user name are treated alike: the address stands alone,
            // without an "@".
            const QString detail = user.isEmpty() ? host->address : user + QLatin1Char('@') + host->address;
            entries.push_back(entry(DesktopMenuKind::recentHost, host->label, host->id, detail));
        }
    }

    entries.push_back(DesktopMenuEntry::separatorEntry());
    if (localTerminalSupported) {
        entries.push_back(entry(DesktopMenuKind::newLocalTerminal, labels.newLocalTerminal));
    }
    entries.push_back(entry(DesktopMenuKind::newConnection, labels.newConnection));

    // Quit is added last, so it closes the full menu whether or not the update check is offered.
    if (includeShowAndQuit) {
        entries.push_back(DesktopMenuEntry::separatorEntry());
        if (labels.checkUpdates) {
            entries.push_back(entry(DesktopMenuKind::checkUpdates, *labels.checkUpdates));
        }
        entries.push_back(entry(DesktopMenuKind::quit, labels.quit));
    }
    return collapseSeparators(entries);
}

std::vector<DesktopMenuEntry> lockedDesktopMenu(const DesktopMenuLabels& labels)
{
    return {entry(DesktopMenuKind::show, labels.show), DesktopMenuEntry::separatorEntry(),
            entry(DesktopMenuKind::quit, labels.quit)};
}

} // namespace qm
