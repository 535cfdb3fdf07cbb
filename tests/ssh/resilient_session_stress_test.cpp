// Sessions destroyed or abandoned while their work is in flight, against the real sshd, a
// loopback proxy that holds bytes, and a listener that never accepts.

#include "resilient_session_fixture.h"

#include "ssh/resilient_session_attach.h"

#include "support/manual_clock.h"
#include "support/tcp_proxy.h"

#include <QElapsedTimer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::ResilientSessionOnHost;

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// A loopback port whose TCP handshakes hang: its accept queue is full and never drained, so a
// connect to it waits until the connector gives up.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i) { // fill the queue
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(client);
        }
    }
    ~SilentListener()
    {
        for (const int fd : fillers_) {
            ::close(fd);
        }
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

QCoro::Task<bool> answerWhen(OnceEvent shot, bool trust)
{
    co_await shot;
    co_return trust;
}

// Destroying a session at each point where its work waits: the work ends without touching it,
// and nothing is asked or pinned for it afterwards.
TEST_F(ResilientSessionOnHost, DestroyingTheSessionWhereverItsWorkWaitsIsSafe)
{
    enum class Point { race, handshake, prompt, attach, connected };
    for (const Point point : {Point::race, Point::handshake, Point::prompt, Point::attach, Point::connected}) {
        SCOPED_TRACE(static_cast<int>(point));
        SilentListener silent;
        test::TcpProxy proxy(sshd.host(), sshd.port());
        OnceEvent answered;
        hostKeys->pins.clear();
        prompts.clear();
        decide = [&answered](const HostKeyPrompt&) { return answerWhen(answered, true); };
        std::vector<HostPath> paths;
        if (point == Point::race) {
            paths = {HostPath{QStringLiteral("silent"), sshd.host(), silent.port()},
                     HostPath{QStringLiteral("also silent"), QStringLiteral("127.0.0.1"), silent.port()}};
        } else {
            paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}};
        }
        if (point == Point::handshake) {
            proxy.hold();
        }
        if (point == Point::attach || point == Point::connected) {
            answered.fire();
        }
        auto session = open(Open{.persistence = SessionPersistence::tmux, .paths = paths});
        session->start();
        bool reached = false;
        switch (point) {
        case Point::race:
            reached = test::waitUntil([&] { return !session->connectProgress().value().probes.empty(); }, 5000);
            break;
        case Point::handshake:
            reached = test::waitUntil([&] { return proxy.connections() > 0; }, 5000);
            break;
        case Point::prompt:
            reached = test::waitUntil([&] { return !prompts.empty(); }, 10000);
            break;
        case Point::attach:
            reached = test::waitUntil(
                [&] { return session->connectProgress().value().stage == ConnectStage::openingShell; }, 10000);
            proxy.hold();
            break;
        case Point::connected:
            reached = waitForState(*session, LinkState::connected);
            break;
        }
        ASSERT_TRUE(reached) << joined(log.lines()).toStdString();
        const size_t promptsBefore = prompts.size();
        sessions.clear();
        session.reset();

        // Whatever was waiting now comes back.
        proxy.release();
        answered.fire();
        test::waitUntil([] { return false; }, 2500);
        EXPECT_EQ(prompts.size(), promptsBefore);
        if (point != Point::attach && point != Point::connected) {
            EXPECT_TRUE(hostKeys->pins.empty()) << "pinned for a session that is gone";
        }
    }
}

// A host-key check whose attempt was abandoned answers no: it neither pins its key nor touches
// the pin of the path the session moved on to.
TEST_F(ResilientSessionOnHost, AStaleHostKeyCheckPinsNothing)
{
    test::SshdServer other;
    ASSERT_TRUE(other.start()) << other.errorText().toStdString();
    const HostPath a{QStringLiteral("a"), other.host(), other.port()};
    const HostPath b{QStringLiteral("b"), sshd.host(), sshd.port()};
    const KnownHostItem pinB{QStringLiteral("pin-b"), nowUtc(), b.address, b.port, QStringLiteral("ssh-ed25519"),
                             sshd.hostKeyFingerprint(), nowUtc()};
    hostKeys->pins.push_back(pinB);
    OnceEvent answered;
    decide = [&answered](const HostKeyPrompt&) { return answerWhen(answered, true); };

    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {a, b}});
    session->usePath(a);
    session->start();
    ASSERT_TRUE(test::waitUntil([&] { return !prompts.empty(); }, 10000)) << joined(log.lines()).toStdString();
    EXPECT_EQ(prompts[0].port, other.port());

    session->usePath(b); // abandons the attempt that is asking
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << joined(log.lines()).toStdString();
    answered.fire(); // the user trusts A's key, too late
    test::waitUntil([] { return false; }, 500);

    ASSERT_EQ(hostKeys->pins.size(), 1u);
    EXPECT_EQ(hostKeys->pins[0].port, b.port);
    EXPECT_EQ(hostKeys->pins[0].fingerprintSha256, sshd.hostKeyFingerprint());
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(prompts.size(), 1u);
}

// A pin that cannot be written after the user trusted the key fails the session with that error,
// not as a changed host key.
TEST_F(ResilientSessionOnHost, APinThatCannotBeWrittenFailsTheSessionWithThatError)
{
    hostKeys->failWrites = true;
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::failed)) << joined(log.lines()).toStdString();
    EXPECT_NE(session->link().value().reason, QStringLiteral("host_key_changed"));
    EXPECT_TRUE(joined(log.lines()).contains(QStringLiteral("VaultException"))) << joined(log.lines()).toStdString();
}

// After the remote shell exited, the session stays closed whatever path is chosen; a closed
// SFTP browser is replaced by a new one.
TEST_F(ResilientSessionOnHost, ClosedIsFinalAndAClosedBrowserIsReplaced)
{
    const HostPath loopback{QStringLiteral("loopback"), sshd.host(), sshd.port()};
    const HostPath named{QStringLiteral("named"), QStringLiteral("localhost"), sshd.port()};
    auto session = open(Open{.persistence = SessionPersistence::none, .paths = {loopback, named}});
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    const std::shared_ptr<SftpBrowser> first = test::waitForTask(session->sftp());
    first->close();
    const std::shared_ptr<SftpBrowser> second = test::waitForTask(session->sftp());
    EXPECT_FALSE(second->isClosed());
    EXPECT_EQ(test::waitForTask(second->home()), sshd.homeDir());

    session->sendText(QStringLiteral("exit\n"));
    ASSERT_TRUE(waitForState(*session, LinkState::closed)) << joined(log.lines()).toStdString();
    const qsizetype lines = log.lines().size();
    session->usePath(named);
    session->usePath(loopback);
    test::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    EXPECT_EQ(log.lines().size(), lines) << joined(log.lines()).toStdString();
}

// The attempt's time is counted from its start, also when it fails with an error of its own; and
// a pause counts the time the system slept.
TEST_F(ResilientSessionOnHost, AttemptTimesAndPausesCountFromTheirStart)
{
    auto clock = std::make_shared<ManualClock>();
    credentials = [clock]() -> QCoro::Task<SshCredentials> {
        co_await sleepOn(*clock, 3s);
        throw std::runtime_error("credentials gone");
    };
    auto session = open(Open{.persistence = SessionPersistence::none, .clock = clock});
    session->start();
    clock->advanceBy(3s);
    ASSERT_TRUE(test::waitUntil([&] { return joined(log.lines()).contains(QStringLiteral("attempt_failed")); }, 5000));
    const QString failed = joined(log.lines());
    EXPECT_TRUE(failed.contains(QStringLiteral("3.0 s"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("std::runtime_error"))) << failed.toStdString();

    session->markPaused();
    clock->sleep(125s);
    clock->advanceBy(2s);
    session->onAppResumed();
    EXPECT_TRUE(joined(log.lines()).contains(QStringLiteral("resumed: suspended 127 s"))) << joined(log.lines()).toStdString();
    // The retry's credentials read, still sleeping on the clock, ends with the session.
    sessions.clear();
    session.reset();
    clock->advanceBy(60s);
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// A flood of shell output: memory stays bounded and the UI thread keeps answering.
TEST_F(ResilientSessionOnHost, AFloodOfOutputKeepsMemoryBoundedAndTheScreenAnswering)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kFlood = 16 * 1024 * 1024; // only the UI's answering is checked there
#else
    constexpr qint64 kFlood = 160 * 1024 * 1024;
#endif
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    const long before = residentKiB();
    long peak = before;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        peak = std::max(peak, residentKiB());
    });
    tick.start(20);
    session->sendText(QStringLiteral("yes $(printf '%078d' 0) | head -c %1; echo; echo FLOOD-$((1+1))\n").arg(kFlood));
    const auto screenShows = [&](const QString& text) {
        const TerminalModel& terminal = session->terminal();
        for (int i = terminal.scrollbackCount(); i < terminal.lineCount(); ++i) {
            if (terminal.lineText(i) == text) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil([&] { return screenShows(QStringLiteral("FLOOD-2")); }, 240000));
    tick.stop();
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine: its resident size says nothing here.)
    EXPECT_LT(peak - before, 64 * 1024) << "KiB more resident while the output flowed";
#endif
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(longestGapMs, 5000); // everything runs several times slower there
#else
    EXPECT_LT(longestGapMs, 1000);
#endif
}

} // namespace
} // namespace qm

namespace qm {
namespace {

using test::ResilientSessionOnHost;

// A terminate whose kill never reaches the host (the link went silent) says the host was
// unreachable and keeps the record of the session still there.
TEST_F(ResilientSessionOnHost, AKillThatNeverReachedTheHostKeepsTheRecord)
{
    test::TcpProxy proxy(sshd.host(), sshd.port());
    auto session = open(Open{.persistence = SessionPersistence::tmux,
                             .paths = {HostPath{QStringLiteral("proxied"), sshd.host(), proxy.port()}}});
    const QString id = session->sessionId();
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << log.lines().join(QLatin1Char('\n')).toStdString();
    proxy.hold();
    QElapsedTimer took;
    took.start();
    test::waitForTask(session->terminate());
    // The first remote step waits out its limit; the later ones are not tried on a silent link.
    EXPECT_LT(took.elapsed(), SessionAttach::kClientCountTimeout.count() + 3000);
    EXPECT_EQ(session->closeOutcome(), CloseOutcome::unreachable);
    EXPECT_TRUE(keptOnHost(id));
    EXPECT_EQ(recordsOf(id).size(), 1u);
}

// Terminating a screen session: kept while another device's `screen -x` client is attached to
// it, stopped once this device's client was the only one.
TEST_F(ResilientSessionOnHost, TerminatingAScreenSessionSparesItWhileAnotherClientIsAttached)
{
    keepOnClose = false;
    for (const bool otherClient : {true, false}) {
        SCOPED_TRACE(otherClient);
        auto session = open(SessionPersistence::screen);
        const QString id = session->sessionId();
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::connected)) << log.lines().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(session->persistence().value(), ActivePersistence::screen);
        // "connected" comes before screen has made the session: a client started earlier finds
        // nothing to attach to, and a session closed while screen still starts on a loaded host
        // dies with its terminal. Terminate as a user would: once the session runs.
        ASSERT_TRUE(test::waitUntil(
            [&] { return local(QStringLiteral("screen -ls qm-%1").arg(id)).second.contains(QStringLiteral("(Attached)")); },
            15000));
        QProcess other;
        if (otherClient) {
            // A second real client, on a terminal of its own; what screen draws on it goes to a file.
            const QString drawn = QStringLiteral("/tmp/qm-other-client-%1").arg(id);
            sshd.startAsSessionUser(other, QStringLiteral("script"),
                                    {QStringLiteral("-qfc"), QStringLiteral("screen -x qm-%1").arg(id), drawn});
            ASSERT_TRUE(other.waitForStarted(5000));
            // Attached once screen has drawn the window on its terminal (its escape sequences, not
            // the text of a refusal) and the client is still there.
            ASSERT_TRUE(test::waitUntil(
                [&] { return local(QStringLiteral("tr -dc '\\033' < %1 2>/dev/null | wc -c").arg(drawn)).second.toInt() > 0; },
                15000))
                << local(QStringLiteral("cat -v %1; screen -ls").arg(drawn)).second.toStdString();
            ASSERT_EQ(other.state(), QProcess::Running);
            local(QStringLiteral("rm -f %1").arg(drawn));
        }
        test::waitForTask(session->terminate());
        const auto listing = [&] { return local(QStringLiteral("screen -ls qm-%1").arg(id)).second; };
        EXPECT_EQ(session->closeOutcome(), otherClient ? CloseOutcome::detached : CloseOutcome::closedByUser)
            << log.lines().join(QLatin1Char('\n')).toStdString();
        if (otherClient) {
            // A kill under way would still show the session for a moment; a session that was
            // spared shows as detached once the other client is gone too.
            other.kill();
            other.waitForFinished(5000);
            EXPECT_TRUE(test::waitUntil([&] { return listing().contains(QStringLiteral("(Detached)")); }, 10000))
                << listing().toStdString();
            local(QStringLiteral("screen -S qm-%1 -X quit").arg(id));
        } else {
            // (screen takes a moment to go once told to quit)
            EXPECT_TRUE(test::waitUntil([&] { return !listing().contains(QStringLiteral("qm-") + id); }, 3000))
                << listing().toStdString();
        }
    }
}

} // namespace
} // namespace qm
