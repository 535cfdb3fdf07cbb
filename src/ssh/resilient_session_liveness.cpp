// Keeping a session's link alive, noticing when it is gone and reconnecting; the work a connected
// session offers over its transport.

#include "ssh/resilient_session.h"

#include "core/connection_log.h"
#include "core/enum_names.h"
#include "core/network_monitor.h"
#include "core/shell_quote.h"

#include <stdexcept>
#include <utility>

namespace qm {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {

constexpr milliseconds kKeepaliveInterval = 10s;
constexpr milliseconds kPingLimit = 30s;
constexpr milliseconds kProbeLimit = 3s;
constexpr milliseconds kShellExitGrace = 300ms;
constexpr milliseconds kRevokeLimit = 45s;
constexpr milliseconds kStuckAttempt = 2s;
// On a link that falls silent, the tick at 10 s sends a ping, the tick at 20 s finds it unanswered
// (miss 1) and the tick at 30 s declares the link dead (miss 2), before the ping's own 30 s limit
// runs out.
constexpr int kMissesToDeclareDead = 2;

const QString kTimeoutReason = QStringLiteral("timeout");

QCoro::Task<> pingOn(SshTransport* transport, milliseconds limit)
{
    co_await transport->ping(limit);
}

// The callable is taken by value so that it lives in this coroutine's frame for as long as the
// revocation runs.
QCoro::Task<> revokeOn(std::function<QCoro::Task<>(TerminalSession&)> revoke, TerminalSession* session)
{
    co_await revoke(*session);
}

} // namespace

// --- the transport and what hangs on it ---

void ResilientSession::watchTransport(int generation)
{
    // The generation is bound into the handler, so a late signal from a transport that has since
    // been replaced is dropped by handleTransportLost().
    SshTransport* watched = transport_.get();
    transportDone_ = QObject::connect(watched, &SshTransport::done, watched, [this, generation](const QString& error) {
        handleTransportLost(generation, error.isEmpty() ? QStringLiteral("closed_by_host") : QStringLiteral("unreachable"));
    });
}

std::unique_ptr<SshTransport> ResilientSession::takeTransport()
{
    // Once taken, the end of the connection is ours and no longer a loss.
    QObject::disconnect(transportDone_);
    return std::move(transport_);
}

void ResilientSession::retire(std::unique_ptr<SshShell> shell, std::unique_ptr<SshTransport> transport)
{
    // Losses are noticed inside the transport's and shell's own signals: delete them afterwards.
    if (shell) {
        shell.release()->deleteLater();
    }
    if (transport) {
        if (!transport->isClosed()) {
            transport->destroy();
        }
        transport.release()->deleteLater();
    }
}

// Called from inside coroutines, so the exception is stored in their task and reaches the caller
// when it awaits that task.
void ResilientSession::requireConnected() const
{
    if (!isConnected() || !transport_) {
        throw std::logic_error("session is not connected");
    }
}

void ResilientSession::cancelTimers()
{
    reconnectTimer_.cancel();
    keepaliveTimer_.cancel();
    shellExitTimer_.cancel();
}

void ResilientSession::stopListening()
{
    onlineSub_.cancel();
    vaultSub_.cancel();
    liveRecord_->stopListening();
}

void ResilientSession::closeSftp()
{
    // The member is emptied before close() runs, so anything the close sets off already finds no
    // browser here, while the local pointer keeps the object alive until the end.
    const std::shared_ptr<SysSftpBrowser> kept = std::move(sftp_);
    sftp_.reset();
    if (kept && !kept->isClosed()) {
        try {
            kept->close();
        } catch (const std::exception&) {
            // The connection goes anyway.
        }
    }
}

QCoro::Task<SshExecResult> ResilientSession::exec(QString command, std::optional<QString> stdinText,
                                                  milliseconds timeout)
{
    requireConnected();
    SshExecResult result = co_await transport_->exec(std::move(command), std::move(stdinText), timeout);
    co_return result;
}

QCoro::Task<std::unique_ptr<SshProcess>> ResilientSession::openProcess(QString command)
{
    requireConnected();
    std::unique_ptr<SshProcess> process = co_await transport_->openProcess(std::move(command));
    co_return process;
}

// Callers share one browser per connection. If two of them open at the same time, the first to
// finish stores its browser; the second closes its own client and returns the stored one.
QCoro::Task<std::shared_ptr<SftpBrowser>> ResilientSession::sftp()
{
    requireConnected();
    if (sftp_ && sftp_->isClosed()) {
        sftp_.reset(); // its user closed it: the next caller gets a new one
    }
    if (!sftp_) {
        // The session may be destroyed or reconnected during the await. The copied flag can be
        // read even when the session is gone, and comparing the transport with the opener rejects
        // a client that belongs to a replaced connection.
        std::shared_ptr<bool> alive = alive_;
        SshTransport* opener = transport_.get();
        std::unique_ptr<SftpClient> opened = co_await opener->openSftp();
        if (!*alive || transport_.get() != opener) {
            opened->close();
            throw std::logic_error("session is not connected");
        }
        if (!sftp_) {
            sftp_ = std::make_shared<SysSftpBrowser>(std::move(opened));
        } else {
            opened->close(); // another caller opened one meanwhile
        }
    }
    std::shared_ptr<SftpBrowser> kept = sftp_;
    co_return kept;
}

QCoro::Task<KeyInstallResult> ResilientSession::installKey(QString publicKeyLine)
{
    const InstallKeyResult result = co_await installPublicKey(std::move(publicKeyLine));
    co_return KeyInstallResult{result.outcome, result.message};
}

// Unlike exec(), this reports a missing connection, a rejected key line, a timeout or a failed
// command as an outcome with a short message, so callers need not catch those cases.
QCoro::Task<InstallKeyResult> ResilientSession::installPublicKey(QString publicKeyLine)
{
    if (!isConnected() || !transport_) {
        co_return InstallKeyResult{InstallKeyOutcome::failed, QStringLiteral("not_connected")};
    }
    QString script;
    try {
        // Through sh whatever the login shell is: fish or tcsh would not run the script itself.
        script = shCommand(AuthorizedKeys::installScript(publicKeyLine));
    } catch (const std::invalid_argument& error) {
        co_return InstallKeyResult{InstallKeyOutcome::failed, QString::fromUtf8(error.what())};
    }
    try {
        const SshExecResult result = co_await transport_->exec(script, std::nullopt, SshTransport::kDefaultExecTimeout);
        co_return AuthorizedKeys::parseInstallResult(result.stdoutText, result.stderrText, result.exitCode);
    } catch (const SshTimeoutException&) {
        co_return InstallKeyResult{InstallKeyOutcome::failed, QStringLiteral("timeout")};
    } catch (const std::exception& error) {
        co_return InstallKeyResult{InstallKeyOutcome::failed, errorTypeName(error)};
    }
}

// --- keep-alive and loss ---

void ResilientSession::startKeepalive(int generation)
{
    // Misses counted on the previous link must not count against the new one. The first ping goes
    // out one full interval from now.
    missedPings_ = 0;
    pingOutstanding_ = false;
    scheduleKeepaliveTick(generation);
}

void ResilientSession::scheduleKeepaliveTick(int generation)
{
    // Single shot: each tick books the next one, and the chain ends once the generation is
    // overtaken or the timer is cancelled.
    keepaliveTimer_ = clock_->schedule(kKeepaliveInterval, [this, generation, alive = alive_] {
        if (*alive) {
            keepaliveTick(generation);
        }
    });
}

void ResilientSession::keepaliveTick(int generation)
{
    if (!core_.isCurrent(generation) || !transport_) {
        return;
    }
    // Booked before the miss check because declareDead() leads to handleLost(), which cancels this
    // timer; booking it afterwards would leave a tick pending for a dead link.
    scheduleKeepaliveTick(generation);
    if (pingOutstanding_) {
        // No second ping is sent while one is unanswered; the silent interval itself counts as a
        // miss.
        if (++missedPings_ >= kMissesToDeclareDead) {
            declareDead(generation, kTimeoutReason);
        }
        return;
    }
    pingOutstanding_ = true;
    ping(generation);
}

QCoro::Task<> ResilientSession::ping(int generation)
{
    std::shared_ptr<bool> alive = alive_;
    const BoundedEnd end = co_await boundedOn(clock_, pingOn(transport_.get(), kPingLimit), kPingLimit);
    // A result from an overtaken generation says nothing about the present link, so it must touch
    // neither the flag nor the miss count.
    if (!*alive || !core_.isCurrent(generation)) {
        co_return;
    }
    pingOutstanding_ = false;
    // One answer clears all earlier misses, so only misses in a row end the link. A ping that
    // fails early counts as a miss just like one that runs out of time.
    if (end == BoundedEnd::completed) {
        missedPings_ = 0;
    } else if (++missedPings_ >= kMissesToDeclareDead) {
        declareDead(generation, kTimeoutReason);
    }
}

// A quick check for moments when the link is under suspicion, such as a wake-up or a network
// change. One missing answer within 3 s is enough here, whereas the keep-alive needs two misses.
// Calls made while a probe runs do nothing.
QCoro::Task<> ResilientSession::probe()
{
    if (!transport_ || probeRunning_ || core_.state() != LinkState::connected) {
        co_return;
    }
    std::shared_ptr<bool> alive = alive_;
    const int generation = core_.generation();
    probeRunning_ = true;
    const BoundedEnd end = co_await boundedOn(clock_, pingOn(transport_.get(), kProbeLimit), kProbeLimit);
    if (!*alive) {
        co_return;
    }
    probeRunning_ = false;
    // The generation is the one read before the await, so declareDead() ignores this verdict if
    // the link was replaced meanwhile.
    if (end != BoundedEnd::completed) {
        declareDead(generation, kTimeoutReason);
    }
}

// For a loss found from our side, where the transport may still believe it is open. With
// `immediate` the reconnect starts at once instead of waiting for the backoff.
void ResilientSession::declareDead(int generation, const QString& reason, bool immediate)
{
    if (!core_.isCurrent(generation)) {
        return;
    }
    // Moving to a new generation first makes every callback still bound to the old one stale, so
    // one loss cannot be handled twice.
    core_.nextGeneration();
    retire(nullptr, takeTransport());
    handleLost(reason, immediate);
}

// For a loss the transport reported itself; handleLost() takes and retires that transport.
void ResilientSession::handleTransportLost(int generation, const QString& reason)
{
    if (!core_.isCurrent(generation)) {
        return;
    }
    core_.nextGeneration();
    handleLost(reason, false);
}

void ResilientSession::handleLost(const QString& reason, bool immediate)
{
    if (closed_) {
        return;
    }
    // All work tied to the dead link is stopped before reconnecting. Cancelling the shell exit
    // timer is what turns a shell exit shortly followed by a transport loss into a reconnect
    // instead of a closed session.
    keepaliveTimer_.cancel();
    shellExitTimer_.cancel();
    pingOutstanding_ = false;
    probeRunning_ = false;
    closeSftp();
    // After declareDead() the transport has already been taken and is null here, which retire()
    // accepts.
    retire(std::move(shell_), takeTransport());
    output_->flush();
    log(QStringLiteral("disconnected"), reason);
    if (immediate) {
        restartNow(reason);
    } else {
        scheduleReconnect(reason);
    }
}

void ResilientSession::scheduleReconnect(const QString& reason)
{
    if (closed_) {
        return;
    }
    // Counted before the delay is worked out, so the first loss after a reset to 0 waits as
    // attempt 1.
    ++attempt_;
    LinkStatus status;
    status.attempt = attempt_;
    status.reason = reason;
    if (!online()) {
        // No timer: the network coming back restarts at once.
        reconnectTimer_.cancel();
        status.state = LinkState::offline;
        setLink(status);
        return;
    }
    const milliseconds delay = backoff_.delayFor(attempt_);
    status.state = core_.connectingState(hasConnected_);
    // The wall-clock time goes into the status only; the timer below counts the same delay on
    // clock_.
    status.retryAt = nowUtc() + std::chrono::duration_cast<std::chrono::microseconds>(delay);
    setLink(status);
    reconnectTimer_ = clock_->schedule(delay, [this, alive = alive_] {
        if (!*alive) {
            return;
        }
        // Drops the fired timer so that reconnectTimer_.active() means a retry is still waiting,
        // which onWakeEvent() relies on to tell a wait from a running attempt.
        reconnectTimer_.cancel();
        attemptConnect(core_.nextGeneration());
    });
}

// Skips any wait and starts again at attempt 1, so later failures climb the backoff from the
// bottom. The new generation overtakes an attempt that is still running. Without a reason the last
// one shown is kept.
void ResilientSession::restartNow(const std::optional<QString>& reason, bool userInitiated)
{
    reconnectTimer_.cancel();
    waitingForVault_ = false;
    if (userInitiated) {
        userInitiated_ = true;
    }
    attempt_ = 1;
    LinkStatus status;
    status.state = core_.connectingState(hasConnected_);
    status.attempt = attempt_;
    status.reason = reason ? reason : core_.status().reason;
    setLink(status);
    attemptConnect(core_.nextGeneration());
}

void ResilientSession::reconnectNow()
{
    if (closed_ || core_.state() == LinkState::closed) {
        return;
    }
    if (core_.state() == LinkState::connected) {
        probe(); // a link that looks fine is checked, not dropped
    } else {
        restartNow(std::nullopt, true);
    }
}

// Pins the session to one of the host's paths, or with no path lifts the pin. Lifting it leaves a
// connected link alone and restarts only a session that is not connected.
void ResilientSession::usePath(const std::optional<HostPath>& path)
{
    if (closed_ || core_.state() == LinkState::closed) {
        return; // a session whose shell ended stays closed
    }
    // The endpoint is looked up among the host's own paths and an unknown one throws before
    // anything changes, so a failed call leaves the earlier pin in place.
    std::optional<HostPath> chosen;
    if (path) {
        for (const HostPath& candidate : paths()) {
            if (candidate.sameEndpoint(*path)) {
                chosen = candidate;
                break;
            }
        }
        if (!chosen) {
            throw std::invalid_argument("path: not a path of this host");
        }
    }
    const bool hadForced = forcedPath_.value().has_value();
    forcedPath_.set(chosen);
    if (!chosen) {
        if (hadForced && core_.state() != LinkState::connected) {
            restartNow(std::nullopt, true);
        }
        return;
    }
    const bool connected = core_.state() == LinkState::connected;
    // Already on the wanted endpoint: the pin has been stored, and dropping a working link would
    // gain nothing.
    if (connected && currentPath_.sameEndpoint(*chosen)) {
        return;
    }
    currentPath_ = *chosen;
    const QString where = chosen->address + QLatin1Char(':') + QString::number(chosen->port);
    log(QStringLiteral("path_forced"), chosen->label.isEmpty() ? where : chosen->label + QStringLiteral(" · ") + where);
    if (connected) {
        // Set here because the restart reached through declareDead() and handleLost() does not
        // pass the user flag on.
        userInitiated_ = true;
        declareDead(core_.generation(), QStringLiteral("path_switch"), true);
    } else {
        restartNow(std::nullopt, true);
    }
}

// --- the remote shell ending ---

void ResilientSession::handleShellExited(int generation, std::optional<int> exitStatus)
{
    if (!core_.isCurrent(generation) || closed_) {
        return;
    }
    // A transport that ends within the grace period makes this a lost link instead.
    shellExitTimer_ = clock_->schedule(kShellExitGrace, [this, generation, exitStatus, alive = alive_] {
        if (*alive) {
            endAfterShellExit(generation, exitStatus);
        }
    });
}

QCoro::Task<> ResilientSession::endAfterShellExit(int generation, std::optional<int> exitStatus)
{
    if (!core_.isCurrent(generation) || closed_ || !transport_ || transport_->isClosed()) {
        co_return;
    }
    std::shared_ptr<bool> alive = alive_;
    // From here on the end is deliberate: pings, probes and transport signals of the old
    // generation can no longer start a reconnect.
    core_.nextGeneration();
    keepaliveTimer_.cancel();
    bool linksLive = false;
    // Revoked and failed links need no work; a single link in another state is enough to make the
    // revocation run, while the connection is still up.
    for (const SessionLink& link : links_.value()) {
        linksLive = linksLive || (link.state != SessionLinkState::revoked && link.state != SessionLinkState::failed);
    }
    if (linksLive) {
        co_await revokeLinksBounded();
        if (!*alive) {
            co_return;
        }
    }
    // The session may have been closed during the revocation, in which case the remaining steps
    // are not ours to do.
    if (closed_) {
        co_return;
    }
    std::unique_ptr<SshShell> shell = std::move(shell_);
    std::unique_ptr<SshTransport> transport = takeTransport();
    closeSftp();
    output_->flush();
    QString detail = QStringLiteral("shell_exited");
    // An exit status of 1 is logged as "shell_exited (1)"; the link status below carries the bare
    // reason.
    if (exitStatus) {
        detail += QStringLiteral(" (") + QString::number(*exitStatus) + QLatin1Char(')');
    }
    log(QStringLiteral("disconnected"), detail);
    stopListening();
    liveRecord_->remove();
    alsoOpenOn_.set({});
    LinkStatus status;
    status.state = LinkState::closed;
    status.reason = QStringLiteral("shell_exited");
    setLink(status);
    if (transport) {
        try {
            // Nothing after this await touches the session, so no check of `alive` is needed.
            co_await transport->close();
        } catch (const std::exception&) {
            transport->destroy();
        }
    }
    // Locals are destroyed in reverse order, so without this line the transport would be deleted
    // before its shell.
    shell.reset();
}

QCoro::Task<> ResilientSession::revokeLinksBounded()
{
    if (!environment_.revokeLinks) {
        co_return;
    }
    // Closing goes on whatever the revocation does, and waits for it only so long.
    co_await boundedOn(clock_, revokeOn(environment_.revokeLinks, this), kRevokeLimit);
}

// --- the world around the session ---

bool ResilientSession::retrying() const
{
    return core_.retrying(attempt_, runningAttempt_.has_value());
}

void ResilientSession::handleOnlineChanged(bool nowOnline)
{
    if (closed_) {
        return;
    }
    if (nowOnline) {
        if (core_.state() == LinkState::offline) {
            restartNow();
        } else if (core_.state() == LinkState::connected) {
            probe();
        }
        return;
    }
    // Going offline changes only a session that is trying to connect. A connected one is left to
    // the keep-alive, and one waiting for the vault keeps waiting for it.
    if (retrying() && !waitingForVault_) {
        reconnectTimer_.cancel();
        LinkStatus status;
        status.state = LinkState::offline;
        status.attempt = attempt_;
        status.reason = core_.status().reason;
        setLink(status);
    }
}

void ResilientSession::handleVaultStatus(VaultStatus status)
{
    if (closed_ || !waitingForVault_ || status != VaultStatus::unlocked) {
        return;
    }
    // Cleared before the attempt starts, so a repeated unlocked status does not start a second
    // one. The attempt count stays as it was.
    waitingForVault_ = false;
    attemptConnect(core_.nextGeneration());
}

void ResilientSession::onWakeEvent()
{
    if (closed_) {
        return;
    }
    switch (core_.state()) {
    case LinkState::connected:
        probe();
        return;
    case LinkState::connecting:
    case LinkState::reconnecting:
        if (!retrying() || !online() || waitingForVault_) {
            return;
        }
        // A waiting retry is brought forward at once. A running attempt is replaced only when it
        // is at least 2 s old: one started 1.5 s ago goes on, one started 5 s ago is restarted.
        if (reconnectTimer_.active()) {
            restartNow();
        } else if (runningAttempt_ == core_.generation() && runningAttemptStart_
                   && clock_->now() - *runningAttemptStart_ >= kStuckAttempt) {
            restartNow();
        }
        return;
    case LinkState::offline:
        if (online()) {
            restartNow();
        }
        return;
    case LinkState::failed:
    case LinkState::closed:
        return;
    }
}

void ResilientSession::markPaused()
{
    // Read from the clock reading that includes sleep, so the logged pause covers time the device
    // was suspended.
    pausedAt_ = clock_->nowWithSleep();
}

void ResilientSession::onAppResumed()
{
    if (closed_) {
        return;
    }
    // Taken and cleared in one step, so a second resume without a new pause logs nothing; the wake
    // handling at the end runs either way.
    const std::optional<milliseconds> pausedAt = std::exchange(pausedAt_, std::nullopt);
    const LinkState state = core_.state();
    if (pausedAt && state != LinkState::closed) {
        // This text is for the log and follows from the state alone; onWakeEvent() makes its own
        // decision with further conditions.
        QString action = QStringLiteral("nothing");
        if (state == LinkState::connected) {
            action = QStringLiteral("probe");
        } else if (state == LinkState::reconnecting || state == LinkState::connecting || state == LinkState::offline) {
            action = QStringLiteral("retry now");
        }
        log(QStringLiteral("resumed"), QStringLiteral("suspended ") + PathRace::seconds(clock_->nowWithSleep() - *pausedAt)
                                           + QStringLiteral(" s · ") + enumNameQ(state) + QStringLiteral(" · ")
                                           + action + QStringLiteral(" · net ") + networkDescription());
    }
    onWakeEvent();
}

} // namespace qm
