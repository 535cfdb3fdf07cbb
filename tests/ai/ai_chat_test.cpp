// Conversations with the scripted agent started on this computer through the real launcher: the
// handshake, streamed updates folded into entries, permission questions, stop, the failure kinds
// and the end of the agent process.

#include "ai/ai_chat_impl.h"

#include "agent_bin.h"
#include "support/memory_vault.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// True when the process has ended (gone, or a zombie not yet reaped).
bool processEnded(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return true;
    }
    // A zombie keeps its /proc entry until its parent reaps it, so the existence of the file alone
    // would make a finished agent look alive.
    return status.readAll().contains("State:\tZ");
}

// Runs each chat against a real child process. SetUp puts the folder of wrapper scripts first in
// PATH and names a file through which the agent's process id becomes known; tests install a
// wrapper in some mode, start a chat and wait on its status. Every chat made through chat() is
// kept in the list, so that TearDown can end its agent even when a test stopped at a failed
// assertion.
class AiChatLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPath = qgetenv("PATH");
        // Replaces PATH instead of extending it, so an agent installed elsewhere on the computer
        // is not picked up; /usr/bin and /bin remain for the shell the wrappers need. This has to
        // happen before a chat starts, because the child takes over the environment at launch.
        qputenv("PATH", (bin.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        qputenv("QM_ACP_PID_FILE", pidFile().toUtf8());
    }

    void TearDown() override
    {
        for (const auto& chat : chats) {
            chat->dispose();
        }
        // The file names one process, so this waits for the agent that wrote it last. The
        // variables are restored only afterwards, and a timeout here does not fail the test.
        waitUntil([&] { return !agentPid() || processEnded(*agentPid()); }, 5000);
        qputenv("PATH", savedPath);
        qunsetenv("QM_ACP_PID_FILE");
    }

    QString pidFile() const { return work.filePath(QStringLiteral("agent.pid")); }
    // Empty while no agent has written the file, and also when the file exists but holds no number
    // yet, so it can be polled during a start.
    std::optional<qint64> agentPid() const
    {
        QFile file(pidFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        bool ok = false;
        const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(pid) : std::nullopt;
    }

    std::shared_ptr<AiChatImpl> chat(AiAgentKind kind = AiAgentKind::claudeCode, std::optional<QString> key = std::nullopt,
                                     AiChatOptions options = {})
    {
        // The working folder is also where the pid file lies. The default key is nullopt, which is
        // different from passing an empty one.
        auto made = std::make_shared<AiChatImpl>(work.path(), nullptr, std::move(key), acpLauncher(), AiAgents::of(kind), options);
        chats.push_back(made);
        return made;
    }

    // Starts the chat and waits until the start has settled.
    std::shared_ptr<AiChatImpl> started(const QString& mode = QStringLiteral("normal"), AiChatOptions options = {})
    {
        bin.install(QStringLiteral("claude-agent-acp"), mode);
        // The key has a space and single quotes in it, so a launch that passed it through a shell
        // without quoting would change it.
        auto made = chat(AiAgentKind::claudeCode, QStringLiteral("sk-ant 'quoted' key"), options);
        waitForTask(made->start());
        return made;
    }

    // A ready chat whose agent now waits for the answer to a permission question.
    std::shared_ptr<AiChatImpl> askingPermission()
    {
        auto made = started();
        EXPECT_EQ(made->status(), AiChatStatus::ready);
        made->send(QStringLiteral("permission"));
        // A function that returns a value cannot use ASSERT, so a timeout is only recorded here
        // and the chat is returned anyway. Callers therefore assert pending() again before they
        // read it.
        EXPECT_TRUE(waitUntil([&] { return made->pending().has_value(); }, 10000));
        return made;
    }

    // The wait depends on send having switched the status to running before it returns; a chat
    // still ready at that point would end the wait at once. It also ends on failed, so callers
    // check which status they got.
    void sendAndSettle(AiChatImpl& target, const QString& text)
    {
        target.send(text);
        ASSERT_TRUE(waitUntil([&] { return target.status() != AiChatStatus::running; }, 10000)) << text.toStdString();
    }

    AgentBin bin;
    QTemporaryDir work;
    QByteArray savedPath;
    std::vector<std::shared_ptr<AiChatImpl>> chats;
};

TEST_F(AiChatLocal, StartsPromptsAndFoldsTheStreamIntoEntries)
{
    auto c = started();
    ASSERT_EQ(c->status(), AiChatStatus::ready);
    EXPECT_EQ(c->agentName(), QStringLiteral("Scripted Agent"));
    EXPECT_EQ(c->sessionId(), QStringLiteral("s-1"));
    int changes = 0;
    // Held for the rest of the test, so that the changes made by the first turn are counted.
    const Subscription watching = c->onChange([&] { ++changes; });

    sendAndSettle(*c, QStringLiteral("stream"));
    ASSERT_EQ(c->status(), AiChatStatus::ready);
    const auto& e = c->entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, AiEntryKind::user);
    EXPECT_EQ(e[0].text, QStringLiteral("stream"));
    EXPECT_EQ(e[1].kind, AiEntryKind::agent);
    EXPECT_EQ(e[1].text, QStringLiteral("Hello there")) << "consecutive chunks grow one entry";
    EXPECT_EQ(e[2].kind, AiEntryKind::thought);
    EXPECT_EQ(e[3].kind, AiEntryKind::tool);
    EXPECT_EQ(e[3].text, QStringLiteral("Read notes.txt")) << "an empty title keeps the old one";
    EXPECT_EQ(e[3].toolStatus, AcpToolStatus::completed);
    EXPECT_EQ(e[3].toolKind, QStringLiteral("read"));
    EXPECT_EQ(e[3].paths, QStringList{QStringLiteral("/srv/notes.txt")});
    EXPECT_EQ(e[4].kind, AiEntryKind::plan);
    ASSERT_EQ(e[4].plan.size(), 2u);
    EXPECT_EQ(e[4].plan[1].status, QStringLiteral("pending"));
    // Only a lower bound: updates must be announced while they stream in, but further
    // announcements are allowed.
    EXPECT_GE(changes, 8);

    sendAndSettle(*c, QStringLiteral("stream"));
    // user, agent, thought: new entries; the known tool call updates its old entry; the plan follows
    // a thought, so it is a new entry.
    ASSERT_EQ(c->entries().size(), 9u);
    // The first turn filled indexes 0 to 4. The second adds user at 5, agent at 6, thought at 7
    // and plan at 8, while its tool call went into the old entry at 3.
    EXPECT_EQ(c->entries()[7].kind, AiEntryKind::thought);
    EXPECT_EQ(c->entries()[8].kind, AiEntryKind::plan);
    // The earlier plan keeps its items; the new one did not replace it.
    EXPECT_EQ(c->entries()[4].plan.size(), 2u);
}

TEST_F(AiChatLocal, TheKeyAndFolderReachTheAgentOnlyThroughItsEnvironment)
{
    auto c = started();
    ASSERT_EQ(c->status(), AiChatStatus::ready);
    sendAndSettle(*c, QStringLiteral("env"));
    ASSERT_FALSE(c->entries().empty());
    // The agent reports the folder as the system resolves it, so the expected path must have its
    // symbolic links resolved too.
    EXPECT_EQ(c->entries().back().text,
              QStringLiteral("ANTHROPIC_API_KEY=sk-ant 'quoted' key cwd=") + QDir(work.path()).canonicalPath());
    const auto pid = agentPid();
    ASSERT_TRUE(pid);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(*pid));
    // The agent is still running at this point, which is what makes its command line readable.
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cmdline.readAll().contains("sk-ant")) << "no key on a command line";
}

TEST_F(AiChatLocal, TurnsEndWithTheirStopReasonOrAnEntryNamingTheError)
{
    auto c = started();
    ASSERT_EQ(c->status(), AiChatStatus::ready);
    // All rows share one chat, so each also shows that the turn before it left the chat usable. A
    // refusal adds an entry with a sign, a failed prompt adds the error's message, and other text
    // comes back as it was sent.
    const struct {
        const char* prompt;
        const char* lastEntry;
    } cases[] = {
        {"refuse", "\u2298"},
        {"fail", "boom"},
        {"plain words", "plain words"},
    };
    for (const auto& turn : cases) {
        sendAndSettle(*c, QString::fromUtf8(turn.prompt));
        EXPECT_EQ(c->status(), AiChatStatus::ready) << turn.prompt;
        EXPECT_EQ(c->entries().back().kind, AiEntryKind::agent) << turn.prompt;
        EXPECT_EQ(c->entries().back().text, QString::fromUtf8(turn.lastEntry)) << turn.prompt;
    }
    const std::size_t before = c->entries().size();
    c->send(QStringLiteral("   "));
    EXPECT_EQ(c->entries().size(), before) << "blank messages are not sent";
    EXPECT_EQ(c->status(), AiChatStatus::ready);

    // Comes last because this error, unlike "fail" above, ends the whole chat and not just the
    // turn.
    sendAndSettle(*c, QStringLiteral("login"));
    EXPECT_EQ(c->status(), AiChatStatus::failed);
    EXPECT_EQ(c->failure(), AiChatFailure::loginRequired);
}

TEST_F(AiChatLocal, PermissionQuestionsWaitForTheUserAndStopCancelsThem)
{
    auto c = askingPermission();
    ASSERT_TRUE(c->pending());
    EXPECT_EQ(c->pending()->title, QStringLiteral("Run make"));
    ASSERT_EQ(c->pending()->options.size(), 3u);
    c->send(QStringLiteral("while running"));
    // The one entry is the user's own "permission"; the second message was neither sent nor
    // recorded.
    EXPECT_EQ(c->entries().size(), 1u) << "nothing is sent while a turn runs";
    // The id of the chosen option travels to the agent, which repeats it in its closing text. The
    // question is gone at once, before the agent has replied.
    c->answer(QStringLiteral("always"));
    EXPECT_FALSE(c->pending());
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 10000));
    EXPECT_EQ(c->entries().back().text, QStringLiteral("chose always"));

    c->send(QStringLiteral("permission"));
    ASSERT_TRUE(waitUntil([&] { return c->pending().has_value(); }, 10000));
    c->stop();
    EXPECT_FALSE(c->pending()) << "stop answers the question first";
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 10000));
    // The agent saw its question answered as cancelled, and the turn then ended normally: stopping
    // leaves the chat ready, not failed.
    EXPECT_EQ(c->entries().back().text, QStringLiteral("cancelled"));

    // This prompt raises no question, so here stop has only the cancel message to end the turn
    // with. The event round before it checks that the turn does not finish without it.
    c->send(QStringLiteral("wait"));
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::running; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(c->status(), AiChatStatus::running);
    c->stop();
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::ready; }, 10000)) << "the agent ends the turn on cancel";
}

TEST_F(AiChatLocal, StartFailuresEndInTheirKind)
{
    const struct {
        const char* mode; // none: no agent installed
        AiChatFailure failure;
    } cases[] = {
        {nullptr, AiChatFailure::notInstalled},
        {"exit1", AiChatFailure::exited},
        {"login", AiChatFailure::loginRequired},
        {"version2", AiChatFailure::other},
    };
    for (const auto& c : cases) {
        // Removes the wrapper of the previous row, so the row without a mode finds no program.
        // That is also why chat() is used below and not started(), which would install one.
        QFile::remove(bin.path() + QStringLiteral("/claude-agent-acp"));
        if (c.mode) {
            bin.install(QStringLiteral("claude-agent-acp"), QString::fromUtf8(c.mode));
        }
        // No key is given, and for this agent that alone is no failure; each row fails for the
        // reason its mode sets.
        auto made = chat();
        waitForTask(made->start());
        EXPECT_EQ(made->status(), AiChatStatus::failed) << (c.mode ? c.mode : "missing");
        EXPECT_EQ(made->failure(), c.failure) << (c.mode ? c.mode : "missing");
    }
}

TEST_F(AiChatLocal, AnAgentThatNeverAnswersFailsAfterTheHandshakeLimit)
{
    AiChatOptions options;
    // Shortened so that the silent agent is given up quickly; started() returns only when the
    // start has settled, here through this limit.
    options.initializeLimit = 300ms;
    auto c = started(QStringLiteral("silent"), options);
    EXPECT_EQ(c->status(), AiChatStatus::failed);
    EXPECT_EQ(c->failure(), AiChatFailure::other);
    const auto pid = agentPid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(waitUntil([&] { return processEnded(*pid); }, 5000)) << "a failed start leaves no agent behind";
    // Checked again after the process is gone: its end must not turn the recorded failure into
    // exited.
    EXPECT_EQ(c->failure(), AiChatFailure::other);
}

TEST_F(AiChatLocal, AGlmChatWithoutAKeyFailsWithoutStartingAnything)
{
    // The program is installed, so the failure cannot come from a missing agent. The absent pid
    // file then shows that the key was checked before any process was started.
    bin.install(QStringLiteral("claude-agent-acp"));
    auto c = chat(AiAgentKind::zaiClaudeCode, QString());
    waitForTask(c->start());
    EXPECT_EQ(c->failure(), AiChatFailure::keyRequired);
    EXPECT_FALSE(QFile::exists(pidFile()));
}

TEST_F(AiChatLocal, TheAgentEndingOnItsOwnFailsTheChat)
{
    auto c = askingPermission();
    ASSERT_TRUE(c->pending());
    const auto pid = agentPid();
    ASSERT_TRUE(pid);
    ::kill(static_cast<pid_t>(*pid), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return c->status() == AiChatStatus::failed; }, 10000));
    EXPECT_EQ(c->failure(), AiChatFailure::exited);
    EXPECT_FALSE(c->pending()) << "a failure dismisses the question";

    auto second = started();
    ASSERT_EQ(second->status(), AiChatStatus::ready);
    // The other way to end: the agent leaves by itself in the middle of a turn, and the failure
    // kind is the same.
    second->send(QStringLiteral("exit"));
    ASSERT_TRUE(waitUntil([&] { return second->status() == AiChatStatus::failed; }, 10000));
    EXPECT_EQ(second->failure(), AiChatFailure::exited);
}

TEST_F(AiChatLocal, DisposingEndsTheAgentAlsoWhileTheStartIsPending)
{
    auto c = askingPermission();
    ASSERT_TRUE(c->pending());
    const auto pid = agentPid();
    ASSERT_TRUE(pid);
    int changes = 0;
    // Subscribed only after the question has appeared, so any count above 0 comes from the
    // disposal or from the process ending after it.
    const Subscription watching = c->onChange([&] { ++changes; });
    c->dispose();
    EXPECT_FALSE(c->pending());
    EXPECT_TRUE(waitUntil([&] { return processEnded(*pid); }, 5000));
    EXPECT_EQ(changes, 0) << "a disposed chat announces nothing";

    // The file still names the first agent. Without removing it, the wait below would succeed at
    // once with the old process id.
    QFile::remove(pidFile());
    bin.install(QStringLiteral("claude-agent-acp"), QStringLiteral("silent"));
    auto starting = chat();
    // Not awaited on purpose: the silent agent never answers the handshake, so the start is still
    // pending when the chat is disposed.
    starting->start();
    ASSERT_TRUE(waitUntil([&] { return agentPid().has_value(); }, 5000));
    // Read before the disposal, while the agent is certain to have written its id.
    const qint64 silentPid = *agentPid();
    starting->dispose();
    EXPECT_TRUE(waitUntil([&] { return processEnded(silentPid); }, 5000));
}

TEST(AiChats, NewChatsTakeTheNewestKeyOfTheirProvider)
{
    auto vault = std::make_shared<MemoryVault>();
    // The minute is the age of the item: a larger number means updated later.
    const auto credential = [&](const char* id, const char* provider, const char* key, int minute) {
        AiCredentialItem item;
        item.id = QString::fromUtf8(id);
        item.provider = QString::fromUtf8(provider);
        item.apiKey = QString::fromUtf8(key);
        item.updatedAt = UtcTime(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::minutes(minute));
        vault->put(VaultItem(item));
    };
    credential("a", "anthropic", "old", 1);
    credential("b", "anthropic", "new", 5);
    // The newest item of this provider, but its key is empty, so it is passed over and "new" from
    // minute 5 wins over "old" from minute 1.
    credential("c", "anthropic", "", 9);
    credential("d", "openai", "oa", 2);
    const AiKeyLookup lookup = aiKeyLookup(vault);
    EXPECT_EQ(lookup(AiProvider::anthropic), QStringLiteral("new"));
    EXPECT_EQ(lookup(AiProvider::openai), QStringLiteral("oa"));
    EXPECT_EQ(lookup(AiProvider::gemini), std::nullopt);
    // The same lookup is asked again after the vault is locked and now finds nothing, so it reads
    // the vault at each call and keeps no copy of the keys.
    vault->setStatus(VaultStatus::locked);
    EXPECT_EQ(lookup(AiProvider::anthropic), std::nullopt);
}

} // namespace
} // namespace qm::test
