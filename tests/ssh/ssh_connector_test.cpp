/*
 * Runs the SSH connector and the transports it hands out against an sshd started on the same
 * machine. A test connects with credentials and an endpoint, opens commands, shells, forwards or
 * file transfers on the transport, and checks both what comes back and what is left behind. Calls
 * are coroutines that the tests wait for on their own thread, while the connection's socket work
 * runs on an I/O thread. Streamed output reaches the test through signals, so it moves only while
 * the test thread takes events; several tests stall that thread on purpose. The server has to be
 * started before any connect.
 */
#include "ssh/remote_persistence.h"
#include "ssh/ssh_io_worker.h"
#include "ssh/sys_ssh_transport.h"
#include "support/sshd_server.h"
#include "support/tcp_proxy.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::SshdServer;

// Gives an empty string when the file can't be opened or has gone, which the /proc readers below
// rely on: a thread or process may end between being listed and being read.
QString readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// A loopback TCP server that echoes every byte back.
class EchoServer {
public:
    // Port 0 lets the system pick a free port, which port() then reports. The server lives in the
    // creating thread, so bytes are echoed only while that thread's event loop runs; a test that
    // blocks the thread also stops the echo.
    EchoServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time. The sockets belong to the server and are deleted when they
            // disconnect, or with the server at the latest.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// Sends `text` through a socket to 127.0.0.1:port and returns what comes back.
QByteArray roundTrip(QTcpSocket& socket, quint16 port, const QByteArray& text)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Waits with events running instead of blocking in the socket, since the server at the far end
    // may share this thread.
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000)) {
        // The reason is returned as the received text, so the caller's comparison fails and prints
        // it.
        return "not connected: " + socket.errorString().toUtf8();
    }
    socket.write(text);
    QByteArray received;
    // TCP may deliver the text in pieces, so they are added up until the sent length is reached.
    // On a time-out the partial text is returned and the caller's comparison shows how far it got.
    test::waitUntil([&] {
        received += socket.readAll();
        return received.size() >= text.size();
    }, 10000);
    return received;
}

// What the callbacks of a connect were told, in the order they were called. Tests that connect
// more than once reset it before each attempt, or the entries would add up.
struct Recorded {
    std::vector<std::pair<QString, QString>> hostKeys;
    std::vector<ConnectStage> stages;
};

class SshConnectorTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    SshEndpoint endpoint() const { return {sshd.host(), sshd.port(), sshd.user()}; }
    // No password and a single key without a passphrase.
    SshCredentials keyCredentials() const { return {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}; }

    // Connects and waits for the result; a failed connect comes out as the exception the connector
    // threw. Without `to`, the fixture's own server is used. The callbacks write into `recorded`
    // through `this`, so the fixture has to outlive the attempt.
    std::unique_ptr<SshTransport> connect(SshCredentials credentials, std::optional<SshEndpoint> to = std::nullopt,
                                          bool accept = true, std::shared_ptr<SshAgentHandler> agent = nullptr,
                                          std::chrono::milliseconds timeout = 10s)
    {
        return test::waitForTask(connector.connect(
            std::move(credentials), to.value_or(endpoint()), timeout,
            [this, accept](QString type, QString fingerprint) -> QCoro::Task<bool> {
                // Recorded before the answer is given, so a refused host key leaves an entry as
                // well.
                recorded.hostKeys.emplace_back(type, fingerprint);
                co_return accept;
            },
            std::move(agent), [this](ConnectStage stage) { recorded.stages.push_back(stage); }));
    }

    // The failure of a connect that must fail.
    SshConnectException connectFailure(SshCredentials credentials, std::optional<SshEndpoint> to = std::nullopt,
                                       bool accept = true, std::chrono::milliseconds timeout = 10s)
    {
        try {
            connect(std::move(credentials), to, accept, nullptr, timeout);
        } catch (const SshConnectException& e) {
            return e;
        }
        // A function that returns a value cannot use a fatal assertion, so the failure is noted
        // and a placeholder of kind `other` goes back. The unexpected transport has already been
        // dropped by then.
        ADD_FAILURE() << "connected";
        return SshConnectException(SshConnectFailure::other, QStringLiteral("connected"));
    }

    SshdServer sshd;
    SysSshConnector connector;
    Recorded recorded;
};

// Each case logs in with a list of keys tried on one connection. The last case puts a malformed
// key, an encrypted key with the wrong passphrase and a key the server does not accept in front of
// a good one: none of the three may end the attempt.
TEST_F(SshConnectorTest, KeyLoginsInCredentialOrder)
{
    // generateKey gives a path while the credentials take the key text itself, hence the read.
    // clientPrivateKey() is passed on as it is.
    const QString rsa = readFile(sshd.generateKey("rsa", "rsa"));
    const QString encrypted = readFile(sshd.generateKey("enc", "ed25519", "open sesame"));
    const QString pem = readFile(sshd.generateKey("pem", "rsa", "pem pass", true));
    const QString unauthorised = readFile(sshd.generateKey("other", "ed25519", {}, false, false));
    const struct {
        const char* name;
        std::vector<SshCredentialKey> keys;
    } cases[] = {
        {"ed25519", {{sshd.clientPrivateKey(), std::nullopt}}},
        {"rsa", {{rsa, std::nullopt}}},
        {"encrypted openssh", {{encrypted, QString("open sesame")}}},
        {"encrypted pem", {{pem, QString("pem pass")}}},
        {"unusable keys are skipped",
         {{"not a key", std::nullopt}, {pem, QString("wrong")}, {unauthorised, std::nullopt}, {rsa, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorded = {};
        auto transport = connect({std::nullopt, c.keys});
        // Asking the host for the login name shows that the session belongs to the expected user,
        // not merely that authentication reported success.
        const SshExecResult result = test::waitForTask(transport->exec(QStringLiteral("id -un")));
        EXPECT_EQ(result.stdoutText, sshd.user() + QLatin1Char('\n')) << c.name;
        // One question about the host key even in the case with four keys: trying the next key
        // must not start a new connection and ask the user again.
        ASSERT_EQ(recorded.hostKeys.size(), 1u) << c.name;
        EXPECT_EQ(recorded.hostKeys[0].first, QStringLiteral("ssh-ed25519"));
        EXPECT_EQ(recorded.hostKeys[0].second, sshd.hostKeyFingerprint());
        // The whole list is compared, so the order counts and `authenticating` has to be reported
        // once, not once per key.
        EXPECT_EQ(recorded.stages, (std::vector<ConnectStage>{ConnectStage::handshake, ConnectStage::authenticating}))
            << c.name;
        test::waitForTask(transport->close());
    }
}

TEST_F(SshConnectorTest, ConnectFailuresMapToTheirKinds)
{
    // The system completes the TCP handshake for a listening socket even though nothing accepts it
    // here. The connect therefore gets past TCP and then waits for an SSH greeting that does not
    // come, which has to end as a time-out and not as unreachable.
    QTcpServer silent; // accepts TCP and never speaks SSH
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Binding to port 0 yields a port that was free; the probe is destroyed when the lambda
    // returns, so a connect to that port is refused.
    const quint16 closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    const QString otherKey = readFile(sshd.generateKey("other", "ed25519", {}, false, false));
    const struct {
        const char* name;
        SshCredentials credentials;
        SshEndpoint to;
        bool accept;
        SshConnectFailure failure;
        std::optional<QString> detail;
    } cases[] = {
        {"no usable credentials", {}, endpoint(), true, SshConnectFailure::authFailed, std::nullopt},
        {"unauthorised key", {std::nullopt, {{otherKey, std::nullopt}}}, endpoint(), true, SshConnectFailure::authFailed,
         std::nullopt},
        {"host key refused", keyCredentials(), endpoint(), false, SshConnectFailure::hostKeyRejected, std::nullopt},
        {"closed port", keyCredentials(), {"127.0.0.1", closedPort, "root"}, true, SshConnectFailure::unreachable,
         QString("Connection refused")},
        {"silent server", keyCredentials(), {"127.0.0.1", silent.serverPort(), "root"}, true,
         SshConnectFailure::timeout, std::nullopt},
        {"empty relay device", keyCredentials(), {"relay:", 22, "root"}, true, SshConnectFailure::unreachable,
         QString("relay unavailable")},
    };
    for (const auto& c : cases) {
        recorded = {};
        const auto started = std::chrono::steady_clock::now();
        // Only the silent server runs into the time-out; the others get room for a loaded machine.
        const auto timeout = c.failure == SshConnectFailure::timeout ? 1s : 2s;
        const SshConnectException e = connectFailure(c.credentials, c.to, c.accept, timeout);
        EXPECT_EQ(e.failure(), c.failure) << c.name << " " << e.detail().value_or("-").toStdString();
        // Only cases that name a detail check it; for the others the kind of failure is enough.
        if (c.detail) {
            EXPECT_EQ(e.detail(), c.detail) << c.name;
        }
        // Above both time-outs used here (1 s and 2 s), so it catches a connect that fails with
        // the right kind but long after its limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
        // Refusing the host key has to stop the attempt before authentication begins; otherwise
        // credentials would go to a host the user has just turned down.
        if (c.failure == SshConnectFailure::hostKeyRejected) {
            EXPECT_EQ(std::count(recorded.stages.begin(), recorded.stages.end(), ConnectStage::authenticating), 0);
        }
    }
    // The exception's text holds the class and the kind alone. Empty credentials are the quickest
    // way to a known kind.
    EXPECT_EQ(QString::fromUtf8(connectFailure({}).what()), QStringLiteral("SshConnectException(authFailed)"));
}

// A host given as a bracketed IPv6 address ("[::1]", as in "[::1]:22") is reached at that address,
// as a bare one is.
TEST(SshConnectorIpv6, BracketedAndBareIpv6AddressesAreReached)
{
    // Skipping returns from the test at once, so a machine without IPv6 reports a skip instead of
    // a failed server start.
    if (!SshdServer::hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback (::1) to listen on";
    }
    SshdServer::Options options;
    options.ipv6Loopback = true;
    SshdServer sshd(options);
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    SysSshConnector connector;
    // Both spellings go through reach and connect, since each of the two has to turn the host text
    // into an address.
    for (const QString& address : {QStringLiteral("[::1]"), QStringLiteral("::1")}) {
        SCOPED_TRACE(address.toStdString());
        const SshEndpoint endpoint{address, sshd.port(), sshd.user()};
        test::waitForTask(connector.reach(endpoint, 5s));
        auto transport = test::waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, endpoint, 10s,
            [](QString, QString) -> QCoro::Task<bool> { co_return true; }, nullptr, {}));
        // sshd sets this variable to client address, client port, server address and server port,
        // for example "::1 50312 ::1 2222". Fields 0, 2 and 3 are checked; field 1 is the client's
        // port, which the system picks anew each time.
        const SshExecResult where = test::waitForTask(transport->exec(QStringLiteral("echo \"$SSH_CONNECTION\"")));
        // The server saw the client come from ::1 to ::1.
        const QStringList fields = where.stdoutText.trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 4) << where.stdoutText.toStdString();
        EXPECT_EQ(fields[0], QStringLiteral("::1"));
        EXPECT_EQ(fields[2], QStringLiteral("::1"));
        EXPECT_EQ(fields[3], QString::number(sshd.port()));
        test::waitForTask(transport->close());
    }
}

// reach succeeds by returning and fails by throwing, and it takes no credentials. A plain wait is
// therefore the whole check for success, while the failing cases need a marker behind the call in
// case it returns.
TEST_F(SshConnectorTest, ReachProbesTcpOnly)
{
    test::waitForTask(connector.reach(endpoint(), 2s));
    // Kept before the server stops, so the probe goes to the very port that answered a moment ago.
    const quint16 port = sshd.port();
    sshd.stop();
    try {
        test::waitForTask(connector.reach({"127.0.0.1", port, "root"}, 2s));
        ADD_FAILURE() << "reached a stopped server";
    } catch (const SshConnectException& e) {
        EXPECT_EQ(e.failure(), SshConnectFailure::unreachable);
    }
    try {
        test::waitForTask(connector.reach({"relay:", 22, "root"}, 2s));
        ADD_FAILURE() << "reached an empty relay path";
    } catch (const SshConnectException& e) {
        EXPECT_EQ(e.detail(), QStringLiteral("relay unavailable"));
    }
    // A relay host with a device name is accepted although this test starts no relay, while the
    // bare prefix above is refused.
    test::waitForTask(connector.reach({"relay:device-1", 22, "root"}, 2s));
}

TEST_F(SshConnectorTest, ExecWithStdinExitStatusAndTimeout)
{
    auto transport = connect(keyCredentials());
    // `cat` ends only at the end of its input, so the command can get to its exit status only if
    // exec closes stdin after the text. The text has no final newline and holds non-ASCII letters:
    // it has to come back byte for byte, apart from stderr.
    const SshExecResult piped = test::waitForTask(
        transport->exec(QStringLiteral("cat; echo oops >&2; exit 3"), QStringLiteral("grüße\nline two"), 10s));
    EXPECT_EQ(piped.stdoutText, QStringLiteral("grüße\nline two"));
    EXPECT_EQ(piped.stderrText, QStringLiteral("oops\n"));
    EXPECT_EQ(piped.exitCode, 3);

    // The host's shell does the sum, so "42" shows that the command line went through a shell.
    // With `printf` no newline is added, so nothing may be trimmed from or appended to the output.
    const SshExecResult plain = test::waitForTask(transport->exec(QStringLiteral("printf '%s' \"$((6*7))\"")));
    EXPECT_EQ(plain.stdoutText, QStringLiteral("42"));
    EXPECT_EQ(plain.exitCode, 0);

    // Larger than one channel window: the writer waits for the window instead of failing.
    const QString big(3 * 1024 * 1024, QLatin1Char('x'));
    // 3 * 1024 * 1024 is 3145728 bytes, and the count has to match exactly. It is trimmed because
    // `wc` may pad the number with spaces.
    const SshExecResult counted = test::waitForTask(transport->exec(QStringLiteral("wc -c"), big, 30s));
    EXPECT_EQ(counted.stdoutText.trimmed(), QString::number(big.size()));

    const auto started = std::chrono::steady_clock::now();
    // Once with input and once without. In the first, `cat` returns the text and ends, and the
    // sleep then holds the command, so the time limit has to cover the run after stdin was closed.
    EXPECT_THROW(test::waitForTask(transport->exec(QStringLiteral("cat; sleep 30"), QStringLiteral("in"), 300ms)), SshTimeoutException);
    EXPECT_THROW(test::waitForTask(transport->exec(QStringLiteral("sleep 30"), std::nullopt, 300ms)), SshTimeoutException);
    // The two limits add up to 0.6 s while each sleep lasts 30 s, so staying under 5 s shows that
    // the waits ended by the limit and not with the commands.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The connection is still good after the timed-out commands.
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo ok"))).stdoutText, QStringLiteral("ok\n"));
}

// How often a thread of this process has gone to sleep and been woken since it started.
qint64 voluntarySwitches(pid_t tid)
{
    const QString status = readFile(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    // The same words also end the line "nonvoluntary_ctxt_switches:". The kernel writes the
    // voluntary line first, so the first match is the right one; searching from the end would
    // count the wrong switches.
    const qsizetype at = status.indexOf(QStringLiteral("voluntary_ctxt_switches:"));
    if (at < 0) {
        // No such line, as when the thread has ended. The value is below any real count, so the
        // caller can tell it from zero switches.
        return -1;
    }
    // Cuts out one number: from "voluntary_ctxt_switches:\t150" and the lines after it, the first
    // line is kept, then the part after the colon, and trimming the tab leaves 150.
    return status.mid(at).section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 1).trimmed().toLongLong();
}

// The CPU time a thread of this process has used, in clock ticks.
qint64 cpuTicks(pid_t tid)
{
    // The search starts from the last closing parenthesis because the name may hold parentheses
    // too. From "4711 (a (b)) S 1 ..." the text two places after it is "S 1 ...", past the
    // parenthesis and the space.
    const QString stat = readFile(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    // Fields after the command name, which is in parentheses and may hold spaces: the state is
    // the first, user and system time the 12th and 13th.
    const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13) {
        return -1;
    }
    // Indexes count from zero, so 11 and 12 are the 12th and 13th fields: user time and system
    // time.
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// The I/O thread of a connection with nothing happening on it sleeps: few wake-ups and next to
// no CPU time in 2 s.
void expectIdle(SshTransport& transport)
{
    // Only the concrete transport gives access to its I/O worker. A fatal assertion in this helper
    // leaves the helper, not the test that called it.
    auto* sys = dynamic_cast<SysSshTransport*>(&transport);
    ASSERT_NE(sys, nullptr);
    // The lambda runs on the I/O thread, so gettid names that thread and not the caller. The
    // kernel's thread id is needed because the /proc paths are built from it.
    const QFuture<pid_t> asked = sys->worker()->call<pid_t>([] { return ::gettid(); });
    ASSERT_TRUE(test::waitUntil([&] { return asked.isFinished(); }));
    const pid_t tid = asked.result();
    // A condition that is never true turns waitUntil into a pause that keeps this thread's events
    // running, unlike a plain sleep. Other tests use it in the same way.
    test::waitUntil([] { return false; }, 500); // what came last settles
    const qint64 switchesBefore = voluntarySwitches(tid);
    const qint64 ticksBefore = cpuTicks(tid);
    ASSERT_GE(switchesBefore, 0);
    ASSERT_GE(ticksBefore, 0);
    test::waitUntil([] { return false; }, 2000);
    // Six leaves room for a stray event. A timer firing every 100 ms would give about 20 wake-ups
    // in the 2 s and fail.
    EXPECT_LE(voluntarySwitches(tid) - switchesBefore, 6) << "wake-ups in 2 s";
    // A thread that never sleeps (a watch that fires at once, again and again) has few wake-ups
    // too, but uses the whole 2 s.
    EXPECT_LE(cpuTicks(tid) - ticksBefore, sysconf(_SC_CLK_TCK) / 10) << "CPU ticks in 2 s";
}

// A connection with a shell open and nothing happening leaves its I/O thread asleep; it still
// answers at once when the shell speaks.
TEST_F(SshConnectorTest, IdleConnectionLeavesItsThreadAsleep)
{
    auto transport = connect(keyCredentials());
    auto shell = test::waitForTask(transport->openShell(80, std::nullopt, 24));
    QByteArray output;
    QObject::connect(shell.get(), &SshShell::output, [&](const QByteArray& bytes) { output += bytes; });
    // The terminal echoes the typed line, so the output holds "ready-$((6*7))" whether or not the
    // shell ran it. "ready-42" can appear only once the shell has worked it out.
    shell->write("echo ready-$((6*7))\n");
    ASSERT_TRUE(test::waitUntil([&] { return output.contains("ready-42"); }, 10000)) << output.toStdString();
    expectIdle(*transport);

    // Written straight after the quiet spell and with a short limit: a thread that sleeps but
    // misses its wake-up for new work would fail here.
    shell->write("echo again-$((6*8))\n");
    EXPECT_TRUE(test::waitUntil([&] { return output.contains("again-48"); }, 2000)) << output.toStdString();
}

// Once the last channel has closed, nothing is left to read, and the thread sleeps as well;
// the connection still runs the next command.
TEST_F(SshConnectorTest, ConnectionWithNoChannelLeftLeavesItsThreadAsleep)
{
    auto transport = connect(keyCredentials());
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo one"))).stdoutText, QStringLiteral("one\n"));
    auto process = test::waitForTask(transport->openProcess(QStringLiteral("head -c 1000000 /dev/zero")));
    qint64 received = 0;
    QObject::connect(process.get(), &SshProcess::stdoutData, [&](const QByteArray& bytes) { received += bytes.size(); });
    // isDone is the only thing waited for, and the byte count is checked right after it. This
    // holds the stream to delivering all its output before it reports its end.
    ASSERT_TRUE(test::waitUntil([&] { return process->isDone(); }, 10000));
    EXPECT_EQ(received, 1000000);
    // The first command has finished and the process has just ended, so no channel is open during
    // this measurement.
    expectIdle(*transport);
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo two"))).stdoutText, QStringLiteral("two\n"));
}

// Output of a busy stream is held back a moment for more; what comes last still arrives while
// the command runs on, not only when it ends.
TEST_F(SshConnectorTest, TheLastOutputOfABurstArrivesWhileTheCommandRunsOn)
{
    auto transport = connect(keyCredentials());
    auto process = test::waitForTask(
        transport->openProcess(QStringLiteral("head -c 8000000 /dev/zero; printf END; sleep 20")));
    qint64 received = 0;
    QByteArray tail;
    QObject::connect(process.get(), &SshProcess::stdoutData, [&](const QByteArray& bytes) {
        received += bytes.size();
        // The last three bytes are carried over from one chunk to the next, as "END" may arrive
        // split, say "E" and then "ND".
        tail = (tail + bytes).right(3);
    });
    // 8000000 zero bytes and the three of "END". The 10 s limit is shorter than the 20 s sleep, so
    // bytes released only at the command's end would come too late.
    EXPECT_TRUE(test::waitUntil([&] { return received == 8000003; }, 10000)) << received;
    EXPECT_EQ(tail, "END");
    EXPECT_FALSE(process->isDone());
}

TEST_F(SshConnectorTest, PtyShellAndProcess)
{
    auto transport = connect(keyCredentials());
    // openShell takes the columns first and the rows last, with the command to run in between; an
    // empty command gives the login shell. `stty size` prints rows first, so 100 and 30 here read
    // "30 100" below.
    auto shell = test::waitForTask(transport->openShell(100, std::nullopt, 30));
    QByteArray output;
    QObject::connect(shell.get(), &SshShell::output, [&](const QByteArray& bytes) { output += bytes; });
    shell->write("echo TERM=$TERM; stty size\n");
    EXPECT_TRUE(test::waitUntil([&] { return output.contains("30 100"); }, 10000)) << output.toStdString();
    EXPECT_TRUE(output.contains("TERM=xterm-256color"));
    // Sent before the next command so that `stty` sees the new size: 120 columns and 40 rows print
    // as "40 120".
    shell->resize(120, 40);
    shell->write("stty size; exit 7\n");
    // Gives the status from `exit 7`. After this wait the output is complete, so the next line can
    // check it without polling.
    EXPECT_EQ(test::waitForTask(shell->done()), 7);
    EXPECT_TRUE(output.contains("40 120")) << output.toStdString();

    // A process has no terminal: its input is not echoed, and stdout and stderr arrive by separate
    // signals.
    auto process = test::waitForTask(transport->openProcess(QStringLiteral("tr a-z A-Z; echo done >&2")));
    QByteArray out, err;
    QObject::connect(process.get(), &SshProcess::stdoutData, [&](const QByteArray& bytes) { out += bytes; });
    QObject::connect(process.get(), &SshProcess::stderrData, [&](const QByteArray& bytes) { err += bytes; });
    process->write("hello ");
    process->write("world");
    // `tr` reads until the end of its input, so without this the process would not end. Both
    // writes have to be delivered before the end is signalled, and in order.
    process->closeStdin();
    EXPECT_EQ(test::waitForTask(process->exitCode()), 0);
    EXPECT_EQ(out, "HELLO WORLD");
    EXPECT_EQ(err, "done\n");

    auto killed = test::waitForTask(transport->openProcess(QStringLiteral("sleep 60")));
    // The sleep would last 60 s, so being done within 5 s can only come from the kill.
    killed->kill();
    EXPECT_TRUE(test::waitUntil([&] { return killed->isDone(); }, 5000));
}

TEST_F(SshConnectorTest, KeptSessionInTmuxOverTheConnection)
{
    auto transport = connect(keyCredentials());
    const QString id = RemotePersistence::newSessionId();
    auto shell = test::waitForTask(transport->openShell(90, RemotePersistence::tmuxAttach(id, true), 25));
    // Asks for the session list on a channel of its own while the shell channel stays open on the
    // same connection. It is polled because openShell may return before tmux has created the
    // session and attached to it.
    const auto attached = [&] {
        const auto listed = RemotePersistence::parseTmuxList(
            test::waitForTask(transport->exec(RemotePersistence::tmuxListSessions())).stdoutText);
        return std::any_of(listed.begin(), listed.end(), [&](const auto& s) { return s.id == id && s.attached == 1; });
    };
    ASSERT_TRUE(test::waitUntil(attached, 10000));
    EXPECT_EQ(test::waitForTask(transport->exec(RemotePersistence::tmuxHasSession(id))).exitCode, 0);
    EXPECT_EQ(test::waitForTask(transport->exec(RemotePersistence::tmuxKill(id))).exitCode, 0);
    // Killing the session ends the attached client and so this shell. Waiting for that first makes
    // sure the session is gone before it is looked up again; a non-zero status then means it does
    // not exist.
    test::waitForTask(shell->done());
    EXPECT_NE(test::waitForTask(transport->exec(RemotePersistence::tmuxHasSession(id))).exitCode, 0);

    // The same round with screen, under a new id so that the two sessions cannot be mistaken for
    // each other.
    const QString screenId = RemotePersistence::newSessionId();
    auto screen = test::waitForTask(transport->openShell(90, RemotePersistence::screenAttach(screenId), 25));
    EXPECT_TRUE(test::waitUntil([&] {
        const auto listed = RemotePersistence::parseScreenList(
            test::waitForTask(transport->exec(RemotePersistence::screenList())).stdoutText);
        return std::any_of(listed.begin(), listed.end(), [&](const auto& s) { return s.id == screenId && s.attached == 1; });
    }, 10000));
    EXPECT_EQ(test::waitForTask(transport->exec(RemotePersistence::screenKill(screenId))).exitCode, 0);
    test::waitForTask(screen->done());
}

TEST_F(SshConnectorTest, LocalRemoteAndDynamicForwards)
{
    EchoServer echo;
    auto transport = connect(keyCredentials());

    // The first pair is where to listen, the second where to connect. Port 0 asks for any free
    // port, so boundPort has to be read to find it.
    auto local = test::waitForTask(transport->openLocalForward("127.0.0.1", 0, "127.0.0.1", echo.port()));
    ASSERT_GT(local->boundPort(), 0);
    QTcpSocket viaLocal;
    EXPECT_EQ(roundTrip(viaLocal, static_cast<quint16>(local->boundPort()), "through the tunnel"), "through the tunnel");

    auto remote = test::waitForTask(transport->openRemoteForward("127.0.0.1", 0, "127.0.0.1", echo.port()));
    ASSERT_GT(remote->boundPort(), 0);
    // The remote forward listens on the host's side, so the connection has to start there. bash is
    // named because /dev/tcp is its own feature. `head -c 11` takes exactly the length of
    // "remote-ping"; waiting for the end of the stream instead would hang, as the echo server
    // keeps the socket open.
    const SshExecResult back = test::waitForTask(transport->exec(
        QStringLiteral("bash -c 'exec 3<>/dev/tcp/127.0.0.1/%1; printf remote-ping >&3; head -c 11 <&3'")
            .arg(remote->boundPort()),
        std::nullopt, 10s));
    EXPECT_EQ(back.stdoutText, QStringLiteral("remote-ping")) << back.stderrText.toStdString();

    auto dynamic = test::waitForTask(transport->openDynamicForward("127.0.0.1", 0));
    ASSERT_GT(dynamic->boundPort(), 0);
    QTcpSocket viaSocks;
    // A dynamic forward has no fixed target: the client names it in the SOCKS5 request, which Qt's
    // proxy support sends. The round trip below therefore asks for the echo server's own port.
    viaSocks.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", static_cast<quint16>(dynamic->boundPort())));
    EXPECT_EQ(roundTrip(viaSocks, echo.port(), "socks five"), "socks five");

    // Kept before closing, since the check needs the port of a forward that no longer exists.
    const int localPort = local->boundPort();
    local->close();
    // Polled, as the listener may go a moment after close returns. Each try uses a new socket, and
    // the condition holds once a connection can no longer be made.
    EXPECT_TRUE(test::waitUntil([&] {
        QTcpSocket afterClose;
        afterClose.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(localPort));
        return !afterClose.waitForConnected(200);
    }, 5000));
}

TEST_F(SshConnectorTest, SftpListingAndTransfers)
{
    auto transport = connect(keyCredentials());
    auto sftp = test::waitForTask(transport->openSftp());
    const QString home = test::waitForTask(sftp->home());
    EXPECT_TRUE(home.endsWith(sshd.user())) << home.toStdString();
    EXPECT_EQ(test::waitForTask(sftp->home()), home) << "the cached home folder is kept";
    const QString folder = home + QStringLiteral("/files");
    test::waitForTask(sftp->mkdir(folder));
    // 204817 bytes: more than one transfer block, with an odd remainder so that the last block is
    // a short one.
    QByteArray payload(200 * 1024 + 17, '\0');
    for (int i = 0; i < payload.size(); ++i) {
        // Cuts i * 31 down to one byte (0, 31, 62, ... and at i = 9, 279 becomes 23). As 31 is
        // odd, 256 steps run through every byte value, zero and newline included, so any text
        // conversion on the way would show.
        payload[i] = char(i * 31);
    }
    std::vector<quint64> progress;
    test::waitForTask(sftp->upload(folder + "/a.bin", payload, [&](quint64 done, quint64) { progress.push_back(done); }));
    ASSERT_FALSE(progress.empty());
    // The number of reports is left open; what counts is that the last one covers the whole file.
    EXPECT_EQ(progress.back(), quint64(payload.size()));
    test::waitForTask(sftp->rename(folder + "/a.bin", folder + "/b.bin"));
    test::waitForTask(sftp->mkdir(folder + "/sub"));
    test::waitForTask(sftp->chmod(folder + "/b.bin", 0600));
    auto entries = test::waitForTask(sftp->list(folder));
    // A server may list a folder in any order, so the entries are sorted by name before they are
    // addressed by index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Exactly two: the "." and ".." that a server may report as well are not passed on.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, QStringLiteral("b.bin"));
    EXPECT_EQ(entries[0].size, quint64(payload.size()));
    // Plain permission bits, without the file type that the protocol carries in the same number.
    EXPECT_EQ(entries[0].permissions, 0600u);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(test::waitForTask(sftp->download(folder + "/b.bin")), payload);
    // Fails this one call only: the removals below go on with the same SFTP session.
    EXPECT_THROW(test::waitForTask(sftp->list(folder + "/missing")), SshChannelException);
    test::waitForTask(sftp->removeFile(folder + "/b.bin"));
    // Emptied in this order so the last listing can show that both kinds of removal worked.
    test::waitForTask(sftp->removeDirectory(folder + "/sub"));
    EXPECT_TRUE(test::waitForTask(sftp->list(folder)).empty());
}

TEST_F(SshConnectorTest, PingCloseAndDestroy)
{
    auto transport = connect(keyCredentials());
    // A text the transport does not send, so that "ended without an error" (an empty string) can
    // be told from "the signal did not come".
    QString endError = QStringLiteral("not ended");
    QObject::connect(transport.get(), &SshTransport::done, [&](const QString& error) { endError = error; });
    test::waitForTask(transport->ping(3s));
    const auto started = std::chrono::steady_clock::now();
    test::waitForTask(transport->close());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(transport->isClosed());
    EXPECT_EQ(endError, QString());
    EXPECT_THROW(test::waitForTask(transport->ping(1s)), SshChannelException);

    auto second = connect(keyCredentials());
    // Nothing is waited for here: destroy has to leave the transport closed by the time it
    // returns, and later calls have to fail instead of hanging.
    second->destroy();
    EXPECT_TRUE(second->isClosed());
    EXPECT_THROW(test::waitForTask(second->exec(QStringLiteral("true"))), SshChannelException);
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The processes the listener started for connections (one per connection still served).
int connectionProcesses(const SshdServer& sshd)
{
    // sshd writes its process id to this file, and a process serving a connection has that id as
    // its parent. Only direct children are counted.
    const QString listener = readFile(sshd.dir() + QStringLiteral("/sshd.pid")).trimmed();
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The numbered folders in /proc are the processes; the others, such as "sys", are not.
        if (!pid.front().isDigit()) {
            continue;
        }
        const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The parent id is the second field after the parenthesised command name.
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        // A process that ended since the listing gives an empty text, which splits into one field
        // and is not counted. Otherwise field 0 is the state and field 1 the parent: "4711 (sshd)
        // S 4700 ..." counts when the listener is 4700.
        count += fields.size() > 1 && fields[1] == listener ? 1 : 0;
    }
    return count;
}

// Neither a closed nor a destroyed connection keeps its socket or its host-side processes.
TEST_F(SshConnectorTest, ClosedConnectionsLeaveNoSocketOrHostProcess)
{
    connect(keyCredentials())->destroy(); // the first connection's lasting set-up is not counted
    // The warm-up connection's process has to be gone first, so that the zero awaited at the end
    // speaks for the 50 connections alone.
    ASSERT_TRUE(test::waitUntil([&] { return connectionProcesses(sshd) == 0; }, 20000));
    test::waitUntil([] { return false; }, 200);
    const int descriptors = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        auto transport = connect(keyCredentials());
        EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo up"))).stdoutText, QStringLiteral("up\n"));
        // Even rounds close in an orderly way and odd rounds destroy, 25 of each, so a leftover on
        // either path adds up far beyond chance.
        if (i % 2 == 0) {
            test::waitForTask(transport->close());
        } else {
            transport->destroy();
        }
    }
    EXPECT_TRUE(test::waitUntil([&] { return connectionProcesses(sshd) == 0; }, 20000))
        << connectionProcesses(sshd) << " connections still served";
    // Fewer than before is fine too, as something counted at the start may have closed since. It
    // is polled because connections are taken down after the calls return.
    EXPECT_TRUE(test::waitUntil([&] { return openDescriptors() <= descriptors; }, 20000))
        << openDescriptors() << " descriptors open, " << descriptors << " before";
}

// The host ending the connection is an orderly end (no error); a link that fails is an error.
TEST_F(SshConnectorTest, ServerGoingAwayEndsTheTransport)
{
    auto transport = connect(keyCredentials());
    auto shell = test::waitForTask(transport->openShell(80, std::nullopt, 24));
    // Three states matter: no value while the signal has not come, an empty text for an orderly
    // end, and any other text for an error.
    std::optional<QString> endError;
    QObject::connect(transport.get(), &SshTransport::done, [&](const QString& error) { endError = error; });
    shell->write("kill -TERM $PPID\n"); // the session's sshd child
    // Both are needed: the end of the connection must also end the shell that was open on it, or
    // its owner would wait for ever.
    EXPECT_TRUE(test::waitUntil([&] { return endError && shell->isDone(); }, 10000));
    EXPECT_TRUE(transport->isClosed());
    // The killed server's kernel closes its socket with a FIN, or with a reset when bytes of ours
    // were still unread in it (more likely on a busy machine): both are the server going away.
    const QString ended = endError.value_or(QStringLiteral("not ended"));
    EXPECT_TRUE(ended.isEmpty() || ended.contains(QStringLiteral("reset by peer"))) << ended.toStdString();

    // Stands between client and server so that the link can be cut while sshd itself stays
    // healthy. Only the port differs from the usual endpoint.
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto dropped = connect(keyCredentials(), SshEndpoint{sshd.host(), proxy.port(), sshd.user()});
    auto droppedShell = test::waitForTask(dropped->openShell(80, std::nullopt, 24));
    std::optional<QString> droppedError;
    QObject::connect(dropped.get(), &SshTransport::done, [&](const QString& error) { droppedError = error; });
    proxy.dropAll();
    EXPECT_TRUE(test::waitUntil([&] { return droppedError.has_value(); }, 10000));
    EXPECT_FALSE(droppedError.value_or(QString()).isEmpty());
}

// A command that closes its output but keeps running does not hold the connection: pings and
// other commands go on meanwhile, and the command returns without an exit status after the wait.
TEST_F(SshConnectorTest, CommandThatClosesItsOutputDoesNotBlockTheConnection)
{
    auto transport = connect(keyCredentials());
    std::optional<SshExecResult> lingering;
    // The lambda captures nothing and takes pointers, which are copied into the coroutine's frame.
    // `lingering` has to stay alive until the command returns, and the long wait below sees to
    // that.
    auto run = [](SshTransport* t, std::optional<SshExecResult>* out) -> QCoro::Task<> {
        *out = co_await t->exec(QStringLiteral("exec >&- 2>&-; sleep 9"), std::nullopt, 20s);
    };
    // The task is not awaited: it starts at once and goes on by itself while the test continues.
    // The short pause then lets the command reach the host and close its output.
    run(transport.get(), &lingering);
    test::waitUntil([] { return false; }, 300);
    const auto started = std::chrono::steady_clock::now();
    test::waitForTask(transport->ping(2s));
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo next"), std::nullopt, 2s)).stdoutText,
              QStringLiteral("next\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Shorter than what is left of the 9 s sleep, so the result has to come while the command
    // still runs. That is why it carries no exit status.
    ASSERT_TRUE(test::waitUntil([&] { return lingering.has_value(); }, 8000));
    EXPECT_EQ(lingering->exitCode, std::nullopt);
}

// A link gone silent: the ping times out instead of holding the I/O thread, and neither closing
// nor destroying the transport waits for the host.
TEST_F(SshConnectorTest, SilentLinkNeitherBlocksPingsNorClosing)
{
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto transport = connect(keyCredentials(), SshEndpoint{sshd.host(), proxy.port(), sshd.user()});
    // A ping that works before the hold shows that the proxy passes traffic, so the time-out that
    // follows comes from the silence.
    test::waitForTask(transport->ping(3s));
    proxy.hold();
    EXPECT_THROW(test::waitForTask(transport->ping(500ms)), SshTimeoutException);
    auto started = std::chrono::steady_clock::now();
    test::waitForTask(transport->close());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    // The second connection goes through the same proxy and could not finish its handshake while
    // traffic is held.
    proxy.release();
    auto second = connect(keyCredentials(), SshEndpoint{sshd.host(), proxy.port(), sshd.user()});
    test::waitForTask(second->ping(3s));
    proxy.hold();
    EXPECT_THROW(test::waitForTask(second->ping(300ms)), SshTimeoutException);
    started = std::chrono::steady_clock::now();
    // Dropped without a close, so the destructor alone is timed. It runs on the caller's thread,
    // where waiting for a silent host would freeze the user interface.
    second.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory of this process now held in RAM. The line looks like "VmRSS:   51234 kB": six characters
// are skipped, the rest is trimmed, and the part before the space gives 51234. Without such a line
// the result is 0.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
// A local forward whose local reader stalls: the forward stops taking from the connection
// instead of buffering what the far end sends.
TEST_F(SshConnectorTest, AForwardHoldsBackForAStalledReader)
{
    // 96 MiB, six times the 16 MiB of growth allowed below, so a forward that buffered the stream
    // could not pass.
    constexpr qint64 total = 96 * 1024 * 1024;
    QProcess source; // a far end that sends as fast as it may, in a process of its own
    source.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import socket\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen()\n"
                                 "print(s.getsockname()[1],flush=True)\nc,_=s.accept()\n"
                                 "c.sendall(b'x'*%1)\nc.close()\n").arg(total)});
    // The script prints its port first and flushes it, since output to a pipe would otherwise stay
    // in Python's buffer. It accepts one connection, sends everything and exits.
    ASSERT_TRUE(source.waitForReadyRead(10000));
    const auto port = static_cast<quint16>(source.readLine().trimmed().toInt());
    auto transport = connect(keyCredentials());
    auto forward = test::waitForTask(transport->openLocalForward("127.0.0.1", 0, "127.0.0.1", port));
    QTcpSocket reader;
    // Without a limit the Qt socket would itself buffer whatever arrives, in this same process,
    // and the memory measured would be the reader's and not the forward's.
    reader.setReadBufferSize(64 * 1024);
    reader.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(forward->boundPort()));
    ASSERT_TRUE(reader.waitForConnected(5000));
    const long before = residentKiB();
    // A real sleep, not waitUntil: it stops this thread's event loop and with it the reader.
    std::this_thread::sleep_for(2s); // the reader stalls; the I/O thread goes on
    const long stalled = residentKiB();
    qint64 received = 0;
    test::waitUntil([&] {
        received += reader.readAll().size();
        return received >= total;
    }, 60000);
    // Holding back must not lose anything: once the reader takes again, the whole stream has to
    // arrive.
    EXPECT_EQ(received, total);
    EXPECT_LT(stalled - before, 16 * 1024) << "KiB more resident while the reader stalled";
    source.waitForFinished(5000);
}
#endif

// Output the UI thread has not taken yet is bounded: a stalled reader holds the host back
// through the SSH window instead of the process buffering everything.
TEST_F(SshConnectorTest, StreamOutputWaitsForItsReader)
{
    auto transport = connect(keyCredentials());
    constexpr qint64 total = 64 * 1024 * 1024;
    auto process = test::waitForTask(transport->openProcess(QStringLiteral("head -c %1 /dev/zero").arg(total)));
    qint64 received = 0;
    QObject::connect(process.get(), &SshProcess::stdoutData, [&](const QByteArray& bytes) { received += bytes.size(); });
    // The stall has to begin in mid-stream, so the first bytes are awaited before this thread goes
    // to sleep.
    ASSERT_TRUE(test::waitUntil([&] { return received > 0; }, 10000));
    std::this_thread::sleep_for(1500ms); // the UI thread stalls
    const qint64 before = received;
    // One pass delivers what was queued during the sleep. Out of 64 MiB less than 4 MiB may come,
    // as the rest should still be waiting on the host's side.
    QCoreApplication::processEvents();
    EXPECT_LT(received - before, 4 * 1024 * 1024) << "queued while the reader stalled";
    EXPECT_EQ(test::waitForTask(process->exitCode()), 0);
    EXPECT_EQ(received, total);

#if !defined(__SANITIZE_ADDRESS__)
    // A reader that keeps taking, only slower than the host sends: what the connection holds for
    // it stays bounded. (AddressSanitizer's quarantine makes resident size meaningless there.)
    auto slow = test::waitForTask(transport->openProcess(QStringLiteral("head -c %1 /dev/zero").arg(2 * total)));
    const long residentBefore = residentKiB();
    long peak = residentBefore;
    qint64 slowReceived = 0;
    // Runs for each chunk on the test's thread. The 2 ms pause makes this reader slower than the
    // host, and memory is sampled every time because a peak in the middle would not show at the
    // end.
    QObject::connect(slow.get(), &SshProcess::stdoutData, [&](const QByteArray& bytes) {
        slowReceived += bytes.size();
        peak = std::max(peak, residentKiB());
        std::this_thread::sleep_for(2ms);
    });
    EXPECT_EQ(test::waitForTask(slow->exitCode()), 0);
    EXPECT_EQ(slowReceived, 2 * total);
    EXPECT_LT(peak - residentBefore, 16 * 1024) << "KiB more resident for a slow reader";
#endif

    // A command's collected output is capped.
    try {
        // 20000000 bytes are over the cap. Only this command fails, with a code of its own, and
        // the last line of the test shows that the connection still works.
        test::waitForTask(transport->exec(QStringLiteral("head -c 20000000 /dev/zero"), std::nullopt, 30s));
        ADD_FAILURE() << "no error";
    } catch (const SshChannelException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("output_too_large"));
    }
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo ok"))).stdoutText, QStringLiteral("ok\n"));
}

// Turns the outcome of a long command into a text, so that the caller can poll for it without
// awaiting. `error` has to outlive the coroutine; the transport is used only to start the command
// and may be gone when the coroutine resumes.
QCoro::Task<> execExpectingFailure(SshTransport* transport, QString* error)
{
    try {
        co_await transport->exec(QStringLiteral("sleep 5"), std::nullopt, 10s);
        *error = QStringLiteral("finished");
    } catch (const SshChannelException& e) {
        *error = e.code();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
}

// A connection torn down with a command still running: the command fails, nothing else happens.
TEST_F(SshConnectorTest, WorkInFlightFailsWhenItsConnectionIsTornDown)
{
    auto transport = connect(keyCredentials());
    QString error;
    // Runs up to its first wait and then goes on by itself. The pause after it makes sure the
    // command is under way when the connection is torn down.
    execExpectingFailure(transport.get(), &error);
    test::waitUntil([] { return false; }, 300);
    transport->destroy();
    // The object itself goes too, so the failure has to reach the waiting coroutine without help
    // from the transport.
    transport.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !error.isEmpty(); }, 8000));
    EXPECT_EQ(error, QStringLiteral("connection_closed"));
}

// What the SSH category writes, from whichever thread writes it.
struct SshLogLines {
    // Qt takes a plain function as message handler, which cannot carry an object, so the handler
    // finds its target through these statics. One capture can therefore be active at a time. The
    // mutex is needed because the I/O thread logs while the test thread reads.
    static inline std::mutex mutex;
    static inline QStringList* lines = nullptr;
    QStringList captured;
    QtMessageHandler previous = nullptr;

    SshLogLines()
    {
        const std::lock_guard lock(mutex);
        // Set before the handler is installed, so that no message finds the handler in place
        // without a list to go to.
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            const std::lock_guard lock(mutex);
            // Everything outside the category is dropped for as long as the capture lives; it is
            // not handed to the previous handler.
            if (lines != nullptr && context.category != nullptr && QByteArray(context.category) == "quillmere.ssh") {
                lines->append(text);
            }
        });
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.ssh.warning=true"));
    }
    ~SshLogLines()
    {
        QLoggingCategory::setFilterRules(QString());
        // The old handler returns before the pointer is cleared. A message already on its way
        // through ours on another thread then waits for the mutex and finds either the live list
        // or null, not a list that has been destroyed.
        qInstallMessageHandler(previous);
        const std::lock_guard lock(mutex);
        lines = nullptr;
    }
    // Returns a copy made under the lock, so the caller can look at it while the I/O thread goes
    // on writing.
    QStringList taken()
    {
        const std::lock_guard lock(mutex);
        return captured;
    }
};

// A call posted for its effect alone has no reader for its failure: the I/O thread writes it to
// the log, by its class and code (the library's words stay out), and the connection goes on.
TEST_F(SshConnectorTest, APostedCallThatFailsIsTracedOnTheIoThread)
{
    auto transport = connect(keyCredentials());
    auto* sys = static_cast<SysSshTransport*>(transport.get());
    SshIoWorker* worker = sys->worker();
    // Created after the connect, so lines from setting up the connection are not captured, and
    // destroyed before the transport.
    SshLogLines log;
    worker->post("closing an unknown client", [worker] {
        worker->sftp().client(987654); // never opened: refused
    });
    worker->post("a refused request", [] {
        throw SshChannelException(ChannelError::channelFailed, QStringLiteral("library words"));
    });
    ASSERT_TRUE(test::waitUntil([&] { return log.taken().size() >= 2; }, 5000)) << log.taken().join(u'\n').toStdString();
    // Each line is the label given to post, then the exception's class and code. Comparing the
    // whole list also checks that calls run in the order they were posted and that "library words"
    // appears nowhere.
    EXPECT_EQ(log.taken(), (QStringList{QStringLiteral("closing an unknown client failed: SshChannelException(sftp_failed)"),
                                        QStringLiteral("a refused request failed: SshChannelException(channel_failed)")}));
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo still-$((6*7))"))).stdoutText,
              QStringLiteral("still-42\n"));
}

// Answers every agent request with an empty identity list, as an agent without keys does.
class EmptyAgent : public SshAgentHandler {
public:
    QCoro::Task<QByteArray> handleRequest(QByteArray request) override
    {
        requests.push_back(request);
        if (!request.isEmpty() && request[0] == char(11)) { // request identities
            // The answer's type byte and a four-byte count of zero. The length is given because
            // the text holds zero bytes and would otherwise end at the first of them.
            co_return QByteArray("\x0c\x00\x00\x00\x00", 5);
        }
        co_return QByteArray();
    }
    std::vector<QByteArray> requests;
};

TEST_F(SshConnectorTest, AgentChannelsAreAnsweredByTheHandler)
{
    auto agent = std::make_shared<EmptyAgent>();
    auto transport = connect(keyCredentials(), std::nullopt, true, agent);
    const SshExecResult listed = test::waitForTask(transport->exec(QStringLiteral("ssh-add -l"), std::nullopt, 10s));
    // The two outputs are joined so that it does not matter which of them `ssh-add` uses. It exits
    // with 1 when the agent answers but has no keys.
    EXPECT_EQ(listed.stdoutText + listed.stderrText, QStringLiteral("The agent has no identities.\n"));
    EXPECT_EQ(listed.exitCode, 1);
    ASSERT_FALSE(agent->requests.empty());
    // The handler gets the bare message without its length prefix, so the type is the first byte.
    EXPECT_EQ(agent->requests[0].at(0), char(11));

    // Without an agent handler nothing is forwarded.
    auto plain = connect(keyCredentials());
    EXPECT_EQ(test::waitForTask(plain->exec(QStringLiteral("echo \"[$SSH_AUTH_SOCK]\""))).stdoutText, QStringLiteral("[]\n"));
}

// Has no server of its own: each test starts one with the login methods it needs and passes it to
// tryLogin.
class SshPasswordTest : public ::testing::Test {
protected:
    SysSshConnector connector;

    // No value means the login worked and the host confirmed the user name; otherwise the kind of
    // failure is returned. The key list is empty, so the password is the only way in.
    std::optional<SshConnectFailure> tryLogin(SshdServer& sshd, const QString& password)
    {
        try {
            auto transport = test::waitForTask(connector.connect(
                {password, {}}, {sshd.host(), sshd.port(), sshd.passwordUser()}, 10s,
                [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
            const SshExecResult who = test::waitForTask(transport->exec(QStringLiteral("id -un")));
            EXPECT_EQ(who.stdoutText.trimmed(), sshd.passwordUser());
            return std::nullopt;
        } catch (const SshConnectException& e) {
            return e.failure();
        }
    }
};

TEST_F(SshPasswordTest, PasswordAndKeyboardInteractive)
{
    // The caller gives a password in the same way whether or not the server offers the password
    // method. With it switched off, the connector has to answer the keyboard-interactive prompts
    // with that same password.
    for (const bool passwordMethod : {true, false}) {
        SshdServer sshd(SshdServer::Options{.passwordUser = true, .passwordMethod = passwordMethod});
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        EXPECT_EQ(tryLogin(sshd, sshd.password()), std::nullopt) << "password method " << passwordMethod;
        // A wrong password has to be reported as failed authentication, not as a lost connection
        // or a time-out.
        EXPECT_EQ(tryLogin(sshd, sshd.password() + "x"), SshConnectFailure::authFailed);
    }
}

// A host that asks twice, each time in a round of its own (a one-time code, then the password).
TEST_F(SshPasswordTest, KeyboardInteractiveAnswersEveryRound)
{
    // With two prompts the one password given has to answer both rounds; a client that stops after
    // the first would not get in.
    SshdServer sshd(SshdServer::Options{.passwordUser = true, .passwordMethod = false, .passwordPrompts = 2});
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    EXPECT_EQ(tryLogin(sshd, sshd.password()), std::nullopt) << sshd.logText().toStdString();
    EXPECT_EQ(tryLogin(sshd, sshd.password() + "x"), SshConnectFailure::authFailed);
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Echoes each request back after a pause that is longest for the first one.
class SlowEchoAgent : public SshAgentHandler {
public:
    QCoro::Task<QByteArray> handleRequest(QByteArray request) override
    {
        // The count goes up before the pause: 300 ms for the first request, 150 for the second,
        // 100 for the third. Two requests handled side by side would thus finish in reverse order,
        // which is what the test has to be able to notice.
        const int delay = 300 / ++count;
        co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        co_return request;
    }
    int count = 0;
};

TEST_F(SshConnectorTest, AgentRequestsOfOneChannelAreAnsweredInOrderAndAnEmptyFrameClosesIt)
{
    // In the agent protocol a frame is a four-byte length, highest byte first, followed by the
    // message. The script sends two messages of two bytes, a type byte and a letter, and prints
    // the letter of each reply. After the empty frame, a read that returns nothing means that the
    // channel was closed.
    auto agent = std::make_shared<SlowEchoAgent>();
    auto transport = connect(keyCredentials(), std::nullopt, true, agent);
    // Two requests written at once: the slow first answer still comes first. Then an empty frame,
    // after which the channel is closed.
    const QString script = QStringLiteral(
        "python3 -c 'import os,socket,struct\n"
        "s=socket.socket(socket.AF_UNIX); s.connect(os.environ[\"SSH_AUTH_SOCK\"])\n"
        "s.sendall(struct.pack(\">I\",2)+b\"\\x0bA\"+struct.pack(\">I\",2)+b\"\\x0bB\")\n"
        "f=s.makefile(\"rb\")\n"
        "for _ in range(2):\n"
        "  n=struct.unpack(\">I\",f.read(4))[0]; print(f.read(n)[1:].decode())\n"
        "s.sendall(struct.pack(\">I\",0))\n"
        "print(\"closed\" if f.read(4)==b\"\" else \"open\")'");
    // Sent back out of order, the replies would print B before A. The 20 s limit ends the test if
    // the channel stays open, as the script's last read would then wait for more.
    const SshExecResult result = test::waitForTask(transport->exec(script, std::nullopt, 20s));
    EXPECT_EQ(result.stdoutText, QStringLiteral("A\nB\nclosed\n")) << result.stderrText.toStdString();
}

} // namespace
} // namespace qm
