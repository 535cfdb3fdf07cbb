#pragma once

// What the main window shows: the view in front, the rail, the split partner, the panes and the
// phone layout's tab. One immutable record, replaced whole by each operation of `NavController`;
// not persisted, so every provider container starts with the initial record.

#include "ui/state/parc_section.h"
#include "providers/provider.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace qm {

struct SessionTarget {
    QString sessionId;
    bool operator==(const SessionTarget&) const = default;
};
// None: the editor without a chosen session.
struct EditorTarget {
    std::optional<QString> editorSessionId;
    bool operator==(const EditorTarget&) const = default;
};
struct ParcTarget {
    ParcSection section = ParcSection::hosts;
    bool operator==(const ParcTarget&) const = default;
};
// None: the database screen without a chosen connection.
struct DataTarget {
    std::optional<QString> connectionId;
    bool operator==(const DataTarget&) const = default;
};
struct VaultTarget {
    bool operator==(const VaultTarget&) const = default;
};
struct SettingsTarget {
    bool operator==(const SettingsTarget&) const = default;
};
struct BrowserTarget {
    bool operator==(const BrowserTarget&) const = default;
};

using WorkspaceTarget =
    std::variant<SessionTarget, EditorTarget, ParcTarget, DataTarget, VaultTarget, SettingsTarget, BrowserTarget>;

enum class PhoneTab { sessions, parc, vault, settings };

// A request to mark a path in the files pane; the pane acts on every new sequence, so the same
// path can be revealed twice in a row.
struct FilesRevealRequest {
    QString path;
    int sequence = 1;
    bool operator==(const FilesRevealRequest&) const = default;
};

struct NavStateChanges {
    std::optional<WorkspaceTarget> target;
    std::optional<bool> railCollapsed;
    std::optional<QString> secondarySessionId;
    bool clearSecondary = false;
    std::optional<bool> sftpOpen;
    std::optional<bool> filesFullscreen;
    std::optional<bool> assistantOpen;
    std::optional<FilesRevealRequest> filesReveal;
    std::optional<PhoneTab> phoneTab;
    std::optional<bool> phoneSessionOpen;
    std::optional<QString> lastSessionId;
};

struct NavState {
    WorkspaceTarget target = ParcTarget{ParcSection::hosts};
    bool railCollapsed = false;
    std::optional<QString> secondarySessionId;
    bool sftpOpen = false;
    bool filesFullscreen = false;
    bool assistantOpen = false;
    std::optional<FilesRevealRequest> filesReveal;
    PhoneTab phoneTab = PhoneTab::sessions;
    bool phoneSessionOpen = false;
    std::optional<QString> lastSessionId;

    // Fields not given keep their value; `lastSessionId` and `filesReveal` are never cleared here.
    NavState copyWith(const NavStateChanges& changes) const;
    // The current session: the target's session, else the one most recently brought to front.
    std::optional<QString> activeSessionId() const;

    bool operator==(const NavState&) const = default;
};

class NavController : public providers::Notifier<NavState> {
public:
    NavState build(providers::Ref& ref) override;

    void openSession(const QString& sessionId);
    void openEditor(const std::optional<QString>& editorSessionId = std::nullopt);
    void openData(const std::optional<QString>& connectionId);
    void openBrowser();
    // Without a section: the library's current section when it is in front, else hosts.
    void openParc(std::optional<ParcSection> section = std::nullopt);
    void openVault();
    void openSettings();

    void toggleRail();
    void setSftp(bool open);
    void toggleSftp();
    void setFilesFullscreen(bool on);
    void toggleFilesFullscreen();
    void setAssistant(bool open);
    void toggleAssistant();
    void splitWith(const std::optional<QString>& sessionId);
    void revealInFiles(const QString& path);

    void setPhoneTab(PhoneTab tab);
    void closePhoneSession();

    // A terminal session ended; `remaining` in session-list order, the newest last.
    void sessionGone(const QString& sessionId, const QStringList& remaining);
    // An editor session closed; `remaining` are the terminal sessions, the newest last.
    void editorGone(const QString& editorSessionId, const QStringList& remaining);

private:
    void update(const NavStateChanges& changes) { setState(state().copyWith(changes)); }
};

extern const providers::NotifierProvider<NavController> navProvider;

} // namespace qm

QM_ENUM_NAMES(qm::PhoneTab, {qm::PhoneTab::sessions, "sessions"}, {qm::PhoneTab::parc, "parc"},
              {qm::PhoneTab::vault, "vault"}, {qm::PhoneTab::settings, "settings"});
