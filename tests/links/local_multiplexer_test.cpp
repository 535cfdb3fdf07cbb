// The local multiplexer: detection, the attach command character for character, and kept
// sessions in real tmux and screen servers on private sockets.

#include "links/local_multiplexer.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

using test::waitForTask;

// Machine facts whose lookups the test decides.
class ScriptedShare final : public SysLocalShare {
public:
    std::map<QString, QString> found;
    std::optional<QString> version;
    mutable int versionReads = 0;

    QCoro::Task<std::optional<QString>> findExecutable(QString name) const override
    {
        const auto it = found.find(name);
        co_return it == found.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<std::optional<QString>> versionLine(QString) const override
    {
        ++versionReads;
        co_return version;
    }
};

TEST(LocalMultiplexer, AncientScreenVersions)
{
    const struct {
        std::optional<QString> line;
        bool ancient;
    } cases[] = {
        {QStringLiteral("Screen version 4.05.00 (GNU) 10-Dec-16"), true},
        {QStringLiteral("Screen version 3.9"), true},
        {QStringLiteral("Screen version 4.06.02 (GNU) 23-Oct-17"), false},
        {QStringLiteral("Screen version 4.6.2"), false},
        {QStringLiteral("Screen version 5.0"), false},
        {QStringLiteral("Screen version unknown"), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalMultiplexer::isAncientScreen(c.line), c.ancient) << c.line.value_or("none").toStdString();
    }
}

TEST(LocalMultiplexer, DetectionPrefersTmuxAndRefusesAnAncientScreen)
{
    ScriptedShare share;
    share.found = {{QStringLiteral("tmux"), QStringLiteral("/opt/t/bin/tmux")}, {QStringLiteral("screen"), QStringLiteral("/usr/bin/screen")}};
    auto found = waitForTask(LocalMultiplexer::detect(share));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, ActivePersistence::tmux);
    EXPECT_EQ(found->executable, QStringLiteral("/opt/t/bin/tmux"));
    EXPECT_EQ(share.versionReads, 0);

    share.found.erase(QStringLiteral("tmux"));
    share.version = QStringLiteral("Screen version 4.05.00");
    EXPECT_FALSE(waitForTask(LocalMultiplexer::detect(share)).has_value());
    share.version = QStringLiteral("Screen version 4.09.00");
    found = waitForTask(LocalMultiplexer::detect(share));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, ActivePersistence::screen);
    share.found.clear();
    EXPECT_FALSE(waitForTask(LocalMultiplexer::detect(share)).has_value());
}

TEST(LocalMultiplexer, AttachCommandsCharacterForCharacter)
{
    LocalShell shell;
    shell.home = QStringLiteral("/home/ada");
    shell.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
    const LocalMultiplexer tmux{ActivePersistence::tmux, QStringLiteral("/opt/t/bin/tmux")};
    const QString p = QStringLiteral(
        "env PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/snap/bin:$HOME/.local/opt/quillmere/bundle/bin:"
        "/Applications/Quillmere.app/Contents/MacOS\" TERMINFO_DIRS=\"$TERMINFO_DIRS:/usr/share/terminfo:\" tmux -L quillmere -f /dev/null");
    const LocalShell attach = tmux.attachCommand(QStringLiteral("abcdefgh2345"), 120, 40, shell);
    EXPECT_EQ(attach.executable, QStringLiteral("/bin/sh"));
    ASSERT_EQ(attach.arguments.size(), 2);
    EXPECT_EQ(attach.arguments[0], QStringLiteral("-c"));
    EXPECT_EQ(attach.arguments[1].toStdString(),
              (p + " has-session -t '=qm-abcdefgh2345' 2>/dev/null || " + p
               + " start-server \\; set -g status off \\; set -g mouse on \\; set -g history-limit 50000 \\; set -g escape-time 0 \\; "
                 "new-session -d -s qm-abcdefgh2345 -x 120 -y 40; "
               + p + " set -g window-size latest; " + p + " new-session -A -s qm-abcdefgh2345")
                  .toStdString());
    EXPECT_EQ(attach.home, shell.home);
    EXPECT_EQ(attach.environment.value(QStringLiteral("PATH")), QStringLiteral("/opt/t/bin:/usr/bin:/bin"));
    EXPECT_EQ(attach.environment.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));

    const LocalMultiplexer screen{ActivePersistence::screen, QStringLiteral("/usr/bin/screen")};
    EXPECT_EQ(screen.attachCommand(QStringLiteral("abcdefgh2345"), 80, 24, shell).arguments[1],
              QStringLiteral("screen -xRR qm-abcdefgh2345"));
    // Only a kept-session id may stand unquoted in a shell command.
    EXPECT_THROW(tmux.attachCommand(QStringLiteral("x; rm -rf ~"), 80, 24, shell), std::invalid_argument);
}

TEST(LocalMultiplexer, EnvironmentPath)
{
    LocalShell shell;
    shell.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/opt/t/bin")}};
    EXPECT_EQ(LocalMultiplexer({ActivePersistence::tmux, QStringLiteral("/opt/t/bin/tmux")}).environmentFrom(shell).value("PATH"),
              QStringLiteral("/usr/bin:/opt/t/bin"));
    EXPECT_EQ(LocalMultiplexer({ActivePersistence::tmux, QStringLiteral("tmux")}).environmentFrom(shell).value("PATH"),
              QStringLiteral("/usr/bin:/opt/t/bin"));
    EXPECT_EQ(LocalMultiplexer({ActivePersistence::tmux, QStringLiteral("/tmux")}).dir(), QString());
    shell.environment.clear();
    const QString processPath = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    const QString expected = processPath.isEmpty() ? QStringLiteral("/usr/bin:/bin") : processPath;
    EXPECT_EQ(LocalMultiplexer({ActivePersistence::tmux, QStringLiteral("tmux")}).environmentFrom(shell).value("PATH"), expected);
}

// A shell whose multiplexer servers live in a folder of this test only.
LocalShell privateShell(const QTemporaryDir& dir)
{
    LocalShell shell;
    const QString screens = dir.path() + QStringLiteral("/screens");
    QDir().mkpath(screens);
    ::chmod(QFile::encodeName(screens).constData(), 0700);
    shell.environment = {{QStringLiteral("TMUX_TMPDIR"), dir.path()},
                         {QStringLiteral("SCREENDIR"), screens},
                         {QStringLiteral("HOME"), dir.path()},
                         {QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"))}};
    shell.home = dir.path();
    return shell;
}

class RealMultiplexer : public ::testing::TestWithParam<ActivePersistence> {
protected:
    void TearDown() override
    {
        SysLocalShare share;
        waitForTask(multiplexer.kill(share, id, shell));
        waitForTask(multiplexer.kill(share, other, shell));
    }

    QTemporaryDir dir;
    LocalShell shell = privateShell(dir);
    LocalMultiplexer multiplexer;
    QString id = QStringLiteral("abcdefghij23");
    QString other = QStringLiteral("abcdefghij45");
};

TEST_P(RealMultiplexer, KeptSessionsAreListedInspectedAndEnded)
{
    SysLocalShare share;
    const QString program = GetParam() == ActivePersistence::tmux ? QStringLiteral("tmux") : QStringLiteral("screen");
    const auto path = waitForTask(share.findExecutable(program));
    if (!path) {
        GTEST_SKIP() << program.toStdString() << " is not installed";
    }
    multiplexer = LocalMultiplexer{GetParam(), *path};
    // Start two kept sessions detached, as a terminal that left them would.
    for (const QString& session : {id, other}) {
        const QString start = GetParam() == ActivePersistence::tmux
                                  ? RemotePersistence::tmuxCreate(session, 80, 24)
                                  : QStringLiteral("screen -dmS ") + RemotePersistence::sessionName(session);
        const LocalRunResult started =
            waitForTask(share.run({QStringLiteral("-c"), start}, multiplexer.environmentFrom(shell)));
        ASSERT_EQ(started.exitCode, 0) << start.toStdString();
    }
    std::vector<RemoteSessionInfo> listed;
    ASSERT_TRUE(test::waitUntil([&] {
        listed = waitForTask(multiplexer.list(share, shell));
        return listed.size() == 2;
    }));
    QStringList ids;
    for (const auto& info : listed) {
        ids << info.id;
    }
    ids.sort();
    EXPECT_EQ(ids, QStringList({id, other}));
    EXPECT_FALSE(waitForTask(multiplexer.hasOtherClients(share, id, shell)));

    EXPECT_TRUE(waitForTask(multiplexer.kill(share, id, shell)));
    ASSERT_TRUE(test::waitUntil([&] { return waitForTask(multiplexer.list(share, shell)).size() == 1; }));
    EXPECT_FALSE(waitForTask(multiplexer.kill(share, id, shell)));
    EXPECT_FALSE(waitForTask(multiplexer.kill(share, QStringLiteral("x'; true; '"), shell)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealMultiplexer, ::testing::Values(ActivePersistence::tmux, ActivePersistence::screen),
                         [](const auto& info) { return info.param == ActivePersistence::tmux ? "tmux" : "screen"; });

} // namespace
} // namespace qm
