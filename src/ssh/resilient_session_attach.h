#pragma once

#include "core/contracts/vault_items.h"
#include "ssh/remote_persistence.h"
#include "core/session_clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

// What the attach and close logic reads of a command run on the host.
struct AttachExecResult {
    QString stdoutText;
    std::optional<int> exitCode;
};

// Which commands a session runs on its host to find or create its kept multiplexer session
// before the shell opens, and to end it when the session is terminated. The commands run through
// `Exec` (the connected transport's exec channel); the command lines are RemotePersistence's.
namespace SessionAttach {

using Exec = std::function<QCoro::Task<AttachExecResult>(QString command, std::chrono::milliseconds timeout)>;

inline constexpr std::chrono::milliseconds kExecTimeout{15000};
inline constexpr std::chrono::milliseconds kCaptureTimeout{10000};
inline constexpr std::chrono::milliseconds kClientCountTimeout{5000};
inline constexpr std::chrono::milliseconds kKillPollInterval{250};
inline constexpr std::chrono::milliseconds kKillPollWindow{3000};

// The probe that names the multiplexer the host offers; empty for persistence none.
QString detectCommand(SessionPersistence persistence);

struct Input {
    SessionPersistence specPersistence = SessionPersistence::automatic;
    ActivePersistence persistence = ActivePersistence::unknown; // unknown until detected once
    QString sessionId;
    QString tmuxSocket = QString::fromLatin1(RemotePersistence::kTmuxSocket);
    bool handoff = false;
    bool reconnection = false;
    bool shared = false; // a hand-off, or other devices have the session open
    bool scrollbackPrefilled = false;
    int columns = 80;
    int rows = 24;
};

struct Plan {
    ActivePersistence persistence = ActivePersistence::none;
    QString tmuxSocket;
    std::optional<QString> shellCommand; // none: the login shell
    int shellRows = 24;                  // one row short under tmux, so the resize that follows redraws
    bool scrollbackPrefilled = false;
    QString scrollback; // the kept session's screen, written into the terminal before the shell attaches
    bool stale = false; // the attempt was overtaken; nothing more may be done
};

// Detects the multiplexer when still unknown (told through `onDetected`), checks that the kept
// session exists (on the legacy sockets too, for a hand-off or a reconnection), creates it at the
// terminal's size when missing, and names the shell command. Stops as soon as `isCurrent` is false.
// Errors of the commands pass to the caller.
QCoro::Task<Plan> prepare(Exec exec, Input input, std::function<bool()> isCurrent,
                          std::function<void(ActivePersistence)> onDetected = {});

// Attached tmux clients of the kept session; none when the listing failed.
QCoro::Task<std::optional<int>> tmuxClientCount(const Exec& exec, QString sessionId, QString socket);
// Clients attached before this one detaches (screen: 2 for "other clients", else 1); none when
// unknown or without a multiplexer.
QCoro::Task<std::optional<int>> attachedBeforeDetach(Exec exec, ActivePersistence persistence, QString sessionId,
                                                     QString socket);
// The command that ends the kept session when this client was its last one, else none: only when
// the count before shows no other client and the host then answers "no other client" for a whole
// poll window. Any doubt keeps the session.
QCoro::Task<std::optional<QString>> killCommandIfLast(Exec exec, SessionClock& clock, ActivePersistence persistence,
                                                      QString sessionId, QString socket, std::optional<int> countBefore);

} // namespace SessionAttach
} // namespace qm
