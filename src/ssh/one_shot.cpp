/*
 * Opens a fresh SSH connection for a single purpose, either one command or one local port forward,
 * and gives it up afterwards. Both paths resolve the host id through `target`, which needs an
 * unlocked vault, and then connect with a host key check that accepts pinned keys only.
 * `runCommand` closes its connection before it returns or throws, while `openTunnel` hands the
 * connection to the returned tunnel, whose `close` ends it. Connection failures are turned into
 * `CommandRunException` codes, by a separate mapping for each of the two uses.
 */
#include "ssh/one_shot.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "ssh/async_wait.h"
#include "ssh/resilient_session_model.h"
#include "ssh/sys_ssh_transport.h"

namespace qm {

namespace {

using namespace std::chrono_literals;

// Timeout and unreachable become one code here, and a failure of kind other is reported as failed.
// The tunnel mapping below keeps timeout apart and turns other into unreachable.
CommandRunError runCodeOf(SshConnectFailure failure)
{
    switch (failure) {
    case SshConnectFailure::authFailed:
        return CommandRunError::authFailed;
    case SshConnectFailure::hostKeyRejected:
        return CommandRunError::hostKeyUnknown;
    case SshConnectFailure::unreachable:
    case SshConnectFailure::timeout:
        return CommandRunError::unreachable;
    case SshConnectFailure::other:
        break;
    }
    return CommandRunError::failed;
}

// A tunnel's caller tells a slow host from a dead one, unlike a command's.
CommandRunError tunnelCodeOf(SshConnectFailure failure)
{
    switch (failure) {
    case SshConnectFailure::authFailed:
        return CommandRunError::authFailed;
    case SshConnectFailure::hostKeyRejected:
        return CommandRunError::hostKeyUnknown;
    case SshConnectFailure::timeout:
        return CommandRunError::timeout;
    case SshConnectFailure::unreachable:
    case SshConnectFailure::other:
        break;
    }
    return CommandRunError::unreachable;
}

QCoro::Task<std::unique_ptr<SshTransport>> connectWith(SshConnector* connector, SshCredentials credentials,
                                                        SshEndpoint endpoint, std::chrono::milliseconds timeout,
                                                        SshConnector::HostKeyCheck check)
{
    std::unique_ptr<SshTransport> transport =
        co_await connector->connect(std::move(credentials), std::move(endpoint), timeout, std::move(check));
    co_return transport;
}

// Runs the command on an open connection: output capped per stream, bounded by `timeout`.
QCoro::Task<CommandResult> runOn(SshTransport* transport, QString command, std::chrono::milliseconds timeout,
                                 std::chrono::steady_clock::time_point start)
{
    std::unique_ptr<SshProcess> process = co_await transport->openProcess(std::move(command));
    // Shared with the signal handlers, so the buffers last as long as the connections that write
    // to them.
    auto out = std::make_shared<CappedBuffer>();
    auto err = std::make_shared<CappedBuffer>();
    // Connected before the coroutine suspends again, because a Qt signal emitted without a
    // receiver is lost.
    QObject::connect(process.get(), &SshProcess::stdoutData, process.get(), [out](const QByteArray& bytes) { out->add(bytes); });
    QObject::connect(process.get(), &SshProcess::stderrData, process.get(), [err](const QByteArray& bytes) { err->add(bytes); });
    // A command that reads its input sees the end of it at once and does not wait there until the
    // timeout.
    process->closeStdin();
    // The channel ends once both streams have ended and the exit status came, or did not come
    // within the connection's exit-status wait (5 s after the output ended).
    const bool ended = co_await waitForSignal(process.get(), &SshProcess::finished, timeout);
    // Both conditions are needed: a process that finished just as the wait ran out still gives a
    // normal result. Otherwise it is killed and the output collected so far is dropped with the
    // exception.
    if (!ended && !process->isDone()) {
        process->kill();
        throw CommandRunException(CommandRunError::timeout, QStringLiteral("no end of output within %1 ms").arg(timeout.count()));
    }
    CommandResult result;
    result.stdoutText = out->text();
    result.stderrText = err->text();
    result.exitCode = process->exitStatus();
    result.truncated = out->truncated() || err->truncated();
    // Counted from `start`, which the caller takes before connecting, so the duration includes the
    // connection setup. The timeout above bounds only the wait for the command.
    result.duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    co_return result;
}

} // namespace

// Keeps the first `kCap` bytes and drops the rest. With room for 10 bytes, a chunk of 15 leaves
// its first 10 and marks the buffer truncated, while a chunk of exactly 10 fills it without the
// mark. Once full, an empty chunk changes nothing.
void CappedBuffer::add(const QByteArray& chunk)
{
    const qsizetype room = kCap - bytes_.size();
    if (room <= 0) {
        truncated_ = truncated_ || !chunk.isEmpty();
        return;
    }
    if (chunk.size() > room) {
        bytes_.append(chunk.constData(), room);
        truncated_ = true;
        return;
    }
    bytes_.append(chunk);
}

// Throws `CommandRunException` for a locked vault or an unknown id, before any connection is
// tried. The lock is checked first, so a locked vault is not reported as a missing host.
OneShotTarget OneShotConnections::target(const QString& hostId) const
{
    VaultRepository& vault = services_.source->vault();
    if (vault.status().value() != VaultStatus::unlocked) {
        throw CommandRunException(CommandRunError::locked, QStringLiteral("the vault is locked"));
    }
    const auto host = vault.byId<HostItem>(hostId);
    if (!host) {
        throw CommandRunException(CommandRunError::hostNotFound, QStringLiteral("no host with this id"));
    }
    OneShotTarget target;
    target.hostId = hostId;
    target.spec = services_.source->specOf(*host);
    target.endpoint = endpointOf(target.spec);
    return target;
}

SshEndpoint OneShotConnections::endpointOf(const SessionSpec& spec)
{
    // An explicitly chosen path wins over the last one used, and the first access path is the
    // fallback. That fallback needs at least one access path in the spec.
    const HostPath path = spec.viaPath ? *spec.viaPath : spec.lastPath ? *spec.lastPath : spec.accessPaths().front();
    return SshEndpoint{path.address, path.port, spec.endpoint.username};
}

QCoro::Task<std::unique_ptr<SshTransport>> OneShotConnections::connect(OneShotTarget target) const
{
    const SshCredentials credentials = services_.source->credentialsOf(target.hostId);
    const VaultSessionSource* source = services_.source;
    const SessionSpec spec = target.spec;
    // Only keys pinned already: a one-shot connection has nobody to ask.
    SshConnector::HostKeyCheck check = [source, spec](QString keyType, QString fingerprint) -> QCoro::Task<bool> {
        bool pinned = false;
        try {
            pinned = source->pinnedMatches(spec, keyType, fingerprint);
        } catch (const std::exception&) {
            // A failed lookup counts as not pinned, so the connection is refused.
            pinned = false; // the vault locked meanwhile
        }
        co_return pinned;
    };
    std::unique_ptr<SshTransport> transport =
        co_await connectWith(services_.connector, credentials, target.endpoint, services_.connectTimeout, std::move(check));
    co_return transport;
}

QCoro::Task<> OneShotConnections::closeBounded(std::unique_ptr<SshTransport> transport)
{
    if (!transport) {
        co_return;
    }
    // The outcome is carried in a flag so that a timeout and a failed close end in the same
    // `destroy` below. The caller waits about three seconds at most and sees no exception from the
    // close.
    bool closed = false;
    try {
        const QString what = QStringLiteral("close");
        co_await withTimeout(transport->close(), 3s, what);
        closed = true;
    } catch (const std::exception&) {
        closed = false;
    }
    if (!closed) {
        transport->destroy();
    }
}

void OneShotConnections::log(const OneShotTarget& target, const QString& event, const QString& detail) const
{
    if (services_.log) {
        services_.log->add({.endpoint = target.endpoint.toString(), .event = event, .hostId = target.hostId, .detail = detail});
    }
}

QCoro::Task<CommandResult> OneShotConnections::runCommand(QString hostId, QString command,
                                                          std::chrono::milliseconds timeout) const
{
    const OneShotTarget target = this->target(hostId);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<SshTransport> transport;
    // The failures are stored and handled after the try block. Only a refused connection is
    // written to the connection log; other errors pass on just their type name.
    std::optional<SshConnectException> refused;
    std::optional<QString> otherError;
    try {
        transport = co_await connect(target);
    } catch (const SshConnectException& error) {
        refused = error;
    } catch (const std::exception& error) {
        otherError = errorTypeName(error);
    }
    if (refused) {
        log(target, QStringLiteral("failed"), QStringLiteral("mcp_command: ") + enumNameQ(refused->failure()));
        throw CommandRunException(runCodeOf(refused->failure()), refused->detail().value_or(QString()));
    }
    if (otherError) {
        throw CommandRunException(CommandRunError::failed, *otherError);
    }

    CommandResult result;
    // C++ does not allow `co_await` inside a catch handler, so the exception is kept here, the
    // connection is closed first, and only then is it thrown again.
    std::exception_ptr failure;
    try {
        result = co_await runOn(transport.get(), std::move(command), timeout, start);
    } catch (const CommandRunException&) {
        failure = std::current_exception();
    } catch (const std::exception& error) {
        // Other exceptions are wrapped, so that a failure while the command runs reaches the
        // caller as a `CommandRunException` too.
        failure = std::make_exception_ptr(CommandRunException(CommandRunError::failed, errorTypeName(error)));
    }
    co_await closeBounded(std::move(transport));
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<LocalTunnel> OneShotConnections::openTunnel(QString hostId, QString destinationAddress,
                                                        int destinationPort) const
{
    const OneShotTarget target = this->target(hostId);
    std::unique_ptr<SshTransport> transport;
    try {
        transport = co_await connect(target);
    } catch (const SshConnectException& error) {
        log(target, QStringLiteral("failed"), QStringLiteral("db_tunnel: ") + enumNameQ(error.failure()));
        throw CommandRunException(tunnelCodeOf(error.failure()), error.detail().value_or(QString()));
    }

    std::unique_ptr<ForwardHandle> forward;
    std::optional<QString> forwardError;
    try {
        const QString loopback = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port, read back below from `boundPort`. Listening on
        // the loopback address keeps the tunnel reachable from this computer only.
        forward = co_await transport->openLocalForward(loopback, 0, destinationAddress, destinationPort);
    } catch (const std::exception& error) {
        forwardError = errorTypeName(error);
    }
    if (forwardError) {
        // No tunnel exists yet to own the connection, so it has to be ended here.
        transport->destroy();
        throw CommandRunException(CommandRunError::failed, *forwardError);
    }
    const int port = forward->boundPort();
    log(target, QStringLiteral("db_tunnel"),
        destinationAddress + QLatin1Char(':') + QString::number(destinationPort) + QStringLiteral(" via 127.0.0.1:")
            + QString::number(port));

    // The tunnel owns its connection; closing twice does nothing more.
    struct Held {
        // Members are destroyed in reverse order, so the forward goes before its connection even
        // if `close` is never called and the last copy of the closure is simply dropped.
        std::unique_ptr<SshTransport> transport;
        std::unique_ptr<ForwardHandle> forward;
    };
    // Shared, so that copies of the closure act on one connection; the unique pointers inside
    // could not be copied.
    auto held = std::make_shared<Held>(Held{std::move(transport), std::move(forward)});
    LocalTunnel tunnel;
    tunnel.port = port;
    tunnel.close = [held] {
        // Each pointer is reset after use, which makes a second call find nothing to do. The
        // forward is closed first because it runs over the connection.
        if (held->forward) {
            try {
                held->forward->close();
            } catch (const std::exception&) {
                // Closing is best effort: the connection goes next anyway.
            }
            held->forward.reset();
        }
        if (held->transport) {
            held->transport->destroy();
            held->transport.reset();
        }
    };
    co_return tunnel;
}

} // namespace qm
