#pragma once

#include "core/contracts/session_records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct HostPath;
struct LinkStatus;
struct ConnectProgress;
struct SessionLink;
struct HostKeyPrompt;
class TerminalModel;
enum class ActivePersistence;
enum class KeptTerminateOutcome;

// One terminal session: over SSH to a host, or a shell on this computer.
class TerminalSession {
public:
    virtual ~TerminalSession() = default;

    virtual QString id() const = 0;
    // The kept multiplexer session's id.
    virtual QString sessionId() const = 0;
    // The vault host; none for a direct session and a local terminal.
    virtual std::optional<QString> hostId() const = 0;
    // The custom name when set, else the session's own title.
    virtual QString title() const = 0;
    virtual Observable<std::optional<QString>>& customName() = 0;
    // user@address:port of the path in use; the shell's path for local terminals.
    virtual QString endpoint() const = 0;
    virtual Observable<LinkStatus>& link() = 0;
    virtual Observable<ConnectProgress>& connectProgress() = 0;
    virtual Observable<ActivePersistence>& persistence() = 0;
    // True while the shell runs inside tmux or screen on the host.
    virtual bool isPersistent() const = 0;
    virtual std::vector<HostPath> paths() const = 0;
    virtual Observable<std::optional<HostPath>>& forcedPath() = 0;
    virtual std::optional<QString> terminalPaletteId() const = 0;
    // Text written to the model is drawn locally and not sent to the host.
    virtual TerminalModel& terminal() = 0;
    virtual Observable<std::vector<SessionLink>>& links() = 0;
    // Names of the user's other devices on which this kept session is open.
    virtual Observable<QStringList>& alsoOpenOn() = 0;

    // Dropped while not connected.
    virtual void sendText(const QString& text) = 0;
    virtual QCoro::Task<> runSnippet(const QString& snippetId) = 0;
    // Forces an access path; none returns to the automatic choice.
    virtual void usePath(const std::optional<HostPath>& path) = 0;
    virtual void reconnectNow() = 0;
    virtual void rename(const std::optional<QString>& name) = 0;
    virtual void resize(int columns, int rows) = 0;
    virtual QCoro::Task<> close() = 0;
    // Also ends the kept session on the host, unless other clients are attached to it.
    virtual QCoro::Task<> terminate() = 0;
};

// A terminal session on this computer.
class LocalTerminalSession : public TerminalSession {
public:
    // True when a multiplexer keeps it.
    virtual bool shareable() const = 0;
};

using TerminalSessionPtr = std::shared_ptr<TerminalSession>;

// The session service: the open sessions and the ways to open, run and end them.
class SessionManager {
public:
    using HostKeyDecider = std::function<QCoro::Task<bool>(const HostKeyPrompt&)>;

    virtual ~SessionManager() = default;

    // The open sessions in opening order; every change publishes a new list.
    virtual Observable<std::vector<TerminalSessionPtr>>& sessions() = 0;
    virtual bool localTerminalSupported() const = 0;

    // Decides on unknown or changed host keys; the default refuses.
    virtual HostKeyDecider hostKeyDecider() const = 0;
    virtual void setHostKeyDecider(HostKeyDecider decider) = 0;

    virtual QCoro::Task<TerminalSessionPtr> openHost(const QString& hostId, const std::optional<HostPath>& viaPath) = 0;
    virtual QCoro::Task<TerminalSessionPtr> openDirect(const QString& address, int port, const QString& username,
                                                       const std::optional<QString>& password) = 0;
    virtual QCoro::Task<TerminalSessionPtr> openLiveSession(const QString& liveSessionId) = 0;
    virtual QCoro::Task<std::shared_ptr<LocalTerminalSession>> openLocalTerminal(const std::optional<QString>& sessionId) = 0;
    virtual QCoro::Task<LocalTunnel> openTunnel(const QString& hostId, const QString& destinationAddress,
                                                int destinationPort) = 0;
    virtual QCoro::Task<CommandResult> runCommand(const QString& hostId, const QString& command,
                                                  std::chrono::milliseconds timeout) = 0;
    virtual QCoro::Task<KeptTerminateOutcome> terminateKeptSession(const QString& liveSessionId) = 0;

    virtual void onNetworkChanged() = 0;
    virtual void onAppPaused() = 0;
    virtual void onAppResumed() = 0;
    // True while every session is being closed.
    virtual bool closingAll() const = 0;
    // Closes every session (this device is being reset: sign-out or wipe).
    virtual QCoro::Task<> closeAll() = 0;
};

} // namespace qm
