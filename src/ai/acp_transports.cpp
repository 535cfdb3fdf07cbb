/*
 * Starts an agent process and passes its output to the line splitting of AcpTransport, through
 * QProcess on this computer and through an SshProcess channel on a host. acpLauncher chooses
 * between the two by whether a host session is given, and for a host it first waits for the
 * connection. In both classes output goes through feed and the end through markFinished, so a
 * listener sees the same signals either way. close gives the agent a bounded time to end, while
 * the destructors cut the signal connections first and then kill at once.
 */
#include "ai/acp_transports.h"

#include "core/async_wait.h"
#include "core/contracts/vault_items.h"
#include "core/session_wait.h"
#include "core/shell_quote.h"
#include "ssh/resilient_session.h"
#include "ssh/ssh_transport.h"

#include <QProcessEnvironment>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// How long a closed agent gets to end by itself before it is killed.
constexpr std::chrono::milliseconds kCloseGrace{3000};

} // namespace

// --- this computer -----------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<LocalAcpTransport>> LocalAcpTransport::start(AiAgentSpec spec, QString cwd,
                                                                          std::optional<QString> key)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<LocalAcpTransport> transport(new LocalAcpTransport);
    QProcess& process = transport->process_;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), spec.localCommand});
    process.setWorkingDirectory(cwd);
    // The child inherits the program's own environment and the agent's entries overwrite equal
    // names. Without a key, a key variable already set in the inherited environment therefore
    // stays as it is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : spec.environment(key)) {
        env.insert(name, value);
    }
    process.setProcessEnvironment(env);
    // Standard error is not shown: discarding it keeps a chatty agent from filling the pipe.
    process.setStandardErrorFile(QProcess::nullDevice());
    // The lambdas hold a plain pointer: the connections live in process_, a member of the
    // transport, so a captured shared_ptr would make the transport own itself and never be freed.
    LocalAcpTransport* self = transport.get();
    connect(&process, &QProcess::readyReadStandardOutput, self, [self] { self->feed(self->process_.readAllStandardOutput()); });
    connect(&process, &QProcess::finished, self, [self](int exitCode, QProcess::ExitStatus status) {
        // Output still waiting in the pipe is read before the end is announced, so the agent's
        // last lines are not lost behind the finished signal.
        self->feed(self->process_.readAllStandardOutput());
        // QProcess has a meaningful exit code only after a normal exit: `exit 127` reports 127, an
        // agent ended by a signal reports none.
        self->markFinished(status == QProcess::NormalExit ? std::optional<int>(exitCode) : std::nullopt);
    });
    // Started only after the connections are made, so neither early output nor an immediate exit
    // goes unheard.
    process.start();
    // A fork and exec: waiting for it is short.
    if (!process.waitForStarted(5000)) {
        throw std::runtime_error(process.errorString().toStdString());
    }
    co_return transport;
}

LocalAcpTransport::~LocalAcpTransport()
{
    // Must come first: kill and waitForFinished can emit finished, which would run the lambdas
    // above on an object being destroyed.
    disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

// A line sent when the process is not running is dropped without an error; the caller learns of
// the end through the finished signal.
void LocalAcpTransport::send(const QString& line)
{
    if (process_.state() == QProcess::Running) {
        process_.write(line.toUtf8() + '\n');
    }
}

// Escalates in steps: end of input and SIGTERM, up to 3 s of waiting, then SIGKILL and up to 3 s
// more, so about 6 s at worst. Members are used after each wait, so the caller must keep the
// transport alive until the task completes.
QCoro::Task<> LocalAcpTransport::close()
{
    if (process_.state() == QProcess::NotRunning) {
        co_return;
    }
    process_.closeWriteChannel();
    process_.terminate();
    if (!isFinished()) {
        const bool ended = co_await waitForSignal(this, &AcpTransport::finished, kCloseGrace);
        if (!ended && process_.state() != QProcess::NotRunning) {
            process_.kill();
            co_await waitForSignal(this, &AcpTransport::finished, kCloseGrace);
        }
    }
}

// --- a host ------------------------------------------------------------------------------------

RemoteAcpTransport::RemoteAcpTransport(std::unique_ptr<SshProcess> process) : process_(std::move(process))
{
    SshProcess* channel = process_.get();
    connect(channel, &SshProcess::stdoutData, this, [this](const QByteArray& bytes) { feed(bytes); });
    connect(channel, &SshProcess::stderrData, this, [](const QByteArray&) {}); // read and dropped
    connect(channel, &SshProcess::finished, this, [this](std::optional<int> status) { markFinished(status); });
}

QCoro::Task<std::shared_ptr<RemoteAcpTransport>> RemoteAcpTransport::start(OpenProcess open, AiAgentSpec spec,
                                                                            QString cwd, std::optional<QString> key)
{
    // The whole script is quoted as one word for `sh -c`, so it is run by sh whatever login shell
    // the host uses to interpret the command.
    const QString command = QStringLiteral("sh -c ") + shellQuote(AiAgents::remoteScript(spec, cwd));
    // `open` is a by-value parameter, so the function object and its captures stay in this
    // coroutine's frame while the channel opens.
    std::unique_ptr<SshProcess> process = co_await open(command);
    // Has to be the first thing written: the script's `read` takes the first line of input, and a
    // protocol message sent earlier would be consumed as the environment.
    process->write(AiAgents::remoteEnvironmentLine(spec.environment(key)).toUtf8());
    std::shared_ptr<RemoteAcpTransport> transport(new RemoteAcpTransport(std::move(process)));
    co_return transport;
}

RemoteAcpTransport::~RemoteAcpTransport()
{
    if (process_) {
        disconnect(process_.get(), nullptr, this, nullptr);
        if (!process_->isDone()) {
            process_->kill();
        }
    }
}

void RemoteAcpTransport::send(const QString& line)
{
    if (!isFinished()) {
        process_->write(line.toUtf8() + '\n');
    }
}

QCoro::Task<> RemoteAcpTransport::close()
{
    if (isFinished()) {
        co_return;
    }
    // A failure to close the input must not skip the kill below.
    try {
        process_->closeStdin();
    } catch (const std::exception&) {
        // the channel goes in any case
    }
    process_->kill();
    const bool ended = co_await waitForSignal(this, &AcpTransport::finished, kCloseGrace);
    if (!ended) {
        // If the channel reports no end within the grace time, the end is declared here with an
        // unknown exit code, so whoever waits for finished is not left hanging.
        markFinished(std::nullopt);
    }
}

// --- launcher and key lookup -------------------------------------------------------------------

AcpLauncher acpLauncher(AcpLauncherOptions options)
{
    return [options](AiAgentSpec spec, QString cwd, TerminalSessionPtr host,
                     std::optional<QString> key) -> QCoro::Task<std::shared_ptr<AcpTransport>> {
        if (!host) {
            std::shared_ptr<AcpTransport> local = co_await LocalAcpTransport::start(std::move(spec), std::move(cwd), std::move(key));
            co_return local;
        }
        // A host that is not a ResilientSession leaves connected false and fails at once, without
        // spending the wait.
        const auto session = std::dynamic_pointer_cast<ResilientSession>(host);
        bool connected = false;
        if (session) {
            connected = co_await waitConnected(host, options.hostWait);
        }
        if (!connected) {
            throw AcpException(AcpException::kNotConnected, QStringLiteral("not connected"));
        }
        // Held weakly so that opening does not prolong the session's life by itself; the lock
        // inside `open` keeps it alive only while the channel is being opened.
        std::weak_ptr<ResilientSession> weak = session;
        RemoteAcpTransport::OpenProcess open = [weak](QString command) -> QCoro::Task<std::unique_ptr<SshProcess>> {
            const auto held = weak.lock();
            if (!held) {
                throw std::logic_error("session is not connected");
            }
            std::unique_ptr<SshProcess> process = co_await held->openProcess(std::move(command));
            co_return process;
        };
        std::shared_ptr<AcpTransport> remote =
            co_await RemoteAcpTransport::start(std::move(open), std::move(spec), std::move(cwd), std::move(key));
        co_return remote;
    };
}

AiKeyLookup aiKeyLookup(std::weak_ptr<VaultRepository> vault)
{
    return [vault](AiProvider provider) -> std::optional<QString> {
        const auto held = vault.lock();
        if (!held) {
            return std::nullopt;
        }
        const QString name = enumNameQ(provider);
        std::shared_ptr<const AiCredentialItem> newest;
        for (const auto& item : held->allOf<AiCredentialItem>()) {
            // With keys updated at times 10 and 15 and an empty one at 20, the one from 15 wins.
            // On equal times the first one found stays, because the comparison is strict.
            if (item->provider == name && !item->apiKey.isEmpty() && (!newest || item->updatedAt > newest->updatedAt)) {
                newest = item;
            }
        }
        return newest ? std::optional<QString>(newest->apiKey) : std::nullopt;
    };
}

} // namespace qm
