#pragma once

#include "core/contracts/session_manager.h"
#include "core/contracts/vault_items.h"
#include "core/contracts/vault_repository.h"
#include "core/enum_names.h"
#include "ui/kit/qm_menu.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class QmTextController;
class QmTextField;
class QmButton;

enum class SessionMenuAction { rename, newSession, connectVia, linkToSession, editHost, copyCommand, close, terminate };

// "SessionMenuAction.rename" and so on.
QString toString(SessionMenuAction action);

// What the session menu reaches beyond the session and the vault: the shell's session actions, the
// session links and the host library. A missing function leaves that step out.
struct SessionMenuServices {
    // Where the session's host and its identity are read; without it the session has no host.
    std::shared_ptr<VaultRepository> vault;
    std::function<void()> openLocalTerminal;
    // Focuses an open session of the host or opens one (through `viaPath`, or a new one).
    std::function<void(const QString& hostId, std::optional<HostPath> viaPath, bool forceNew)> focusOrOpenHostSession;
    // Whether a session linker exists, and the link sheet of a session.
    std::function<bool()> hasSessionLinker;
    std::function<QCoro::Task<void>(QWidget* context, TerminalSessionPtr session)> showLinkSheet;
    // Opens the host library on its hosts.
    std::function<void()> openHostLibrary;
};

// The engine's shell on this computer (or a stand-in for it) rather than a session to a host.
bool isLocalTerminal(const TerminalSession& session);

// The session's host in the vault; none for a local terminal, without a host id or once deleted.
std::shared_ptr<const HostItem> sessionHost(const SessionMenuServices& services, const TerminalSession& session);

// The entries of the menu for the session with `host` (none when it has none).
QmMenuItems<SessionMenuAction> sessionMenuItems(const AppLocalizations& l10n, TerminalSession& session,
                                                const HostItem* host, bool linkerExists);

// The access path the session runs over now, matched by address and port from its endpoint.
std::optional<HostPath> sessionPathInUse(const TerminalSession& session);

// The name shown in the rename hint: what the session would be called without its custom name.
QString sessionDefaultName(TerminalSession& session, const HostItem* host);

// Shows the session's menu at `globalPosition` and carries out the choice; the chosen action, or
// none when the menu was dismissed or `context` went away.
QCoro::Task<std::optional<SessionMenuAction>> showSessionContextMenu(QWidget* context, SessionMenuServices services,
                                                                     TerminalSessionPtr session, QPoint globalPosition);

// Carries out one action, as the menu does after a pick.
QCoro::Task<void> runSessionMenuAction(QWidget* context, SessionMenuServices services, TerminalSessionPtr session,
                                       QPoint globalPosition, SessionMenuAction action);

// Asks for the session's name (a bottom sheet in touch density, else a dialog); true when a name
// was submitted and handed to the session (a blank one clears its custom name), false when cancelled.
QCoro::Task<bool> showRenameSessionDialog(QWidget* context, SessionMenuServices services, TerminalSessionPtr session);

// The content of the rename dialog: heading, name field, cancel and save. Saving pops the field's
// text without surrounding white space; cancelling pops nothing.
class RenameSessionForm : public QWidget {
    Q_OBJECT
public:
    RenameSessionForm(TerminalSession& session, const QString& defaultName, QWidget* parent = nullptr);

    QmTextField* field() const { return field_; }
    QmButton* saveButton() const { return save_; }
    QmButton* cancelButton() const { return cancel_; }
    // The hint of the empty field, naming the default name.
    const QString& hint() const { return hint_; }

    // Wide enough that a bottom sheet spans a phone; a dialog keeps its own width.
    QSize sizeHint() const override;

private:
    void save();

    QmTextController* name_ = nullptr;
    QmTextField* field_ = nullptr;
    QmButton* cancel_ = nullptr;
    QmButton* save_ = nullptr;
    QString hint_;
};

} // namespace qm

QM_ENUM_NAMES(qm::SessionMenuAction, {qm::SessionMenuAction::rename, "rename"},
              {qm::SessionMenuAction::newSession, "newSession"}, {qm::SessionMenuAction::connectVia, "connectVia"},
              {qm::SessionMenuAction::linkToSession, "linkToSession"}, {qm::SessionMenuAction::editHost, "editHost"},
              {qm::SessionMenuAction::copyCommand, "copyCommand"}, {qm::SessionMenuAction::close, "close"},
              {qm::SessionMenuAction::terminate, "terminate"});
