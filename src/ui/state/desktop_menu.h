#pragma once

// The tray's menu as a model: what the application has open turned into an ordered list of keyed
// entries. The key of an entry is what the tray, the desktop channel and the lifecycle agree on.

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/enum_names.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qm {

class AppLocalizations;

enum class DesktopMenuKind {
    show,
    separator,
    header,
    terminal,
    localTerminal,
    editor,
    recentHost,
    newLocalTerminal,
    newConnection,
    checkUpdates,
    quit
};

struct DesktopMenuEntry {
    DesktopMenuKind kind = DesktopMenuKind::separator;
    QString id;
    QString label;
    QString detail;
    // False only for the "No open session" header.
    bool enabled = true;

    // "session:<id>", "editor:<id>", "host:<id>", "sep", else the kind's name.
    QString key() const;
    // What the tray shows: the label, two blanks and the detail (editors show no detail).
    QString trayText() const;

    static DesktopMenuEntry separatorEntry() { return {}; }
    bool operator==(const DesktopMenuEntry&) const = default;
};

// One open editor session as the menu shows it.
struct DesktopEditorRef {
    QString id;
    // The base name of its root folder.
    QString name;
    // Its terminal session's title, else this computer's name.
    QString location;
    bool operator==(const DesktopEditorRef&) const = default;
};

struct DesktopMenuLabels {
    QString show;
    QString quit;
    QString newLocalTerminal;
    QString newConnection;
    QString editorPrefix;
    QString noSession;
    // None when the program cannot check for updates itself.
    std::optional<QString> checkUpdates;

    static DesktopMenuLabels of(const AppLocalizations& l10n, bool updateCheckOffered);
};

inline constexpr int kDesktopMenuRecentHosts = 10;

// Show, the open sessions (or "No open session"), up to ten recently used hosts not open now,
// the new-session entries, then check-for-updates and Quit; never a separator first, last or
// twice in a row.
std::vector<DesktopMenuEntry> buildDesktopMenu(const std::vector<DesktopEditorRef>& editors,
                                               const std::vector<std::shared_ptr<const HostItem>>& hosts,
                                               const DesktopMenuLabels& labels, bool localTerminalSupported,
                                               const std::vector<TerminalSessionPtr>& sessions,
                                               bool includeShowAndQuit = true);

// The menu while the application is locked: nothing about the work behind the lock.
std::vector<DesktopMenuEntry> lockedDesktopMenu(const DesktopMenuLabels& labels);

} // namespace qm

QM_ENUM_NAMES(qm::DesktopMenuKind, {qm::DesktopMenuKind::show, "show"}, {qm::DesktopMenuKind::separator, "separator"},
              {qm::DesktopMenuKind::header, "header"}, {qm::DesktopMenuKind::terminal, "terminal"},
              {qm::DesktopMenuKind::localTerminal, "localTerminal"}, {qm::DesktopMenuKind::editor, "editor"},
              {qm::DesktopMenuKind::recentHost, "recentHost"},
              {qm::DesktopMenuKind::newLocalTerminal, "newLocalTerminal"},
              {qm::DesktopMenuKind::newConnection, "newConnection"},
              {qm::DesktopMenuKind::checkUpdates, "checkUpdates"}, {qm::DesktopMenuKind::quit, "quit"});
