#pragma once

#include "core/contracts/capabilities.h"
#include "core/contracts/session_manager.h"
#include "core/contracts/session_records.h"
#include "core/contracts/vault_items.h"
#include "ssh/authorized_keys.h"
#include "ssh/host_key_verifier.h"
#include "terminal/output_batcher.h"
#include "ssh/resilient_session_attach.h"
#include "core/session_clock.h"
#include "ssh/resilient_session_model.h"
#include "ssh/resilient_session_race.h"
#include "ssh/session_live_record.h"
#include "ssh/session_spec.h"
#include "ssh/sys_sftp_browser.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

// The terminal session over SSH: races the host's access paths, connects with the host-key
// check, opens the shell (inside tmux or screen when the host keeps sessions) and feeds its
// output into the terminal model. Closing decides whether the kept session stays on the host.
class ResilientSession final : public TerminalSession, public PublicKeyInstallTarget {
public:
    // Read at the start of every attempt; throws VaultException while the vault is locked.
    using Credentials = std::function<QCoro::Task<SshCredentials>()>;

    struct Options {
        bool handoff = false;
        std::optional<QString> liveItemId;
        std::optional<QString> sessionId;
        // Defaults to Qt's timers.
        std::shared_ptr<SessionClock> clock;
    };

    ResilientSession(Credentials credentials, SessionEnvironment environment, SessionSpec spec, Options options);
    ~ResilientSession() override;
    ResilientSession(const ResilientSession&) = delete;
    ResilientSession& operator=(const ResilientSession&) = delete;

    // Connects for the first time; nothing happens before this.
    void start();

    QString id() const override { return sessionId_; }
    QString sessionId() const override { return sessionId_; }
    std::optional<QString> hostId() const override { return spec_.hostId; }
    QString title() const override;
    Observable<std::optional<QString>>& customName() override { return customName_; }
    QString endpoint() const override;
    Observable<LinkStatus>& link() override { return core_.link(); }
    Observable<ConnectProgress>& connectProgress() override { return core_.progress(); }
    Observable<ActivePersistence>& persistence() override { return persistence_; }
    bool isPersistent() const override;
    std::vector<HostPath> paths() const override;
    Observable<std::optional<HostPath>>& forcedPath() override { return forcedPath_; }
    std::optional<QString> terminalPaletteId() const override { return spec_.terminalPaletteId; }
    TerminalModel& terminal() override { return *terminal_; }
    Observable<std::vector<SessionLink>>& links() override { return links_; }
    Observable<QStringList>& alsoOpenOn() override { return alsoOpenOn_; }

    void sendText(const QString& text) override;
    QCoro::Task<> runSnippet(const QString& snippetId) override;
    void usePath(const std::optional<HostPath>& path) override;
    void reconnectNow() override;
    void rename(const std::optional<QString>& name) override;
    void resize(int columns, int rows) override;
    QCoro::Task<> close() override;
    QCoro::Task<> terminate() override;

    // Connected with an open shell.
    bool isConnected() const;
    // "ResilientSession(user@address:port, connected)".
    QString toString() const;

    // Work over the connected transport; std::logic_error "session is not connected" otherwise.
    QCoro::Task<SshExecResult> exec(QString command, std::optional<QString> stdinText = std::nullopt,
                                    std::chrono::milliseconds timeout = SshTransport::kDefaultExecTimeout);
    QCoro::Task<std::unique_ptr<SshProcess>> openProcess(QString command);
    // The file browser over this connection's SFTP channel, opened on first use and given again
    // while it is not closed.
    QCoro::Task<std::shared_ptr<SftpBrowser>> sftp();
    // Adds the key to the host's authorized_keys once; never throws.
    QCoro::Task<InstallKeyResult> installPublicKey(QString publicKeyLine);
    QCoro::Task<KeyInstallResult> installKey(QString publicKeyLine) override;

    // The session manager notes when the application was paused; resuming logs the pause and
    // checks the link.
    void markPaused();
    void onAppResumed();
    // Sent on every network change: probes a connected link, hurries a waiting retry.
    void onWakeEvent();
    // The outcome of the last close; none while open.
    const std::optional<CloseOutcome>& closeOutcome() const { return closeOutcome_; }
    // The id of this session's live-session record, when it has one.
    const std::optional<QString>& liveItemId() const { return liveRecord_->liveItemId(); }
    // The connection of the attached shell, or null; the session manager opens its forwards on it.
    SshTransport* transport() const { return transport_.get(); }
    // The tmux socket the kept session lives on.
    const QString& tmuxSocket() const { return tmuxSocket_; }
    // The agent that answers this session's forwarded agent channels on every connection; null
    // when the session was made without one.
    const std::shared_ptr<SessionAgent>& agent() const { return agent_; }

private:
    // What the terminal sends to the host (keys, typed and pasted text, answers), as it came.
    void sendBytes(QByteArrayView bytes);
    bool multiPath() const { return paths().size() > 1; }
    SshEndpoint endpointOf(const HostPath& path) const;
    void log(const QString& event, const std::optional<QString>& detail = std::nullopt);
    void setLink(LinkStatus status);
    bool online() const;
    QString networkDescription() const;

    QCoro::Task<> attemptConnect(int generation);
    QCoro::Task<> runAttempt(int generation);
    QCoro::Task<RaceResult> raceRound(int generation);
    QCoro::Task<ReachOutcome> reach(HostPath path, std::chrono::milliseconds timeout);
    QCoro::Task<> pinHostKey(KnownHostItem item);
    QCoro::Task<bool> verifyHostKey(PresentedHostKey key, bool mayAsk, int generation, HostPath path);
    QCoro::Task<AttachExecResult> attachExec(QString command, std::chrono::milliseconds timeout);
    QCoro::Task<> attachShell(int generation);
    void onConnectFailed(const SshConnectException& error, std::chrono::milliseconds start);
    void markConnectFailed(const QString& reason, std::chrono::milliseconds elapsed, const std::optional<QString>& detail);
    void fail(const QString& reason, const std::optional<QString>& detail = std::nullopt);
    void attemptFailed(const QString& reason, std::chrono::milliseconds start,
                       const std::optional<QString>& detail = std::nullopt);
    QCoro::Task<> closeSession(bool terminate);

    // Liveness and reconnects.
    void watchTransport(int generation);
    void requireConnected() const;
    void cancelTimers();
    QCoro::Task<> retryPause(std::chrono::milliseconds delay);
    static QCoro::Task<> noPause();
    // Drops the network, vault and live-store listeners once the session is over.
    void stopListening();
    std::unique_ptr<SshTransport> takeTransport();
    void retire(std::unique_ptr<SshShell> shell, std::unique_ptr<SshTransport> transport);
    void closeSftp();
    void startKeepalive(int generation);
    void scheduleKeepaliveTick(int generation);
    void keepaliveTick(int generation);
    QCoro::Task<> ping(int generation);
    QCoro::Task<> probe();
    void declareDead(int generation, const QString& reason, bool immediate = false);
    void handleTransportLost(int generation, const QString& reason);
    void handleLost(const QString& reason, bool immediate);
    void scheduleReconnect(const QString& reason);
    void restartNow(const std::optional<QString>& reason = std::nullopt, bool userInitiated = false);
    void handleShellExited(int generation, std::optional<int> exitStatus);
    QCoro::Task<> endAfterShellExit(int generation, std::optional<int> exitStatus);
    void handleOnlineChanged(bool online);
    void handleVaultStatus(VaultStatus status);
    bool retrying() const;
    QCoro::Task<> revokeLinksBounded();

    Credentials credentials_;
    SessionEnvironment environment_;
    SessionSpec spec_;
    bool handoff_ = false;
    std::shared_ptr<SessionClock> clock_;
    QString sessionId_;
    QString tmuxSocket_;
    HostPath currentPath_;
    Observable<std::optional<HostPath>> forcedPath_;
    std::optional<HostPath> attachedPath_;
    std::optional<std::chrono::milliseconds> lastRelayFailure_;
    std::unique_ptr<TerminalModel> terminal_;
    std::unique_ptr<TerminalOutputBatcher> output_;
    Observable<std::vector<SessionLink>> links_;
    Observable<ActivePersistence> persistence_{ActivePersistence::unknown};
    Observable<QStringList> alsoOpenOn_;
    Observable<std::optional<QString>> customName_;
    SessionLinkCore core_;
    HostKeyVerifier verifier_;
    std::shared_ptr<SessionAgent> agent_;
    std::unique_ptr<SshTransport> transport_;
    std::unique_ptr<SshShell> shell_;
    std::shared_ptr<SysSftpBrowser> sftp_;
    QMetaObject::Connection transportDone_;
    ReconnectBackoff backoff_;
    // The pause of an attempt between two races, which a close ends.
    std::optional<OnceEvent> pauseWake_;
    Subscription reconnectTimer_;
    Subscription keepaliveTimer_;
    Subscription shellExitTimer_;
    Subscription onlineSub_;
    Subscription vaultSub_;
    bool pingOutstanding_ = false;
    bool probeRunning_ = false;
    int missedPings_ = 0;
    std::optional<std::chrono::milliseconds> runningAttemptStart_;
    std::optional<std::chrono::milliseconds> pausedAt_;
    bool scrollbackPrefilled_ = false;
    int attempt_ = 0;
    int columns_ = 80;
    int rows_ = 24;
    bool closed_ = false;
    bool hasConnected_ = false;
    bool userInitiated_ = true;
    bool waitingForVault_ = false;
    std::optional<int> runningAttempt_;
    std::optional<CloseOutcome> closeOutcome_;
    Subscription linksSub_;
    // Made last and dropped first: it reads the session through the members above.
    std::unique_ptr<SessionLiveRecord> liveRecord_;
    // Coroutines still running when the session goes away check this before touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qm
