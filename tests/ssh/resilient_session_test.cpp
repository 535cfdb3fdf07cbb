/*
 * Drives a resilient session against an sshd started by the fixture, from connect through shell
 * traffic, reconnect and close. The tests open a session, start it, wait for its link state, and
 * then compare the terminal, the log, the pinned host keys and the host's own tmux sessions with
 * what that state promises. Two wrapper classes stand between session and connection so that one
 * command can fail on purpose, and an agent that counts calls shows which connections use it.
 * Results of close() and terminate() are read after their task has finished, because the outcome
 * and the last log line belong to the end of that task.
 */
#include "resilient_session_fixture.h"

#include <QFile>

#include <stdexcept>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ResilientSessionOnHost;

// Walks a new host from prompt to pin, and then opens a second session against the same pin store.
// The prompt and pin counts are checked at both points, so an unwanted second question or a
// duplicate pin shows up as a 2.
TEST_F(ResilientSessionOnHost, FirstContactPinsOnTrustThenShellOutputAndInputReachTheTerminal)
{
    auto session = open(SessionPersistence::none);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << log.lines().join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].address, sshd.host());
    EXPECT_EQ(prompts[0].port, sshd.port());
    // The expected fingerprint is looked up by the key type in the prompt, since client and server
    // negotiate which host key is presented.
    EXPECT_EQ(prompts[0].fingerprintSha256, sshd.hostKeyFingerprint(prompts[0].keyType));
    // No earlier pin exists, which tells a first contact apart from a changed key.
    EXPECT_EQ(prompts[0].pinnedFingerprint, std::nullopt);
    ASSERT_EQ(hostKeys->pins.size(), 1u);
    EXPECT_EQ(hostKeys->pins[0].fingerprintSha256, prompts[0].fingerprintSha256);
    EXPECT_EQ(session->persistence().value(), ActivePersistence::none);
    EXPECT_EQ(session->connectProgress().value().stage, ConnectStage::connected);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("connected: none")));
    EXPECT_EQ(log.entries.last().endpoint, sshd.user() + QStringLiteral("@127.0.0.1:") + QString::number(sshd.port()));

    // The product is computed by the host, so finding it proves the input went there and back.
    session->terminal().input(QStringLiteral("echo qm-$((6*7))\n"));
    // The terminal may also show the typed line, but that holds the unevaluated expression, so it
    // cannot match the result 42.
    EXPECT_TRUE(test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("qm-42")); }, 10000))
        << session->terminal().allText().toStdString();

    test::waitForTask(session->close());
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    EXPECT_EQ(session->closeOutcome(), CloseOutcome::closedByUser);
    EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: closed_by_user"));

    // A second session trusts the pin without asking.
    auto again = open(SessionPersistence::none);
    again->start();
    ASSERT_TRUE(waitForState(*again, LinkState::connected));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(hostKeys->pins.size(), 1u);
}

// The cases share one pin store and their order matters: the refused key must leave it empty
// before the second case, whose host key is accepted and pinned before authentication fails.
TEST_F(ResilientSessionOnHost, ConnectFailuresThatNoRetryMendsLeaveTheSessionFailed)
{
    const QString strangerKey = sshd.generateKey(QStringLiteral("stranger"), QStringLiteral("ed25519"), {}, false, false);
    QFile file(strangerKey);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString stranger = QString::fromUtf8(file.readAll());

    struct Case {
        const char* name;
        bool trust;
        std::optional<QString> key;
        QString reason;
        // Total number of pins after the case, not the number it adds.
        size_t pins;
    };
    const std::vector<Case> cases = {
        {"refused host key", false, std::nullopt, QStringLiteral("host_key_rejected"), 0},
        {"key not authorised", true, stranger, QStringLiteral("auth_failed"), 1},
    };
    for (const Case& c : cases) {
        auto session = open(SessionPersistence::none, c.trust, std::nullopt, c.key);
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::failed)) << c.name;
        EXPECT_EQ(session->link().value().reason, c.reason) << c.name;
        EXPECT_EQ(hostKeys->pins.size(), c.pins) << c.name;
        // Compares the start of the line only, so further detail may follow the reason.
        EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("failed: ") + c.reason)) << c.name;
        session->sendText(QStringLiteral("dropped\n")); // not connected: nothing happens
    }
}

// Follows one tmux session through two session objects: the first leaves it running on the host,
// the second attaches to it by id and ends it there.
TEST_F(ResilientSessionOnHost, TmuxKeepsTheSessionOnCloseAndTerminateEndsIt)
{
    auto session = open(SessionPersistence::tmux);
    // The id outlives the session object. It names the tmux session on the host and is what open()
    // later needs to find it again.
    const QString id = session->sessionId();
    // Sizing before start() means the terminal already has its 100x30 when the shell is opened.
    session->resize(100, 30);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected)) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(session->persistence().value(), ActivePersistence::tmux);
    EXPECT_TRUE(session->isPersistent());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("connected: tmux")));
    EXPECT_TRUE(keptOnHost(id));
    // The shell opened one row short and was then resized to the full size.
    const QString sizeQuery = QStringLiteral("tmux -L quillmere list-clients -t qm-%1 -F '#{client_width}x#{client_height}'").arg(id);
    // Asks tmux itself for the client size, and polls because the resize travels to the host after
    // the link is already reported as connected.
    EXPECT_TRUE(test::waitUntil([&] { return local(sizeQuery).second == QStringLiteral("100x30"); }, 5000))
        << local(sizeQuery).second.toStdString();

    session->sendText(QStringLiteral("echo kept-$((2+3))\n"));
    EXPECT_TRUE(test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("kept-5")); }, 10000));

    // Must be set before close(), whose outcome depends on it: here the tmux session stays and the
    // outcome is kept.
    keepOnClose = true;
    test::waitForTask(session->close());
    EXPECT_EQ(session->closeOutcome(), CloseOutcome::kept);
    EXPECT_TRUE(keptOnHost(id));

    // Re-opening the kept session finds it and terminating ends it on the host.
    auto reopened = open(SessionPersistence::tmux, true, id);
    reopened->start();
    ASSERT_TRUE(waitForState(*reopened, LinkState::connected));
    // Nothing is typed into the reopened session, so this text can only come from the screen that
    // tmux held on the host.
    EXPECT_TRUE(test::waitUntil([&] { return reopened->terminal().allText().contains(QStringLiteral("kept-5")); }, 10000))
        << reopened->terminal().allText().toStdString();
    test::waitForTask(reopened->terminate());
    EXPECT_EQ(reopened->closeOutcome(), CloseOutcome::closedByUser);
    EXPECT_FALSE(keptOnHost(id));
    EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: closed_by_user"));
}

// The real connection, except that the host refuses to run the kill command: the way a refused
// channel or an unforeseen failure reaches the session's close, which no real host does on demand.
class KillRefusedTransport final : public SshTransport {
public:
    // Takes ownership of the real transport and stands in for it towards the session.
    KillRefusedTransport(std::unique_ptr<SshTransport> inner, bool unforeseen)
        : inner_(std::move(inner)), unforeseen_(unforeseen)
    {
        // The session sees just this wrapper, so the inner transport's done signal is passed on.
        // Without it the end of the connection would go unnoticed.
        QObject::connect(inner_.get(), &SshTransport::done, this, &SshTransport::done);
    }

    // This is a coroutine, so what it throws is stored in the task and reaches the caller at its
    // co_await, like a failure of the real transport.
    QCoro::Task<SshExecResult> exec(QString command, std::optional<QString> stdinText,
                                    std::chrono::milliseconds timeout) override
    {
        // Matches by substring, so the kill is caught whatever surrounds it in the command line,
        // while other commands run on the host.
        if (command.contains(QStringLiteral("kill-session"))) {
            if (unforeseen_) {
                throw std::runtime_error("unforeseen");
            }
            throw SshChannelException(ChannelError::channelFailed, QStringLiteral("open failed"));
        }
        SshExecResult result = co_await inner_->exec(std::move(command), std::move(stdinText), timeout);
        co_return result;
    }
    // Like the other forwarding methods below, this is a plain function that hands back the inner
    // transport's task, so results and exceptions pass through unchanged.
    QCoro::Task<std::unique_ptr<SshShell>> openShell(int columns, std::optional<QString> command, int rows) override
    {
        return inner_->openShell(columns, std::move(command), rows);
    }
    QCoro::Task<std::unique_ptr<SshProcess>> openProcess(QString command) override
    {
        return inner_->openProcess(std::move(command));
    }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openLocalForward(QString bind, int port, QString to, int toPort) override
    {
        return inner_->openLocalForward(std::move(bind), port, std::move(to), toPort);
    }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openRemoteForward(QString bind, int port, QString to, int toPort) override
    {
        return inner_->openRemoteForward(std::move(bind), port, std::move(to), toPort);
    }
    QCoro::Task<std::unique_ptr<ForwardHandle>> openDynamicForward(QString bind, int port) override
    {
        return inner_->openDynamicForward(std::move(bind), port);
    }
    QCoro::Task<std::unique_ptr<SftpClient>> openSftp() override { return inner_->openSftp(); }
    QCoro::Task<void> ping(std::chrono::milliseconds timeout) override { return inner_->ping(timeout); }
    QCoro::Task<void> close() override { return inner_->close(); }
    void destroy() override { inner_->destroy(); }
    bool isClosed() const override { return inner_->isClosed(); }

private:
    std::unique_ptr<SshTransport> inner_;
    bool unforeseen_;
};

class KillRefusingConnector final : public SshConnector {
public:
    // Keeps a reference to the inner connector, which must therefore outlive this object.
    KillRefusingConnector(SshConnector& inner, bool unforeseen) : inner_(inner), unforeseen_(unforeseen) {}

    QCoro::Task<std::unique_ptr<SshTransport>> connect(SshCredentials credentials, SshEndpoint endpoint,
                                                       std::chrono::milliseconds timeout, HostKeyCheck check,
                                                       std::shared_ptr<SshAgentHandler> agent,
                                                       StageReport onStage) override
    {
        // A failed connect throws here, before anything is wrapped, so the session sees the
        // original error.
        std::unique_ptr<SshTransport> transport = co_await inner_.connect(
            std::move(credentials), std::move(endpoint), timeout, std::move(check), std::move(agent), std::move(onStage));
        std::unique_ptr<SshTransport> refusing = std::make_unique<KillRefusedTransport>(std::move(transport), unforeseen_);
        co_return refusing;
    }
    QCoro::Task<void> reach(SshEndpoint endpoint, std::chrono::milliseconds timeout) override
    {
        return inner_.reach(std::move(endpoint), timeout);
    }

private:
    SshConnector& inner_;
    bool unforeseen_;
};

// Runs the same terminate() twice, once with a channel error and once with an exception of a type
// unrelated to SSH. Both must end as unreachable, with the tmux session and its record still
// there.
TEST_F(ResilientSessionOnHost, AKillThatCouldNotRunKeepsTheKeptSessionsRecord)
{
    KillRefusingConnector refusedChannel(connector, false);
    KillRefusingConnector unforeseenFailure(connector, true);
    for (KillRefusingConnector* refusing : {&refusedChannel, &unforeseenFailure}) {
        SCOPED_TRACE(refusing == &refusedChannel ? "a refused channel" : "an unforeseen failure");
        // Set before open(), so that the new session connects through the refusing wrapper.
        otherConnector = refusing;
        auto session = open(SessionPersistence::tmux);
        const QString id = session->sessionId();
        session->start();
        ASSERT_TRUE(waitForState(*session, LinkState::connected));
        ASSERT_TRUE(keptOnHost(id));

        // The failed kill must not escape from terminate(); it is reported through the close
        // outcome instead.
        test::waitForTask(session->terminate());
        // The kill never ran: the session still runs there, and nothing says it was stopped.
        EXPECT_TRUE(keptOnHost(id));
        EXPECT_EQ(session->closeOutcome(), CloseOutcome::unreachable);
        EXPECT_EQ(log.lines().last(), QStringLiteral("disconnected: unreachable"));
        // Its record stays as a kept one, from which it can be stopped later.
        ASSERT_EQ(recordsOf(id).size(), 1u);
        EXPECT_TRUE(recordsOf(id)[0].detachedAt.has_value());
        otherConnector = nullptr;
    }
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Counts the requests it answers and whether the session withdrew its keys.
class CountingAgent final : public SessionAgent {
public:
    QCoro::Task<QByteArray> handleRequest(QByteArray request) override
    {
        ++requests;
        if (!request.isEmpty() && request[0] == char(11)) {
            // The explicit length is needed because the reply contains zero bytes: without it the
            // array would end at the first one and hold 1 byte instead of 5.
            co_return QByteArray("\x0c\x00\x00\x00\x00", 5);
        }
        // Other requests, an empty one included, get a one-byte reply.
        co_return QByteArray(1, char(5));
    }
    void clear() override { ++clears; }
    int requests = 0;
    int clears = 0;
};

// Checks that the agent belongs to the session and not to a connection: it is made once, survives
// a killed connection and is cleared once, at close.
TEST_F(ResilientSessionOnHost, OneAgentAnswersEveryConnectionOfTheSessionAndIsClearedOnClose)
{
    std::vector<QString> titles;
    std::shared_ptr<CountingAgent> agent;
    // Installed before open(), because the agent is requested while the session is being opened,
    // as the titles check right after it shows.
    makeAgent = [&](const QString& title) {
        titles.push_back(title);
        agent = std::make_shared<CountingAgent>();
        return agent;
    };
    auto session = open(SessionPersistence::none);
    ASSERT_EQ(titles, std::vector<QString>{QStringLiteral("fixture")});
    EXPECT_EQ(session->agent(), agent);
    session->start();
    ASSERT_TRUE(waitForState(*session, LinkState::connected));

    // Runs ssh-add on the host, which puts its question to the forwarded agent, so a correct
    // answer proves that the request came back here.
    const auto listed = [&] { return test::waitForTask(session->exec(QStringLiteral("ssh-add -l"))); };
    EXPECT_EQ(listed().stdoutText, QStringLiteral("The agent has no identities.\n"));
    // Taken as a baseline, since the number of requests one listing makes is up to ssh-add.
    const int first = agent->requests;
    EXPECT_GE(first, 1);

    // A reconnect hands the same agent to the new connection.
    sshd.signalConnections(SIGKILL);
    // Waits for the link to leave connected first. Otherwise the next wait could be met by the old
    // state, before the loss was noticed.
    ASSERT_TRUE(test::waitUntil([&] { return session->link().value().state != LinkState::connected; }, 10000));
    ASSERT_TRUE(waitForState(*session, LinkState::connected));
    EXPECT_EQ(listed().stdoutText, QStringLiteral("The agent has no identities.\n"));
    EXPECT_GT(agent->requests, first);
    EXPECT_EQ(agent->clears, 0);

    test::waitForTask(session->close());
    EXPECT_EQ(agent->clears, 1);
}

} // namespace
} // namespace qm
