// The launch script and the remote transport against the real sshd fixture: the scripted agent
// started on the "host" through a terminal session's exec channel, with its key on standard input.

#include "ai/ai_chat_impl.h"

#include "agent_bin.h"
#include "ssh/resilient_session_fixture.h"

#include <QFile>
#include <QProcess>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Starts the scripted agent through the SSH fixture and talks to it with a real AiChatImpl and
// launcher. Setup writes a login profile that puts the bin folder on the path and names a pid
// file; a test then installs the agent under the name the launcher looks for. The pid file lets a
// test see from outside whether the agent's process has ended. Chats made by chat() are kept in a
// list, so teardown can dispose them while the host is still there.
class RemoteAgent : public ResilientSessionOnHost {
protected:
    // The base setup comes first because the profile is written into the home folder of its
    // server.
    void SetUp() override
    {
        ResilientSessionOnHost::SetUp();
        // The login shell of the fixture's user finds the agents in the bin folder.
        QFile profile(sshd.homeDir() + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bin folder stands in front of the old path, so the scripted agent is found before an
        // installed one of the same name. The single quotes keep a folder with blanks in one
        // piece.
        profile.write(QStringLiteral("PATH='%1':$PATH; QM_ACP_PID_FILE='%2'; export PATH QM_ACP_PID_FILE\n")
                          .arg(bin.path(), pidFile())
                          .toUtf8());
    }

    void TearDown() override
    {
        // Before the base teardown, which takes the host away. A test that stops at a failed
        // assertion has its chats disposed here too.
        for (const auto& chat : chats) {
            chat->dispose();
        }
        ResilientSessionOnHost::TearDown();
    }

    std::shared_ptr<AiChatImpl> chat(const std::shared_ptr<ResilientSession>& host, AiAgentKind kind,
                                     std::optional<QString> key, AcpLauncherOptions launch = {})
    {
        auto made = std::make_shared<AiChatImpl>(QStringLiteral("~"), host, std::move(key), acpLauncher(launch),
                                                 AiAgents::of(kind));
        chats.push_back(made);
        return made;
    }

    QString pidFile() const { return sshd.homeDir() + QStringLiteral("/agent.pid"); }

    AgentBin bin;
    std::vector<std::shared_ptr<AiChatImpl>> chats;
};

// True when the process has ended (gone, or a zombie not yet reaped).
bool processEnded(const QString& pidFile)
{
    QFile pid(pidFile);
    if (!pid.open(QIODevice::ReadOnly)) {
        // Without a pid file the agent has not started, which does not count as ended.
        return false;
    }
    // Reads this machine's /proc, which works because the "host" runs here as well. trimmed()
    // drops the line break the agent writes after its pid.
    QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromUtf8(pid.readAll().trimmed())));
    // A status file that cannot be opened means the process is gone; state Z is a process that has
    // exited but still awaits its parent.
    return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
}

TEST_F(RemoteAgent, AConversationRunsOnTheHostWithTheKeyFromStandardInput)
{
    bin.install(QStringLiteral("claude-agent-acp"));
    auto host = open(SessionPersistence::none);
    host->start();
    // Asked before the session is up: the launcher waits for it.
    const QString key = QStringLiteral("k3y with blanks, \"quotes\" and 'more'");
    // The blanks and both kinds of quote in the key would come out changed if a shell split or
    // unquoted it on the way.
    auto c = chat(host, AiAgentKind::claudeCode, key);
    waitForTask(c->start());
    ASSERT_EQ(c->status(), AiChatStatus::ready) << (c->failure() ? enumName(*c->failure()) : "");
    EXPECT_EQ(c->agentName(), QStringLiteral("Scripted Agent"));

    // The agent answers this prompt with its key variable and its working folder.
    c->send(QStringLiteral("env"));
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 15000));
    // getcwd() reports a path without symbolic links, so the expected home folder is resolved the
    // same way.
    EXPECT_EQ(c->entries().back().text,
              QStringLiteral("ANTHROPIC_API_KEY=") + key + QStringLiteral(" cwd=") + QDir(sshd.homeDir()).canonicalPath());

    c->send(QStringLiteral("permission"));
    ASSERT_TRUE(waitUntil([&] { return c->pending().has_value(); }, 15000));
    c->answer(QStringLiteral("yes"));
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 15000));
    EXPECT_EQ(c->entries().back().text, QStringLiteral("chose yes"));

    // The agent ends this turn on session/cancel alone, so becoming ready again shows that the
    // cancel reached the host.
    c->send(QStringLiteral("wait"));
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::running; }, 5000));
    c->stop();
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 15000));

    // Shows that the process still runs, so the end seen below is the work of dispose().
    ASSERT_FALSE(processEnded(pidFile()));
    c->dispose();
    EXPECT_TRUE(waitUntil([&] { return processEnded(pidFile()); }, 10000)) << "the agent on the host ends with the chat";
}

TEST_F(RemoteAgent, StartFailuresOnTheHostEndInTheirKind)
{
    auto host = open(SessionPersistence::none);
    host->start();
    ASSERT_TRUE(waitForState(*host, LinkState::connected));
    const struct {
        // A mode of the scripted agent: "exit1" quits before the handshake, "login" refuses
        // session/new with -32000.
        const char* mode; // none: the agent is not installed on the host
        AiChatFailure failure;
    } cases[] = {
        {nullptr, AiChatFailure::notInstalled},
        {"exit1", AiChatFailure::exited},
        {"login", AiChatFailure::loginRequired},
    };
    for (const auto& c : cases) {
        // Clears the agent of the row before, so the row without a mode finds none.
        QFile::remove(bin.path() + QStringLiteral("/codex-acp"));
        if (c.mode) {
            bin.install(QStringLiteral("codex-acp"), QString::fromUtf8(c.mode));
        }
        auto made = chat(host, AiAgentKind::codex, std::nullopt);
        waitForTask(made->start());
        EXPECT_EQ(made->status(), AiChatStatus::failed) << (c.mode ? c.mode : "missing");
        EXPECT_EQ(made->failure(), c.failure) << (c.mode ? c.mode : "missing");
    }
}

TEST_F(RemoteAgent, AHostThatIsNotConnectedGivesNotConnected)
{
    // Halted before the session opens, so the link cannot come up while the launcher waits.
    sshd.halt();
    auto host = open(SessionPersistence::none);
    host->start();
    AcpLauncherOptions launch;
    // Shortens the launcher's wait for the host, which here runs to its end.
    launch.hostWait = 500ms;
    auto c = chat(host, AiAgentKind::claudeCode, std::nullopt, launch);
    waitForTask(c->start());
    EXPECT_EQ(c->failure(), AiChatFailure::notConnected);
    // The session would go on retrying the halted host past the test's end.
    waitForTask(host->close());
    // Leaves the server running, as the test found it.
    ASSERT_TRUE(sshd.relaunch());
}

// Runs the script directly under sh, without a chat or an SSH channel, to see its own exit code.
TEST_F(RemoteAgent, TheLaunchScriptExitsWith97WithoutAnEnvironmentLine)
{
    const QString script = AiAgents::remoteScript(AiAgents::of(AiAgentKind::gemini), QStringLiteral("~"));
    QProcess sh;
    sshd.startAsSessionUser(sh, QStringLiteral("sh"), {QStringLiteral("-c"), script});
    // Ends standard input at once, so the script's read meets the end of input instead of waiting
    // for a line.
    sh.closeWriteChannel();
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 97);
}

} // namespace
} // namespace qm::test
