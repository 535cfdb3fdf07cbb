#include "ssh/resilient_session.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "core/enum_names.h"
#include "core/network_monitor.h"
#include "ssh/remote_persistence.h"
#include "ssh/sys_ssh_transport.h"

#include <QRandomGenerator>

#include <stdexcept>
#include <utility>

namespace qm {

using std::chrono::milliseconds;

namespace {

const QString kUnreachable = QStringLiteral("unreachable");
const QString kTimeout = QStringLiteral("timeout");

QCoro::Task<AttachExecResult> execOn(SshTransport* transport, QString command, milliseconds timeout)
{
    const SshExecResult result = co_await transport->exec(std::move(command), std::nullopt, timeout);
    AttachExecResult out{result.stdoutText, result.exitCode};
    co_return out;
}

// The remote steps of closing: once one timed out, the link answers nothing (a cut nobody noticed
// yet), and each later step would only wait out its own time limit; they fail at once instead.
QCoro::Task<AttachExecResult> execWhileAnswering(SshTransport* transport, std::shared_ptr<bool> silent, QString command,
                                                 milliseconds timeout)
{
    if (*silent) {
        throw SshTimeoutException(QStringLiteral("timeout"), QStringLiteral("link silent"));
    }
    try {
        AttachExecResult result = co_await execOn(transport, std::move(command), timeout);
        co_return result;
    } catch (const SshTimeoutException&) {
        *silent = true;
        throw;
    }
}

QCoro::Task<RaceResult> noRace()
{
    co_return RaceResult{};
}

QCoro::Task<ReachOutcome> unreached()
{
    co_return ReachOutcome::unreachable;
}

QCoro::Task<bool> refuseHostKey()
{
    co_return false;
}

QString persistenceName(ActivePersistence persistence)
{
    switch (persistence) {
    case ActivePersistence::tmux:
        return QStringLiteral("tmux");
    case ActivePersistence::screen:
        return QStringLiteral("screen");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

ResilientSession::ResilientSession(Credentials credentials, SessionEnvironment environment, SessionSpec spec,
                                   Options options)
    : credentials_(std::move(credentials)),
      environment_(std::move(environment)),
      spec_(std::move(spec)),
      handoff_(options.handoff),
      clock_(options.clock ? options.clock : std::make_shared<QtSessionClock>()),
      tmuxSocket_(QString::fromLatin1(RemotePersistence::kTmuxSocket)),
      verifier_(HostKeyVerifier::Services{}),
      backoff_([random = environment_.random ? environment_.random : QRandomGenerator::system()] {
          return random->generateDouble();
      })
{
    if (options.sessionId) {
        sessionId_ = *options.sessionId;
    } else {
        QRandomGenerator* random = environment_.random ? environment_.random : QRandomGenerator::system();
        sessionId_ = RemotePersistence::newSessionId([random](int bound) { return int(random->bounded(bound)); });
    }

    terminal_ = std::make_unique<VtermTerminalModel>();
    terminal_->onOutput = [this](QByteArrayView bytes) { sendBytes(bytes); };
    terminal_->onResize = [this](int columns, int rows) { resize(columns, rows); };
    output_ = std::make_unique<TerminalOutputBatcher>(*terminal_);

    const InitialPaths initial = initialPaths(spec_.accessPaths(), spec_.viaPath, spec_.lastPath);
    forcedPath_.set(initial.forced);
    currentPath_ = initial.current;

    HostKeyVerifier::Services services;
    services.pinned = [this](const QString& address, int port) -> std::optional<KnownHostItem> {
        if (!environment_.hostKeys) {
            return std::nullopt;
        }
        const std::shared_ptr<const KnownHostItem> item = environment_.hostKeys->pinned(address, port);
        return item ? std::optional<KnownHostItem>(*item) : std::nullopt;
    };
    services.pin = [this](KnownHostItem item) { return pinHostKey(std::move(item)); };
    services.decider = [this]() -> SessionManager::HostKeyDecider {
        return environment_.hostKeyDecider ? environment_.hostKeyDecider() : SessionManager::HostKeyDecider{};
    };
    services.log = [this](const QString& event, const QString& detail) { log(event, detail); };
    verifier_ = HostKeyVerifier(std::move(services));

    if (environment_.network) {
        onlineSub_ = environment_.network->online().subscribe([this](const bool& online) { handleOnlineChanged(online); });
    }
    if (environment_.vaultStatus) {
        vaultSub_ = environment_.vaultStatus->subscribe([this](const VaultStatus& status) { handleVaultStatus(status); });
    }

    SessionLiveRecord::View view;
    view.hostId = [this] { return spec_.hostId; };
    view.sessionId = [this] { return sessionId_; };
    view.deviceHost = [this] { return spec_.deviceHost; };
    view.customName = [this] { return customName_.value(); };
    view.specTitle = [this] { return spec_.title; };
    view.persistence = [this] { return persistence_.value(); };
    view.open = [this] { return !closed_ && core_.state() != LinkState::closed; };
    view.connected = [this] { return core_.state() == LinkState::connected; };
    view.multiPath = [this] { return multiPath(); };
    view.attachedPath = [this] { return attachedPath_; };
    view.links = [this] { return links_.value(); };
    liveRecord_ = std::make_unique<SessionLiveRecord>(environment_.liveSessions, *clock_, alsoOpenOn_, std::move(view),
                                                      std::move(options.liveItemId));
    liveRecord_->listen();
    linksSub_ = links_.subscribe([this](const std::vector<SessionLink>&) { liveRecord_->onLinksChanged(); });
    liveRecord_->refreshAlsoOpenOn();
    if (environment_.makeAgent) {
        agent_ = environment_.makeAgent(title());
    }
}

ResilientSession::~ResilientSession()
{
    *alive_ = false;
    linksSub_.cancel();
    liveRecord_.reset();
    core_.nextGeneration();
    if (shell_) {
        shell_->close();
    }
    closeSftp();
    if (std::unique_ptr<SshTransport> transport = takeTransport()) {
        transport->destroy();
    }
}

QString ResilientSession::title() const
{
    return customName_.value() ? *customName_.value() : spec_.title;
}

SshEndpoint ResilientSession::endpointOf(const HostPath& path) const
{
    return SshEndpoint{path.address, path.port, spec_.endpoint.username};
}

QString ResilientSession::endpoint() const
{
    return endpointOf(currentPath_).toString();
}

bool ResilientSession::isPersistent() const
{
    return persistence_.value() == ActivePersistence::tmux || persistence_.value() == ActivePersistence::screen;
}

std::vector<HostPath> ResilientSession::paths() const
{
    if (spec_.hostId && environment_.livePathsOf) {
        std::optional<std::vector<HostPath>> live = environment_.livePathsOf(*spec_.hostId);
        if (live && !live->empty()) {
            return *live;
        }
    }
    return spec_.accessPaths();
}

bool ResilientSession::isConnected() const
{
    return core_.state() == LinkState::connected && shell_ != nullptr;
}

QString ResilientSession::toString() const
{
    return QStringLiteral("ResilientSession(") + endpoint() + QStringLiteral(", ") + enumNameQ(core_.state())
           + QLatin1Char(')');
}

void ResilientSession::log(const QString& event, const std::optional<QString>& detail)
{
    if (environment_.log) {
        environment_.log->add(LogRecord{endpoint(), event, spec_.hostId, detail});
    }
}

void ResilientSession::setLink(LinkStatus status)
{
    core_.setLink(std::move(status), multiPath(), currentPath_, [this] { liveRecord_->publish(); });
}

bool ResilientSession::online() const
{
    return environment_.network == nullptr || environment_.network->online().value();
}

QString ResilientSession::networkDescription() const
{
    return environment_.network ? environment_.network->summary() : QStringLiteral("unknown");
}

void ResilientSession::start()
{
    userInitiated_ = true;
    LinkStatus status;
    status.state = LinkState::connecting;
    setLink(status);
    attemptConnect(core_.nextGeneration());
}

void ResilientSession::sendText(const QString& text)
{
    sendBytes(text.toUtf8());
}

void ResilientSession::sendBytes(QByteArrayView bytes)
{
    if (isConnected() && !bytes.isEmpty()) {
        shell_->write(bytes.toByteArray());
    }
}

QCoro::Task<> ResilientSession::runSnippet(const QString& snippetId)
{
    std::optional<SnippetItem> snippet;
    if (environment_.snippetById) {
        snippet = environment_.snippetById(snippetId);
    }
    if (!snippet) {
        throw std::invalid_argument("snippetId: unknown snippet");
    }
    QString script = snippet->script;
    if (!script.endsWith(QLatin1Char('\n'))) {
        script += QLatin1Char('\n');
    }
    sendText(script);
    co_return;
}

void ResilientSession::rename(const std::optional<QString>& name)
{
    std::optional<QString> trimmed;
    if (name && !name->trimmed().isEmpty()) {
        trimmed = name->trimmed();
    }
    if (trimmed != customName_.value()) {
        customName_.set(trimmed);
        liveRecord_->onRenamed();
    }
}

void ResilientSession::resize(int columns, int rows)
{
    if (columns <= 0 || rows <= 0) {
        return;
    }
    columns_ = columns;
    rows_ = rows;
    if (isConnected()) {
        shell_->resize(columns, rows);
    }
}

QCoro::Task<> ResilientSession::attemptConnect(int generation)
{
    if (closed_ || !core_.isCurrent(generation)) {
        co_return;
    }
    std::shared_ptr<bool> alive = alive_;
    runningAttempt_ = generation;
    const milliseconds started = clock_->now();
    runningAttemptStart_ = started;
    try {
        co_await runAttempt(generation);
    } catch (const std::exception& error) {
        if (*alive && core_.isCurrent(generation)) {
            attemptFailed(kUnreachable, started, errorTypeName(error));
        }
    }
    if (*alive && runningAttempt_ == generation) {
        runningAttempt_.reset();
        runningAttemptStart_.reset();
    }
}

// Uses nothing of the session once resumed: the session may be gone by then.
QCoro::Task<> ResilientSession::retryPause(milliseconds delay)
{
    OnceEvent done;
    pauseWake_ = done;
    Subscription timer = clock_->schedule(delay, [done]() mutable { done.fire(); });
    co_await done;
}

QCoro::Task<> ResilientSession::noPause()
{
    co_return;
}

QCoro::Task<> ResilientSession::runAttempt(int generation)
{
    std::shared_ptr<bool> alive = alive_;
    if (!online()) {
        LinkStatus status;
        status.state = LinkState::offline;
        status.attempt = attempt_;
        status.reason = core_.status().reason;
        setLink(status);
        co_return;
    }

    SshCredentials credentials;
    try {
        credentials = co_await credentials_();
    } catch (const VaultException&) {
        if (!*alive) {
            co_return;
        }
        waitingForVault_ = true;
        LinkStatus status;
        status.state = core_.connectingState(hasConnected_);
        status.attempt = attempt_;
        status.reason = QStringLiteral("vault_locked");
        setLink(status);
        co_return;
    }
    if (!*alive || !core_.isCurrent(generation)) {
        co_return;
    }
    waitingForVault_ = false;

    // The hooks outlive the session when it goes mid-race: each checks that it is still there.
    Preflight::Hooks hooks;
    hooks.isCurrent = [this, generation, alive] { return *alive && !closed_ && core_.isCurrent(generation); };
    hooks.online = [this, alive] { return *alive && online(); };
    hooks.race = [this, generation, alive] { return *alive ? raceRound(generation) : noRace(); };
    hooks.onWaiting = [this, alive](const RaceResult& result, bool first, milliseconds retryIn) {
        if (!*alive) {
            return;
        }
        const QString pathsText = multiPath() ? QStringLiteral(" · paths: ") + result.log.join(QStringLiteral(", "))
                                              : QString();
        if (first) {
            log(QStringLiteral("waiting_network"),
                result.reason + QStringLiteral(" · net ") + networkDescription() + pathsText);
        }
        LinkStatus status;
        status.state = core_.connectingState(hasConnected_);
        status.attempt = attempt_;
        status.reason = result.reason;
        status.retryAt = nowUtc() + std::chrono::duration_cast<std::chrono::microseconds>(retryIn);
        status.waitingForNetwork = true;
        setLink(status);
    };
    hooks.onExpired = [this, alive](const RaceResult& result, milliseconds raceStarted) {
        if (!*alive) {
            return;
        }
        const QString pathsText = multiPath() ? QStringLiteral(" · paths: ") + result.log.join(QStringLiteral(", "))
                                              : QString();
        attemptFailed(result.reason, raceStarted, QStringLiteral("preflight window") + pathsText);
    };
    hooks.pause = [this, alive](milliseconds delay) { return *alive ? retryPause(delay) : noPause(); };
    const Preflight::Result preflight = co_await Preflight::run(clock_, std::move(hooks));
    if (!*alive || !preflight.proceed || !core_.isCurrent(generation) || closed_) {
        co_return;
    }
    currentPath_ = *preflight.winner;
    if (preflight.waited || multiPath()) {
        LinkStatus status;
        status.state = core_.connectingState(hasConnected_);
        status.attempt = attempt_;
        status.reason = core_.status().reason;
        status.forcedPath = currentPath_;
        setLink(status);
    }

    verifier_.clearReason();
    const bool mayAsk = userInitiated_ || !hasConnected_;
    userInitiated_ = false;
    const milliseconds start = clock_->now();

    // Tied to this attempt and its path: a check that arrives once the attempt was abandoned (or
    // the session is gone) answers no without asking or pinning anything.
    const HostPath attemptPath = currentPath_;
    SshConnector::HostKeyCheck check = [this, mayAsk, generation, attemptPath, alive](const QString& keyType,
                                                                                      const QString& fingerprint) {
        PresentedHostKey key{keyType, fingerprint};
        return *alive ? verifyHostKey(key, mayAsk, generation, attemptPath) : refuseHostKey();
    };
    SshConnector::StageReport onStage = [this, generation, alive](ConnectStage stage) {
        if (*alive) {
            core_.setStage(generation, stage);
        }
    };
    const SshEndpoint target = endpointOf(currentPath_);
    std::unique_ptr<SshTransport> transport;
    try {
        transport = co_await environment_.connector->connect(std::move(credentials), target,
                                                             environment_.connectTimeout, std::move(check), agent_,
                                                             std::move(onStage));
    } catch (const SshConnectException& error) {
        if (*alive && core_.isCurrent(generation)) {
            onConnectFailed(error, start);
        }
        co_return;
    } catch (const std::exception& error) {
        // The host-key check's own failure (the pin could not be written): no retry mends it.
        if (*alive && core_.isCurrent(generation)) {
            markConnectFailed(QStringLiteral("unknown"), clock_->now() - start, errorTypeName(error));
            fail(QStringLiteral("unknown"), QStringLiteral("pin: ") + errorTypeName(error));
        }
        co_return;
    }
    if (!*alive) {
        transport->destroy();
        co_return;
    }
    if (!core_.isCurrent(generation) || closed_) {
        transport->destroy();
        co_return;
    }
    if (PathRace::isRelayPath(currentPath_)) {
        lastRelayFailure_.reset();
    }
    core_.setStage(generation, ConnectStage::openingShell);
    transport_ = std::move(transport);
    watchTransport(generation);
    try {
        co_await attachShell(generation);
    } catch (const std::exception& error) {
        if (*alive && core_.isCurrent(generation)) {
            retire(nullptr, takeTransport());
            attemptFailed(kUnreachable, start, QStringLiteral("attach: ") + errorTypeName(error));
        }
    }
}

QCoro::Task<RaceResult> ResilientSession::raceRound(int generation)
{
    const std::vector<HostPath> all = paths();
    AccessPathRace::Options options;
    options.order = PathRace::pathOrder(all, currentPath_, forcedPath_.value());
    bool hasRelay = false;
    for (const HostPath& path : options.order) {
        hasRelay = hasRelay || PathRace::isRelayPath(path);
    }
    options.skipLocalNetwork = !forcedPath_.value() && hasRelay && PathRace::isMobileOnly(networkDescription());
    options.probeTimeout = PathRace::probeTimeout(all.size());
    if (lastRelayFailure_) {
        options.sinceRelayFailure = clock_->now() - *lastRelayFailure_;
    }
    options.reach = [this, alive = alive_](HostPath path, milliseconds timeout) {
        return *alive ? reach(std::move(path), timeout) : unreached();
    };
    options.isCurrent = [this, generation, alive = alive_] { return *alive && !closed_ && core_.isCurrent(generation); };
    options.onPathStarted = [this, alive = alive_](const HostPath& path) {
        if (!*alive) {
            return;
        }
        currentPath_ = path;
        if (multiPath()) {
            LinkStatus status = core_.status();
            status.forcedPath = path;
            setLink(status);
        }
    };
    options.onProgress = [this, alive = alive_](const std::vector<PathProbe>& probes,
                                                const std::optional<HostPath>& winner) {
        if (!*alive) {
            return;
        }
        ConnectProgress progress;
        progress.stage = ConnectStage::probing;
        progress.probes = probes;
        progress.path = winner;
        core_.setProgress(progress);
    };
    RaceResult result = co_await AccessPathRace::run(clock_, std::move(options));
    co_return result;
}

QCoro::Task<ReachOutcome> ResilientSession::reach(HostPath path, milliseconds timeout)
{
    const SshEndpoint target = endpointOf(path);
    try {
        co_await environment_.connector->reach(target, timeout);
    } catch (const SshConnectException& error) {
        co_return error.failure() == SshConnectFailure::timeout ? ReachOutcome::timeout : ReachOutcome::unreachable;
    } catch (const std::exception&) {
        co_return ReachOutcome::unreachable;
    }
    co_return ReachOutcome::reached;
}

QCoro::Task<> ResilientSession::pinHostKey(KnownHostItem item)
{
    if (environment_.hostKeys) {
        co_await environment_.hostKeys->pin(std::move(item));
    }
}

QCoro::Task<bool> ResilientSession::verifyHostKey(PresentedHostKey key, bool mayAsk, int generation, HostPath path)
{
    std::shared_ptr<bool> alive = alive_;
    std::function<bool()> isCurrent = [this, alive, generation] {
        return *alive && !closed_ && core_.isCurrent(generation);
    };
    if (!isCurrent()) {
        co_return false;
    }
    std::vector<HostPath> all = paths();
    const bool accepted = co_await verifier_.verify(key, mayAsk, std::move(path), std::move(all), std::move(isCurrent));
    co_return accepted;
}

void ResilientSession::markConnectFailed(const QString& reason, milliseconds elapsed,
                                         const std::optional<QString>& detail)
{
    std::vector<PathProbe> probes = core_.progress().value().probes;
    for (PathProbe& probe : probes) {
        if (probe.path.sameEndpoint(currentPath_)) {
            PathProbeChanges changes;
            changes.reason = reason;
            changes.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
            changes.detail = detail ? detail : probe.detail;
            probe = probe.copyWith(PathProbeState::failed, changes);
        }
    }
    ConnectProgress progress;
    progress.stage = ConnectStage::idle;
    progress.probes = std::move(probes);
    core_.setProgress(progress);
}

void ResilientSession::onConnectFailed(const SshConnectException& error, milliseconds start)
{
    const bool relay = PathRace::isRelayPath(currentPath_);
    if (relay) {
        lastRelayFailure_ = clock_->now();
    }
    const std::optional<QString> relayDetail = relay ? error.detail() : std::nullopt;
    const QString authReason = relay || spec_.deviceHost ? QStringLiteral("device_key_refused")
                                                         : QStringLiteral("auth_failed");
    const QString otherReason = relay ? PathRace::relayReason(error.detail()) : kUnreachable;
    QString probeReason;
    switch (error.failure()) {
    case SshConnectFailure::authFailed:
        probeReason = authReason;
        break;
    case SshConnectFailure::hostKeyRejected:
        probeReason = QStringLiteral("host_key_changed");
        break;
    case SshConnectFailure::timeout:
        probeReason = kTimeout;
        break;
    default:
        probeReason = otherReason;
        break;
    }
    markConnectFailed(probeReason, clock_->now() - start, error.detail());

    switch (error.failure()) {
    case SshConnectFailure::authFailed:
        fail(authReason);
        return;
    case SshConnectFailure::hostKeyRejected:
        fail(verifier_.reason().value_or(QStringLiteral("host_key_changed")));
        return;
    case SshConnectFailure::unreachable:
        if (PathRace::isHardRelayReason(otherReason)) {
            fail(otherReason, error.detail());
        } else {
            attemptFailed(otherReason, start, relayDetail);
        }
        return;
    case SshConnectFailure::timeout:
        attemptFailed(kTimeout, start, relayDetail);
        return;
    case SshConnectFailure::other:
        attemptFailed(verifier_.reason().value_or(kUnreachable), start, error.detail());
        return;
    }
}

void ResilientSession::fail(const QString& reason, const std::optional<QString>& detail)
{
    cancelTimers(); // nothing retries a failed session until the user does
    const std::optional<QString> shown = detail && !detail->isEmpty() ? detail : std::nullopt;
    log(QStringLiteral("failed"), failedDetail(reason, shown));
    LinkStatus status;
    status.state = LinkState::failed;
    status.attempt = attempt_;
    status.reason = reason;
    setLink(status);
}

void ResilientSession::attemptFailed(const QString& reason, milliseconds start, const std::optional<QString>& detail)
{
    const std::optional<QString> shown = detail && !detail->isEmpty() ? detail : std::nullopt;
    log(QStringLiteral("attempt_failed"),
        attemptFailedDetail(reason, clock_->now() - start, attempt_ == 0 ? 1 : attempt_, networkDescription(), shown));
    scheduleReconnect(reason);
}

QCoro::Task<AttachExecResult> ResilientSession::attachExec(QString command, milliseconds timeout)
{
    if (!transport_) {
        throw SshChannelException(ChannelError::connectionClosed, QStringLiteral("not connected"));
    }
    return execOn(transport_.get(), std::move(command), timeout);
}

QCoro::Task<> ResilientSession::attachShell(int generation)
{
    std::shared_ptr<bool> alive = alive_;
    const bool reconnection = hasConnected_;

    SessionAttach::Input input;
    input.specPersistence = spec_.persistence;
    input.persistence = persistence_.value();
    input.sessionId = sessionId_;
    input.tmuxSocket = tmuxSocket_;
    input.handoff = handoff_;
    input.reconnection = reconnection;
    input.shared = handoff_ || !alsoOpenOn_.value().isEmpty();
    input.scrollbackPrefilled = scrollbackPrefilled_;
    input.columns = columns_;
    input.rows = rows_;
    SessionAttach::Exec exec = [this](QString command, milliseconds timeout) {
        return attachExec(std::move(command), timeout);
    };
    std::function<bool()> isCurrent = [this, generation, alive] {
        return *alive && !closed_ && core_.isCurrent(generation);
    };
    std::function<void(ActivePersistence)> onDetected = [this, alive](ActivePersistence detected) {
        if (*alive) {
            persistence_.set(detected);
        }
    };
    const SessionAttach::Plan plan = co_await SessionAttach::prepare(std::move(exec), std::move(input),
                                                                     std::move(isCurrent), std::move(onDetected));
    if (!*alive || plan.stale || !core_.isCurrent(generation)) {
        co_return;
    }
    persistence_.set(plan.persistence);
    tmuxSocket_ = plan.tmuxSocket;
    scrollbackPrefilled_ = plan.scrollbackPrefilled;
    if (!plan.scrollback.isEmpty()) {
        output_->addText(plan.scrollback);
    }

    std::unique_ptr<SshShell> shell = co_await transport_->openShell(columns_, plan.shellCommand, plan.shellRows);
    if (!*alive) {
        shell->close();
        co_return;
    }
    if (!core_.isCurrent(generation) || closed_) {
        shell->close();
        co_return;
    }
    shell_ = std::move(shell);
    QObject::connect(shell_.get(), &SshShell::output, shell_.get(), [this](QByteArray bytes) { output_->add(bytes); });
    QObject::connect(shell_.get(), &SshShell::finished, shell_.get(),
                     [this, generation](std::optional<int> status) { handleShellExited(generation, status); });

    attempt_ = 0;
    hasConnected_ = true;
    attachedPath_ = currentPath_;
    LinkStatus status;
    status.state = LinkState::connected;
    setLink(status);
    core_.setStage(generation, ConnectStage::connected);
    log(reconnection ? QStringLiteral("reconnected") : QStringLiteral("connected"), persistenceName(plan.persistence));

    // For tmux this second size makes the attached client redraw at the real size.
    shell_->resize(columns_, rows_);

    if (reconnection && plan.persistence == ActivePersistence::none) {
        output_->addText(reconnectHintLine(environment_.persistenceHint));
    }
    startKeepalive(generation);
    if (!reconnection) {
        liveRecord_->startHeartbeat();
    }
    if (spec_.hostId && environment_.touchHost) {
        std::optional<HostPath> used;
        if (multiPath()) {
            used = currentPath_;
        }
        environment_.touchHost(*spec_.hostId, used, reconnection);
    }
    if (environment_.onAttached) {
        try {
            environment_.onAttached(*this, reconnection);
        } catch (const std::exception&) {
            // Discovery after an attach is best effort.
        }
    }
    if (!reconnection && spec_.startupSnippetId) {
        try {
            co_await runSnippet(*spec_.startupSnippetId);
        } catch (const std::exception&) {
            // A startup snippet that is gone leaves the shell as it is.
        }
    }
}

QCoro::Task<> ResilientSession::close()
{
    const bool terminate = environment_.closeKeepsSession ? !environment_.closeKeepsSession() : true;
    co_await closeSession(terminate);
}

QCoro::Task<> ResilientSession::terminate()
{
    co_await closeSession(true);
}

QCoro::Task<> ResilientSession::closeSession(bool terminate)
{
    if (closed_) {
        co_return;
    }
    std::shared_ptr<bool> alive = alive_;
    closed_ = true;
    if (agent_) {
        agent_->clear();
    }
    if (core_.state() == LinkState::closed) {
        co_return; // the remote shell exited and took everything down already
    }
    core_.markCloseRequested();
    core_.nextGeneration();
    cancelTimers();
    // An attempt pausing between two races ends now instead of outliving the close.
    if (std::optional<OnceEvent> wake = std::exchange(pauseWake_, std::nullopt)) {
        wake->fire();
        if (!*alive) {
            co_return;
        }
    }

    if (isConnected()) {
        co_await revokeLinksBounded();
        if (!*alive) {
            co_return;
        }
    }

    std::unique_ptr<SshTransport> transport = takeTransport();
    std::unique_ptr<SshShell> shell = std::move(shell_);
    stopListening();
    closeSftp();
    const bool persistent = isPersistent();
    const bool connectionAlive = transport && !transport->isClosed();
    bool killCommandRan = false;
    bool killLost = false;

    if (connectionAlive) {
        SshTransport* raw = transport.get();
        auto silent = std::make_shared<bool>(false);
        SessionAttach::Exec exec = [raw, silent](QString command, milliseconds timeout) {
            return execWhileAnswering(raw, silent, std::move(command), timeout);
        };
        std::optional<int> before;
        if (persistent && terminate) {
            before = co_await SessionAttach::attachedBeforeDetach(exec, persistence_.value(), sessionId_, tmuxSocket_);
        }
        if (shell) {
            shell->close();
        }
        if (persistent && terminate) {
            std::optional<QString> kill;
            try {
                kill = co_await SessionAttach::killCommandIfLast(exec, *clock_, persistence_.value(), sessionId_,
                                                                 tmuxSocket_, before);
            } catch (const std::exception&) {
                kill.reset();
            }
            if (*silent) {
                killLost = true; // nothing of the kept session could be learnt or ended
            } else if (kill) {
                try {
                    co_await raw->exec(*kill, std::nullopt, SessionAttach::kClientCountTimeout);
                    killCommandRan = true;
                } catch (const SshTimeoutException&) {
                    killLost = true;
                } catch (const SshChannelException& error) {
                    // Output beyond the limit means the kill ran. A channel the host refused or a
                    // connection lost means it never ran: the kept session is still there, and
                    // its record stays so that it can be stopped later.
                    killCommandRan = error.is(ChannelError::outputTooLarge);
                    killLost = !killCommandRan;
                } catch (const std::exception&) {
                    // Whether the kill ran is not known: the session is not taken as ended.
                    killLost = true;
                }
            }
        }
        if (*silent || killLost) {
            raw->destroy(); // an orderly close would wait out its time limit as well
        } else {
            try {
                co_await raw->close();
            } catch (const std::exception&) {
                raw->destroy();
            }
        }
    } else {
        if (shell) {
            shell->close();
        }
        if (transport) {
            transport->destroy();
        }
    }
    if (!*alive) {
        co_return;
    }

    const CloseOutcome outcome =
        qm::closeOutcome(connectionAlive && !killLost, persistent, terminate, hasConnected_, killCommandRan);
    closeOutcome_ = outcome;
    // A session still on the host keeps its record, so that it can be re-opened or stopped later.
    if (outcome == CloseOutcome::kept || outcome == CloseOutcome::unreachable) {
        co_await liveRecord_->keep();
    } else {
        co_await liveRecord_->remove();
    }
    if (!*alive) {
        co_return;
    }
    log(QStringLiteral("disconnected"), closeOutcomeName(outcome));
    output_->dispose();
    alsoOpenOn_.set({});
    LinkStatus status;
    status.state = LinkState::closed;
    setLink(status);
}

} // namespace qm
