#include "ssh/resilient_session_attach.h"

#include "support/sshd_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Commands run for real on the sshd fixture's host (this machine, as the test user), where tmux
// and screen are installed; every command is recorded.
class AttachOnHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    void TearDown() override
    {
        for (const QString& id : created) {
            for (const char* socket : {"quillmere", "tessivar", "corvisel"}) {
                local(QStringLiteral("tmux -L %1 kill-session -t qm-%2 2>/dev/null").arg(QString::fromLatin1(socket), id));
            }
            local(QStringLiteral("screen -S qm-%1 -X quit >/dev/null 2>&1").arg(id));
        }
        for (QProcess* client : clients) {
            client->kill();
            client->waitForFinished(3000);
            delete client;
        }
    }

    SessionAttach::Exec exec()
    {
        return [this](QString command, std::chrono::milliseconds timeout) -> QCoro::Task<AttachExecResult> {
            commands.append(command);
            QProcess ssh;
            ssh.start(QStringLiteral("ssh"), sshd.sshArgs(command));
            const bool finished = co_await qCoro(ssh).waitForFinished(timeout);
            if (!finished) {
                ssh.kill();
                throw std::runtime_error("timeout");
            }
            co_return AttachExecResult{QString::fromUtf8(ssh.readAllStandardOutput()),
                                       ssh.exitStatus() == QProcess::NormalExit ? std::optional<int>(ssh.exitCode())
                                                                               : std::nullopt};
        };
    }

    // Runs a command here as the fixture's sessions would, with their tmux and screen sockets.
    QString local(const QString& command)
    {
        QProcess sh;
        sshd.startAsSessionUser(sh, QStringLiteral("sh"), {QStringLiteral("-c"), command});
        sh.waitForFinished(10000);
        return QString::fromUtf8(sh.readAllStandardOutput()).trimmed();
    }

    QString newId()
    {
        created.append(RemotePersistence::newSessionId());
        return created.last();
    }

    // A terminal client attached to the kept session, as another device would be.
    void attachClient(const QString& command)
    {
        auto* client = new QProcess();
        sshd.startAsSessionUser(*client, QStringLiteral("script"), {QStringLiteral("-qfc"), command, QStringLiteral("/dev/null")});
        clients.append(client);
    }

    SessionAttach::Plan prepare(SessionAttach::Input input, std::function<bool()> isCurrent = [] { return true; })
    {
        return test::waitForTask(SessionAttach::prepare(exec(), std::move(input), std::move(isCurrent),
                                                        [this](ActivePersistence p) { detected.push_back(p); }));
    }

    test::SshdServer sshd;
    QStringList commands;
    QStringList created;
    QList<QProcess*> clients;
    std::vector<ActivePersistence> detected;
};

TEST_F(AttachOnHost, FirstAttachCreatesTheTmuxSessionAtTheTerminalSizeAndAReconnectFindsIt)
{
    const QString id = newId();
    SessionAttach::Input input;
    input.sessionId = id;
    input.columns = 100;
    input.rows = 30;
    const SessionAttach::Plan plan = prepare(input);
    EXPECT_EQ(detected, std::vector<ActivePersistence>{ActivePersistence::tmux});
    ASSERT_EQ(commands.size(), 3) << commands.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(commands[0], SessionAttach::detectCommand(SessionPersistence::automatic));
    EXPECT_EQ(commands[1], RemotePersistence::tmuxHasSession(id));
    EXPECT_EQ(commands[2], RemotePersistence::tmuxCreate(id, 100, 30));
    EXPECT_EQ(plan.persistence, ActivePersistence::tmux);
    EXPECT_EQ(plan.shellCommand, RemotePersistence::tmuxAttach(id, true));
    EXPECT_EQ(plan.shellRows, 29) << "one row short, then resized to the full size";
    // The window's size is not checked here: other tests share this tmux server, and its global
    // window-size option decides how the size given at creation is applied.
    EXPECT_EQ(local(QStringLiteral("tmux -L quillmere has-session -t qm-%1 && echo kept").arg(id)), QStringLiteral("kept"));

    commands.clear();
    input.persistence = plan.persistence; // detected once per session
    input.reconnection = true;
    const SessionAttach::Plan again = prepare(input);
    EXPECT_EQ(commands, QStringList{RemotePersistence::tmuxHasSession(id)});
    EXPECT_EQ(again.shellCommand, plan.shellCommand);
}

TEST_F(AttachOnHost, HandOffFindsASessionOnALegacySocketAndPrefillsItsScreen)
{
    const QString id = newId();
    local(QStringLiteral("tmux -L corvisel -f /dev/null new-session -d -s qm-%1 -x 80 -y 24 'echo kept-by-older-build; sleep 600'").arg(id));
    ASSERT_TRUE(test::waitUntil([&] {
        return local(QStringLiteral("tmux -L corvisel capture-pane -p -t qm-%1").arg(id)).contains(QStringLiteral("kept-by"));
    }));

    SessionAttach::Input input;
    input.persistence = ActivePersistence::tmux;
    input.sessionId = id;
    input.handoff = true;
    input.shared = true;
    const SessionAttach::Plan plan = prepare(input);
    EXPECT_EQ(plan.tmuxSocket, QStringLiteral("corvisel"));
    EXPECT_EQ(plan.shellCommand, RemotePersistence::tmuxAttach(id, false, QStringLiteral("corvisel")));
    EXPECT_TRUE(plan.scrollbackPrefilled);
    EXPECT_TRUE(plan.scrollback.contains(QStringLiteral("kept-by-older-build"))) << plan.scrollback.toStdString();
    EXPECT_EQ(commands.mid(0, 3), (QStringList{RemotePersistence::tmuxHasSession(id),
                                               RemotePersistence::tmuxHasSession(id, QStringLiteral("tessivar")),
                                               RemotePersistence::tmuxHasSession(id, QStringLiteral("corvisel"))}));
    EXPECT_FALSE(commands.contains(RemotePersistence::tmuxCreate(id, 80, 24)));

    // A reconnect of a session that never was a hand-off creates a fresh session when it is lost.
    const QString lost = newId();
    commands.clear();
    SessionAttach::Input fresh;
    fresh.persistence = ActivePersistence::tmux;
    fresh.sessionId = lost;
    const SessionAttach::Plan created = prepare(fresh);
    EXPECT_EQ(commands.size(), 2) << "no legacy sockets for a first attach";
    EXPECT_EQ(created.tmuxSocket, QStringLiteral("quillmere"));
}

TEST_F(AttachOnHost, PersistenceNoneAndScreenNameTheirShells)
{
    SessionAttach::Input none;
    none.specPersistence = SessionPersistence::none;
    const SessionAttach::Plan plain = prepare(none);
    EXPECT_TRUE(commands.isEmpty()) << "no detection command";
    EXPECT_EQ(plain.persistence, ActivePersistence::none);
    EXPECT_EQ(plain.shellCommand, std::nullopt);
    EXPECT_EQ(plain.shellRows, 24);

    const QString id = newId();
    SessionAttach::Input screen;
    screen.specPersistence = SessionPersistence::screen;
    screen.sessionId = id;
    EXPECT_EQ(prepare(screen).shellCommand, RemotePersistence::screenAttach(id));
    EXPECT_EQ(detected.back(), ActivePersistence::screen);
    screen.persistence = ActivePersistence::screen;
    screen.handoff = true;
    EXPECT_EQ(prepare(screen).shellCommand, RemotePersistence::screenAttachShared(id));
}

TEST_F(AttachOnHost, AnOvertakenAttachStopsAfterTheCommandInFlight)
{
    SessionAttach::Input input;
    input.sessionId = newId();
    bool current = true;
    auto task = SessionAttach::prepare(exec(), input, [&] { return current; }, [](ActivePersistence) {});
    current = false;
    const SessionAttach::Plan plan = test::waitForTask(std::move(task));
    EXPECT_TRUE(plan.stale);
    EXPECT_EQ(commands.size(), 1);
}

TEST_F(AttachOnHost, TerminateKillsTheKeptSessionOnlyWhenNoOtherClientRemains)
{
    QtSessionClock clock;
    const QString id = newId();
    ASSERT_EQ(test::waitForTask(exec()(RemotePersistence::tmuxCreate(id, 80, 24), 15s)).exitCode, 0);

    // Another device stays attached: after our detach one client is left of the two before.
    attachClient(RemotePersistence::tmuxAttach(id, false));
    ASSERT_TRUE(test::waitUntil([&] {
        return test::waitForTask(SessionAttach::tmuxClientCount(exec(), id, QStringLiteral("quillmere"))) == 1;
    }, 10000));
    EXPECT_EQ(test::waitForTask(SessionAttach::attachedBeforeDetach(exec(), ActivePersistence::tmux, id,
                                                                    QStringLiteral("quillmere"))),
              1);
    EXPECT_EQ(test::waitForTask(SessionAttach::killCommandIfLast(exec(), clock, ActivePersistence::tmux, id,
                                                                 QStringLiteral("quillmere"), 2)),
              std::nullopt);

    // The host keeps listing the last client for the whole window: it is ours, so the kill runs.
    commands.clear();
    const auto kill = test::waitForTask(SessionAttach::killCommandIfLast(exec(), clock, ActivePersistence::tmux, id,
                                                                         QStringLiteral("quillmere"), 1));
    EXPECT_EQ(kill, RemotePersistence::tmuxKill(id));
    EXPECT_GE(commands.size(), 2) << "kept polling while the count stayed at 1";

    // No clients at all: killed once that held for the whole window.
    for (QProcess* client : clients) {
        client->kill();
        client->waitForFinished(3000);
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return test::waitForTask(SessionAttach::tmuxClientCount(exec(), id, QStringLiteral("quillmere"))) == 0;
    }, 10000));
    commands.clear();
    const auto started = clock.now();
    EXPECT_EQ(test::waitForTask(SessionAttach::killCommandIfLast(exec(), clock, ActivePersistence::tmux, id,
                                                                 QStringLiteral("quillmere"), 0)),
              RemotePersistence::tmuxKill(id));
    EXPECT_GE(clock.now() - started, SessionAttach::kKillPollWindow);
    EXPECT_GE(commands.size(), 2);
}

// Killing a session another client uses loses work; keeping one costs little: whatever leaves
// the host's answer in doubt keeps the session, however alone it really is.
TEST_F(AttachOnHost, AnyDoubtKeepsTheSession)
{
    QtSessionClock clock;
    const QString tmuxId = newId();
    ASSERT_EQ(test::waitForTask(exec()(RemotePersistence::tmuxCreate(tmuxId, 80, 24), 15s)).exitCode, 0);
    const QString screenId = newId();
    local(QStringLiteral("screen -dmS qm-%1").arg(screenId));
    const SessionAttach::Exec failing = [](QString, std::chrono::milliseconds) -> QCoro::Task<AttachExecResult> {
        throw std::runtime_error("timeout");
        co_return AttachExecResult{};
    };
    struct Case {
        const char* name;
        ActivePersistence persistence;
        QString id;
        std::optional<int> before;
        bool probeFails;
    };
    const Case cases[] = {
        {"tmux, clients before unknown", ActivePersistence::tmux, tmuxId, std::nullopt, false},
        {"tmux, probe failing", ActivePersistence::tmux, tmuxId, 1, true},
        {"screen, clients before unknown", ActivePersistence::screen, screenId, std::nullopt, false},
        {"screen, probe failing", ActivePersistence::screen, screenId, 1, true},
        {"screen, session not listed", ActivePersistence::screen, RemotePersistence::newSessionId(), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::waitForTask(SessionAttach::killCommandIfLast(c.probeFails ? failing : exec(), clock, c.persistence,
                                                                     c.id, QStringLiteral("quillmere"), c.before)),
                  std::nullopt);
    }
}

TEST_F(AttachOnHost, ScreenTerminateLeavesASessionListedAsMulti)
{
    QtSessionClock clock;
    const QString id = newId();
    local(QStringLiteral("screen -dmS qm-%1").arg(id));
    ASSERT_EQ(test::waitForTask(SessionAttach::attachedBeforeDetach(exec(), ActivePersistence::screen, id, {})), 1);
    EXPECT_EQ(test::waitForTask(SessionAttach::killCommandIfLast(exec(), clock, ActivePersistence::screen, id, {}, 1)),
              RemotePersistence::screenKill(id));

    local(QStringLiteral("screen -S qm-%1 -X multiuser on").arg(id));
    const auto before = test::waitForTask(SessionAttach::attachedBeforeDetach(exec(), ActivePersistence::screen, id, {}));
    EXPECT_EQ(before, 2) << local(QStringLiteral("screen -ls")).toStdString();
    EXPECT_EQ(test::waitForTask(SessionAttach::killCommandIfLast(exec(), clock, ActivePersistence::screen, id, {}, before)),
              std::nullopt);
    EXPECT_EQ(test::waitForTask(SessionAttach::attachedBeforeDetach(exec(), ActivePersistence::none, id, {})),
              std::nullopt);
}

} // namespace
} // namespace qm
