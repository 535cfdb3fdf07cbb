// The assistant pane against the real conversation engine and the scripted test agent started on
// this computer: opening, the status line, the thread's entry views, the permission card, the
// message field, failures, and screenshots at three widths in two themes.

#include "ui/screens/ai/ai_chat_pane.h"

#include "../../app/test_engine.h"
#include "ai/acp_transports.h"
#include "ai/agent_bin.h"
#include "ai/ai_chat_impl.h"
#include "support/fake_terminal_session.h"
#include "support/wait.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_text_field.h"
#include "ui/state/ai_chat_state.h"
#include "ui/state/providers.h"

#include <QApplication>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace qm::test {
namespace {

// Processes this test program has started that still run (or wait to be reaped).
int childProcessCount()
{
    // Linux lists children per thread, under the thread that started them, so the sum runs over
    // all of this process's threads. Each file holds process ids separated by blanks: "12 34 "
    // splits into two, as the empty part after the last blank is skipped.
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        // A thread may end between the listing and the open; its file then cannot be read and adds
        // nothing.
        if (children.open(QIODevice::ReadOnly)) {
            count += int(QString::fromLatin1(children.readAll()).split(u' ', Qt::SkipEmptyParts).size());
        }
    }
    return count;
}

// Composes the pane over a real AiChatsImpl, with agents found through PATH in the temporary bin
// folder. SetUp only prepares this: a test installs the agent it wants and then calls makePane(),
// which leads to the chat being opened once events run.
class AiChatPaneTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        savedPath = qgetenv("PATH");
        // The folder of test agents comes first and only the system's folders follow, so an agent
        // from the user's own PATH entries is not picked up. A test that installs nothing thereby
        // gets the "not installed" failure.
        qputenv("PATH", (bin.path() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        EngineServices services = bundleWith(vault);
        services.aiChats = std::make_shared<AiChatsImpl>(acpLauncher(), aiKeyLookup(vault));
        container = std::make_unique<providers::ProviderContainer>(
            std::vector<providers::Override>{engineProvider.overrideWithValue(services)});
    }

    void TearDown() override
    {
        // The pane was built over *container, so it has to go before the container does. Deleting
        // it is harmless when the test never made one.
        delete pane;
        container.reset(); // disposes the chat and ends its agent
        // Let the agent's exit be seen, so that nothing is still waiting on it when the test ends.
        waitUntil([] { return childProcessCount() == 0; }, 5000);
        // processEvents() called outside a running event loop does not deliver deferred deletions,
        // so they are sent explicitly in the next step, while the application and the window still
        // exist.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitTest::TearDown();
        qputenv("PATH", savedPath);
    }

    void install(const QString& name, const QString& mode = QStringLiteral("normal")) { bin.install(name, mode); }

    // The window is the pane's parent, while the fixture keeps a plain pointer for its lookups. A
    // second call would overwrite that pointer, so a test that wants another pane deletes the
    // first one before calling again. The close callback only counts, which lets a test check that
    // the close button was reported once.
    AiChatPane* makePane(TerminalSessionPtr host = nullptr, QSize size = {420, 640})
    {
        pane = new AiChatPane(*container, work.path(), std::move(host), [this] { ++closes; }, window.get());
        pane->setGeometry(QRect(QPoint(0, 0), size));
        pane->show();
        return pane;
    }

    AiChatPtr chat() const { return container->read(aiChatProvider); }
    // There is no chat until the pane has opened one, so the null check lets a test start waiting
    // straight after makePane(). A status that already holds returns at once, without showing that
    // anything has happened since.
    bool waitStatus(AiChatStatus status, int ms = 10000)
    {
        return waitUntil([&] { return chat() && chat()->status() == status; }, ms);
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // Views replaced with deleteLater() stay children of the pane until that event is
        // delivered. Without this flush a lookup could return a widget that is already on its way
        // out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pane->findChild<T*>(name);
    }
    bool shown(const QString& name) const
    {
        // Counts a missing widget and a hidden one alike as not shown. Visibility is taken
        // relative to the pane, so a hidden parent between the two matters, but whether the window
        // itself is on screen does not.
        const QWidget* widget = find(name);
        return widget != nullptr && widget->isVisibleTo(pane);
    }
    QPlainTextEdit* editor() const { return qobject_cast<QPlainTextEdit*>(find<QmTextField>(QStringLiteral("ai-input"))->editor()); }
    void type(const QString& text)
    {
        editor()->setFocus();
        QTest::keyClicks(editor(), text);
    }
    void enter() { QTest::keyClick(editor(), Qt::Key_Return); }

    AgentBin bin;
    QTemporaryDir work;
    QByteArray savedPath;
    std::shared_ptr<ItemVault> vault = std::make_shared<ItemVault>();
    std::unique_ptr<providers::ProviderContainer> container;
    // TearDown deletes whatever this points to, so code that deletes the pane earlier must set it
    // back to null or it would be deleted twice.
    AiChatPane* pane = nullptr;
    int closes = 0;
};

TEST_F(AiChatPaneTest, OpensAfterTheFirstFrameAndTalksWithTheAgent)
{
    install(QStringLiteral("claude-agent-acp"), QStringLiteral("anonymous"));
    makePane();
    // makePane() runs no events, so this looks at the pane as it is before its first frame: the
    // picker is there, the status line and the message field are not.
    EXPECT_FALSE(chat()) << "nothing is opened before the first frame";
    EXPECT_FALSE(shown(QStringLiteral("ai-status")));
    EXPECT_FALSE(shown(QStringLiteral("ai-input")));
    EXPECT_TRUE(shown(QStringLiteral("ai-agent")));
    ASSERT_TRUE(waitStatus(AiChatStatus::ready));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Claude Code ready on this computer")) << "without its own name, the label";
    EXPECT_TRUE(shown(QStringLiteral("ai-empty")));
    EXPECT_TRUE(find<QmButton>(QStringLiteral("ai-send"))->isEnabledButton());

    type(QStringLiteral("   "));
    enter();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("   ")) << "blanks are not sent and stay";
    EXPECT_TRUE(chat()->entries().empty());

    editor()->clear();
    type(QStringLiteral("tools"));
    enter();
    EXPECT_TRUE(editor()->toPlainText().isEmpty());
    // The status was ready before the message was sent, so it cannot show by itself that the turn
    // is over. The entry count shows that the agent's answer has arrived.
    ASSERT_TRUE(waitUntil([&] { return chat()->entries().size() == 3 && chat()->status() == AiChatStatus::ready; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("ai-empty")));
    QWidget* untitled = find(QStringLiteral("ai-tool-t5"));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled->findChildren<QWidget*>(QStringLiteral("ai-tool-path")).size(), 3) << "the first three paths";
    EXPECT_TRUE(untitled->findChild<QmClampedLabel*>(QStringLiteral("ai-tool-title"))->text().isEmpty());
    EXPECT_EQ(untitled->findChild<QmElidedLabel*>(QStringLiteral("ai-tool-status"))->text(), QStringLiteral("running"));
    QWidget* failed = find(QStringLiteral("ai-tool-t6"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->findChild<QmClampedLabel*>(QStringLiteral("ai-tool-title"))->text(), QStringLiteral("Run the tests"));
    EXPECT_EQ(failed->findChild<QmElidedLabel*>(QStringLiteral("ai-tool-status"))->text(), QStringLiteral("failed"));
}

TEST_F(AiChatPaneTest, WhileStartingNothingCanBeSentAndAnotherFolderEndsTheChat)
{
    // This agent starts but leaves the chat in "starting", which holds that state still long
    // enough to be checked.
    install(QStringLiteral("claude-agent-acp"), QStringLiteral("silent"));
    // A child process gets its environment when it starts, so the variable must be set before the
    // pane opens the chat. It is removed once the file exists, so that the second agent does not
    // inherit it and overwrite the first one's process id.
    qputenv("QM_ACP_PID_FILE", work.filePath(QStringLiteral("agent.pid")).toUtf8());
    makePane();
    ASSERT_TRUE(waitStatus(AiChatStatus::starting));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(work.filePath(QStringLiteral("agent.pid"))); }));
    qunsetenv("QM_ACP_PID_FILE");
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Starting Claude Code on this computer\u2026"));
    EXPECT_FALSE(editor()->isEnabled());
    EXPECT_FALSE(find<QmButton>(QStringLiteral("ai-send"))->isEnabledButton());

    QFile pidFile(work.filePath(QStringLiteral("agent.pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromUtf8(pidFile.readAll().trimmed());
    // Same command name, other behaviour: the process already running is not touched, and the next
    // chat to start gets the new agent.
    install(QStringLiteral("claude-agent-acp"), QStringLiteral("oddname"));
    const AiChatPtr first = chat();
    // Another folder makes this a different conversation, so open() must give a new chat rather
    // than the current one.
    container->notifier(aiChatProvider).open(QDir::tempPath(), nullptr, AiAgentKind::claudeCode);
    EXPECT_NE(chat(), first);
    EXPECT_TRUE(waitUntil([&] {
        // The agent counts as ended when its status file can no longer be opened, or when it is in
        // state Z: it has exited and only waits to be reaped by this program. Waiting for the file
        // to vanish alone would depend on when the reaping happens.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
    })) << "the first chat's agent ends";
    ASSERT_TRUE(waitStatus(AiChatStatus::ready));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Odd Agent ready on this computer")) << "an outside name stays on one line";
}

TEST_F(AiChatPaneTest, PermissionQuestionsShowAsACardOfOptions)
{
    install(QStringLiteral("claude-agent-acp"));
    makePane();
    ASSERT_TRUE(waitStatus(AiChatStatus::ready));
    type(QStringLiteral("permission"));
    enter();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("ai-permission")); }));
    // While the agent waits for an answer the turn is still running, so the stop button stands
    // where the send button was.
    EXPECT_TRUE(shown(QStringLiteral("ai-stop")));
    EXPECT_FALSE(shown(QStringLiteral("ai-send")));
    // Only the "yes" option is drawn as the primary button; "always" stands back as a ghost button
    // just like "no".
    const struct {
        const char* id;
        QmButtonVariant variant;
    } options[] = {{"yes", QmButtonVariant::primary}, {"always", QmButtonVariant::ghost}, {"no", QmButtonVariant::ghost}};
    for (const auto& option : options) {
        auto* button = find<QmButton>(QStringLiteral("ai-permission-") + QString::fromUtf8(option.id));
        ASSERT_NE(button, nullptr) << option.id;
        EXPECT_EQ(button->variant(), option.variant) << option.id;
    }
    // Tab goes through every control, each with a name: the picker, close, the option buttons,
    // the field, the stop button.
    find<QmSelectBase>(QStringLiteral("ai-agent"))->setFocus();
    // A set, because neither the order nor a second visit matters. Twelve Tabs are more than the
    // seven controls named above need, so the walk may wrap round.
    QSet<QString> reached;
    for (int i = 0; i < 12; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->metaObject()->className();
        // Focus can sit on an inner widget that has no object name, such as the editor inside a
        // field; it is then recorded under its parent's name.
        reached.insert(focused->objectName().isEmpty() ? focused->parentWidget()->objectName() : focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const char* name : {"ai-agent", "ai-close", "ai-permission-yes", "ai-permission-always", "ai-permission-no", "ai-stop"}) {
        EXPECT_TRUE(reached.contains(QString::fromUtf8(name))) << name;
    }
    find<QmButton>(QStringLiteral("ai-permission-no"))->activate();
    ASSERT_TRUE(waitStatus(AiChatStatus::ready));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(QStringLiteral("ai-permission")));
    // The agent repeats the option it received, so this last entry proves that the click on "no"
    // travelled to the agent and back, not merely that the card closed.
    EXPECT_EQ(chat()->entries().back().text, QStringLiteral("chose no"));
}

TEST_F(AiChatPaneTest, FailuresExplainThemselvesAndThePickerStartsAgain)
{
    // Nothing has been installed in the bin folder, so the start fails and the pane has to explain
    // why.
    makePane();
    ASSERT_TRUE(waitStatus(AiChatStatus::failed));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->statusText(),
              QStringLiteral("Claude Code is not installed on this machine. Install it, then reopen the panel:"));
    ASSERT_TRUE(shown(QStringLiteral("ai-install-hint")));
    EXPECT_EQ(find<QmSelectableText>(QStringLiteral("ai-install-hint"))->text(), chat()->agent().installHint);
    EXPECT_FALSE(find<QmTextField>(QStringLiteral("ai-input"))->editor()->isEnabled());
    EXPECT_FALSE(find<QmButton>(QStringLiteral("ai-send"))->isEnabledButton());

    install(QStringLiteral("codex-acp"));
    const AiChatPtr failedChat = chat();
    // Starts over with another agent kind in the same folder. The failed chat is not reused, and
    // the pane, which was not rebuilt, follows the provider to the new one.
    container->notifier(aiChatProvider).open(work.path(), nullptr, AiAgentKind::codex);
    ASSERT_TRUE(waitStatus(AiChatStatus::ready));
    EXPECT_NE(chat(), failedChat);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Scripted Agent ready on this computer"));
    EXPECT_EQ(container->notifier(aiChatProvider).open(work.path(), nullptr, AiAgentKind::codex), chat())
        << "the same agent, folder and session keep their chat";

    find<QmIconButton>(QStringLiteral("ai-close"))->activate();
    EXPECT_EQ(closes, 1);
}

TEST_F(AiChatPaneTest, AHostWithoutAConnectedSshSessionIsNotConnected)
{
    auto host = std::make_shared<FakeTerminalSession>(QStringLiteral("db-1"));
    makePane(host);
    ASSERT_TRUE(waitStatus(AiChatStatus::failed));
    QCoreApplication::processEvents();
    // No agent was installed in this test either, yet the reason given is the session. The install
    // hint must therefore stay hidden, as installing something would not help here.
    EXPECT_EQ(chat()->failure(), AiChatFailure::notConnected);
    EXPECT_EQ(pane->statusText(), QStringLiteral("This server's session is not connected: the assistant starts as soon as it is."));
    EXPECT_FALSE(shown(QStringLiteral("ai-install-hint")));
}

TEST_F(AiChatPaneTest, Screenshots)
{
    registerShippedFonts();
    // Written below the current directory and kept after the run, for people to look at; the test
    // itself compares no pictures and fails only when one cannot be made or saved.
    QDir out(QDir::current().filePath(QStringLiteral("ai_screenshots")));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    install(QStringLiteral("claude-agent-acp"));
    // Three widths in two themes give six files, from ai_chat_graphite_wide.png to
    // ai_chat_papier_narrow.png.
    const std::pair<const char*, int> widths[] = {{"wide", 520}, {"medium", 400}, {"narrow", 320}};
    for (const char* theme : {"graphite", "papier"}) {
        for (const auto& [widthName, width] : widths) {
            // The old pane belongs to the old window and was built over the old container, and
            // both are replaced below, so it goes first. The null keeps the pointer from dangling
            // if a later step ends the test early.
            delete pane;
            pane = nullptr;
            container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{engineProvider.overrideWithValue(
                [&] {
                    // Each round gets its own AiChatsImpl, so every picture starts from an empty
                    // thread instead of continuing the conversation of the round before. The vault
                    // is the fixture's and is shared by all rounds.
                    EngineServices services = bundleWith(vault);
                    services.aiChats = std::make_shared<AiChatsImpl>(acpLauncher(), aiKeyLookup(vault));
                    return services;
                }())});
            makeWindow(kitTheme(theme, true), QSize(width, 720));
            makePane(nullptr, QSize(width, 720));
            ASSERT_TRUE(waitStatus(AiChatStatus::ready));
            chat()->send(QStringLiteral("Please look at the notes and fix the build"));
            ASSERT_TRUE(waitStatus(AiChatStatus::ready));
            chat()->send(QStringLiteral("stream"));
            ASSERT_TRUE(waitStatus(AiChatStatus::ready));
            chat()->send(QStringLiteral("tools"));
            ASSERT_TRUE(waitStatus(AiChatStatus::ready));
            chat()->send(QStringLiteral("permission"));
            // The question is left open on purpose, so that the picture holds the permission card
            // below the earlier messages and tool entries.
            ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("ai-permission")); }));
            QTest::qWait(50);
            const QString file = out.filePath(QStringLiteral("ai_chat_%1_%2.png").arg(QString::fromLatin1(theme), QString::fromLatin1(widthName)));
            ASSERT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
            // Answers with no option chosen. This ends the open question and brings the chat back
            // to ready before the next round takes it down.
            chat()->answer(std::nullopt);
            ASSERT_TRUE(waitStatus(AiChatStatus::ready));
        }
    }
}

} // namespace
} // namespace qm::test
