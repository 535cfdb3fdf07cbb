#include "core/shell_quote.h"
#include "ssh/remote_persistence.h"
#include "support/program_runs.h"
#include "support/wait.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace qm {
namespace {

namespace RP = RemotePersistence;

const QString kBase = QStringLiteral(
    "env PATH=\"$PATH:/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:/snap/bin:"
    "$HOME/.local/opt/quillmere/bundle/bin:/Applications/Quillmere.app/Contents/MacOS\" "
    "TERMINFO_DIRS=\"$TERMINFO_DIRS:/usr/share/terminfo:\" tmux -L quillmere -f /dev/null");

TEST(ShellQuote, WordsAndQuoting)
{
    const struct {
        QString in, word, quoted;
    } cases[] = {
        {"qm-abcdefghijkl", "qm-abcdefghijkl", "'qm-abcdefghijkl'"},
        {"", "''", "''"},
        {"it's", "'it'\\''s'", "'it'\\''s'"},
        {"a b", "'a b'", "'a b'"},
        {"$(rm -rf ~)", "'$(rm -rf ~)'", "'$(rm -rf ~)'"},
        {"x=1.2_y", "x=1.2_y", "'x=1.2_y'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shellWord(c.in), c.word) << c.in.toStdString();
        EXPECT_EQ(shellQuote(c.in), c.quoted) << c.in.toStdString();
    }
}

TEST(RemotePersistence, SessionIds)
{
    const struct {
        QString id;
        bool valid;
    } cases[] = {{"abcdefghijkl", true}, {"a2b3c4d5e6f7", true}, {"abcdefghijk", false}, {"abcdefghijklm", false},
                 {"abcdefghijk1", false}, {"ABCDEFGHIJKL", false}, {"abcdefghijk8", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RP::isValidSessionId(c.id), c.valid) << c.id.toStdString();
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(RP::isValidSessionId(RP::newSessionId()));
    }
    int next = 0;
    EXPECT_EQ(RP::newSessionId([&](int bound) { return (next++ * 7) % bound; }), QStringLiteral("ahov4dkry7gn"));
    EXPECT_EQ(RP::sessionName(QStringLiteral("abcdefghijkl")), QStringLiteral("qm-abcdefghijkl"));
}

TEST(RemotePersistence, CommandLines)
{
    const QString id = QStringLiteral("abcdefghijkl");
    const QString tab = QStringLiteral("\t");
    const struct {
        QString actual, expected;
    } cases[] = {
        {RP::tmuxCreate(id, 120, 40),
         kBase + " start-server \\; set -g status off \\; set -g mouse on \\; set -g history-limit 50000 \\; "
                 "set -g escape-time 0 \\; new-session -d -s qm-abcdefghijkl -x 120 -y 40"},
        {RP::tmuxAttach(id, false), kBase + " new-session -A -s qm-abcdefghijkl"},
        {RP::tmuxAttach(id, true), kBase + " new-session -A -D -s qm-abcdefghijkl"},
        {RP::tmuxAttach(id, false, "tessivar"),
         QString(kBase).replace("-L quillmere", "-L tessivar") + " new-session -A -s qm-abcdefghijkl"},
        {RP::tmuxHasSession(id), kBase + " has-session -t '=qm-abcdefghijkl' 2>/dev/null"},
        {RP::tmuxListClients(id), kBase + " list-clients -t '=qm-abcdefghijkl'"},
        {RP::tmuxKill(id), kBase + " kill-session -t '=qm-abcdefghijkl'"},
        {RP::tmuxCapturePane(id, "quillmere"), kBase + " capture-pane -p -e -J -S -2000 -t '=qm-abcdefghijkl:'"},
        {RP::tmuxSetWindowSizeLatest("quillmere"), kBase + " set -g window-size latest"},
        {RP::tmuxListSessions(),
         kBase + " list-sessions -F '#{session_name}" + tab + "#{session_created}" + tab
             + "#{session_attached}' 2>/dev/null; " + kBase + " list-windows -a -F 'w" + tab + "#{session_name}"
             + tab + "#{window_name}' 2>/dev/null; true"},
        {RP::screenList(), "screen -ls 2>/dev/null; true"},
        {RP::screenAttach(id), "screen -xRR qm-abcdefghijkl"},
        {RP::screenAttachShared(id), "screen -x qm-abcdefghijkl"},
        {RP::screenKill(id), "screen -S qm-abcdefghijkl -X quit"},
        {RP::screenHasOtherClients(id), "screen -ls qm-abcdefghijkl 2>/dev/null | grep -qi 'multi'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(RemotePersistence, ParseTmuxList)
{
    using Info = RemoteSessionInfo;
    const auto at = [](qint64 s) { return std::optional<UtcTime>(UtcTime(std::chrono::seconds(s))); };
    const struct {
        const char* name;
        QString output;
        std::vector<Info> expected;
    } cases[] = {
        {"empty", "", {}},
        {"sessions and titles",
         "qm-abcdefghijkl\t1700000000\t1\nqm-bbbbbbbbbbbb\t1700000001\t0  \n\nw\tqm-abcdefghijkl\tvim\n"
         "w\tqm-abcdefghijkl\tlater\nw\tqm-bbbbbbbbbbbb\tbash\n",
         {{"abcdefghijkl", at(1700000000), 1, QString("vim")}, {"bbbbbbbbbbbb", at(1700000001), 0, std::nullopt}}},
        {"foreign and invalid names ignored", "main\t1700000000\t1\nqm-short\t1700000000\t0\nqm-ABCDEFGHIJKL\t1\t0\n", {}},
        {"created 0 and two fields", "qm-abcdefghijkl\t0\n", {{"abcdefghijkl", std::nullopt, 0, std::nullopt}}},
        {"unparsable numbers", "qm-abcdefghijkl\tsoon\tmany\n", {{"abcdefghijkl", std::nullopt, 0, std::nullopt}}},
        {"numbers out of range",
         "qm-abcdefghijkl\t9223372036854775807\t-3\nqm-cccccccccccc\t253402300800\t99999999999\n"
         "qm-dddddddddddd\t253402300799\t1\n",
         {{"abcdefghijkl", std::nullopt, 0, std::nullopt},
          {"cccccccccccc", std::nullopt, 0, std::nullopt},
          {"dddddddddddd", at(253402300799), 1, std::nullopt}}},
        {"later line replaces in place",
         "qm-abcdefghijkl\t5\t0\nqm-cccccccccccc\t6\t0\nqm-abcdefghijkl\t7\t2\n",
         {{"abcdefghijkl", at(7), 2, std::nullopt}, {"cccccccccccc", at(6), 0, std::nullopt}}},
        {"title with tabs, shell titles dropped",
         "qm-abcdefghijkl\t5\t0\nqm-cccccccccccc\t6\t0\nw\tqm-abcdefghijkl\ta\tb\nw\tqm-cccccccccccc\t-zsh\n",
         {{"abcdefghijkl", at(5), 0, QString("a\tb")}, {"cccccccccccc", at(6), 0, std::nullopt}}},
        {"one field is not a session", "qm-abcdefghijkl\n", {}},
        {"tabs written as _ without a UTF-8 locale",
         "qm-abcdefghijkl_1700000000_1\nmain_1700000000_0\nw_qm-abcdefghijkl_my_tool\n",
         {{"abcdefghijkl", at(1700000000), 1, QString("my_tool")}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RP::parseTmuxList(c.output), c.expected) << c.name;
    }
}

TEST(RemotePersistence, ParseScreenList)
{
    const struct {
        const char* name;
        QString output;
        std::vector<std::pair<QString, int>> expected;
    } cases[] = {
        {"current format with a start time",
         "There are screens on:\r\n\t22140.qm-abcdefghijkl\t(12/17/26 19:04:41)\t(Detached)\n"
         "\t22141.qm-bbbbbbbbbbbb\t(12/17/26 19:04:41)\t(Attached)\n\t9.qm-cccccccccccc\t(12/17/26 19:04:41)\t(Multi, attached)\n"
         "2 Sockets in /run/screen/S-root.\r\n",
         {{"abcdefghijkl", 0}, {"bbbbbbbbbbbb", 1}, {"cccccccccccc", 1}}},
        {"older format", "\t123.qm-abcdefghijkl\t(Attached)\n\t124.qm-bbbbbbbbbbbb\t(Detached)\n",
         {{"abcdefghijkl", 1}, {"bbbbbbbbbbbb", 0}}},
        {"other names and invalid ids", "\t1.main\t(Detached)\n\t2.qm-abc\t(Attached)\n", {}},
        {"no sockets", "No Sockets found in /run/screen/S-root.\n", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<QString, int>> actual;
        for (const auto& info : RP::parseScreenList(c.output)) {
            EXPECT_FALSE(info.created.has_value());
            EXPECT_FALSE(info.title.has_value());
            actual.emplace_back(info.id, info.attached);
        }
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}

TEST(RemotePersistence, ParseDetectAndScrollback)
{
    const struct {
        QString output;
        ActivePersistence expected;
    } detect[] = {{"", ActivePersistence::none},
                  {"\n  tmux \n\n", ActivePersistence::tmux},
                  {"tmux 3.3a\nscreen", ActivePersistence::screen},
                  {"tmux 3.3a\nnone", ActivePersistence::none},
                  {"Screen", ActivePersistence::none}};
    for (const auto& c : detect) {
        EXPECT_EQ(RP::parseDetect(c.output), c.expected) << c.output.toStdString();
    }
    const struct {
        QString in, out;
    } scroll[] = {{"", ""}, {"\n \n\t\n", ""}, {"a\nb\n\n  \n", "a\r\nb\r\n"}, {"a\n\nb", "a\r\n\r\nb\r\n"}};
    for (const auto& c : scroll) {
        EXPECT_EQ(RP::scrollbackToTerminal(c.in), c.out) << c.in.toStdString();
    }
}

// Runs a command line the way a host's shell does.
struct ShellRun {
    int exitCode = -1;
    QString output;
};

ShellRun runShell(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    auto [code, output] = test::endedRun(process);
    return {code, output};
}

// Starts a command on a pseudo-terminal of its own, as an SSH shell with a pty does.
std::unique_ptr<QProcess> startOnPty(const QString& command)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("script"),
                   {QStringLiteral("-qfec"), QStringLiteral("stty cols 100 rows 30; ") + command, QStringLiteral("/dev/null")});
    process->waitForStarted();
    return process;
}

std::optional<RemoteSessionInfo> findTmux(const QString& id)
{
    for (const auto& info : RP::parseTmuxList(runShell(RP::tmuxListSessions()).output)) {
        if (info.id == id) {
            return info;
        }
    }
    return std::nullopt;
}

TEST(RemotePersistence, TmuxCommandsAgainstRealTmux)
{
    const QString id = RP::newSessionId();
    ASSERT_EQ(runShell(RP::tmuxCreate(id, 100, 30)).exitCode, 0);
    EXPECT_EQ(runShell(RP::tmuxHasSession(id)).exitCode, 0);
    auto listed = findTmux(id);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->attached, 0);
    EXPECT_TRUE(listed->created.has_value());

    auto client = startOnPty(RP::tmuxAttach(id, true));
    EXPECT_TRUE(test::waitUntil([&] { auto i = findTmux(id); return i && i->attached == 1; }, 10000));
    EXPECT_EQ(runShell(RP::tmuxListClients(id)).output.count(QLatin1Char('\n')), 1);
    runShell(RP::tmuxBaseFor("quillmere") + QStringLiteral(" send-keys -t '=") + RP::sessionName(id)
             + QStringLiteral(":' 'echo persisted-marker' Enter"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return runShell(RP::tmuxCapturePane(id, "quillmere")).output.contains("persisted-marker"); }, 10000));
    EXPECT_EQ(runShell(RP::tmuxSetWindowSizeLatest("quillmere")).exitCode, 0);

    // A second attach with -D detaches the first client.
    auto second = startOnPty(RP::tmuxAttach(id, true));
    EXPECT_TRUE(client->waitForFinished(10000));
    second->kill();
    second->waitForFinished();
    EXPECT_TRUE(test::waitUntil([&] { auto i = findTmux(id); return i && i->attached == 0; }, 10000));

    EXPECT_EQ(runShell(RP::tmuxKill(id)).exitCode, 0);
    EXPECT_NE(runShell(RP::tmuxHasSession(id)).exitCode, 0);
    EXPECT_FALSE(findTmux(id).has_value());
}

std::optional<RemoteSessionInfo> findScreen(const QString& id)
{
    for (const auto& info : RP::parseScreenList(runShell(RP::screenList()).output)) {
        if (info.id == id) {
            return info;
        }
    }
    return std::nullopt;
}

TEST(RemotePersistence, ScreenCommandsAgainstRealScreen)
{
    const QString id = RP::newSessionId();
    auto first = startOnPty(RP::screenAttach(id));
    ASSERT_TRUE(test::waitUntil([&] { auto i = findScreen(id); return i && i->attached == 1; }, 10000))
        << runShell(RP::screenList()).output.toStdString();
    EXPECT_NE(runShell(RP::screenHasOtherClients(id)).exitCode, 0);

    // Joining without detaching leaves the first client attached; both stay running.
    auto shared = startOnPty(RP::screenAttachShared(id));
    EXPECT_FALSE(shared->waitForFinished(1000));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(findScreen(id)->attached, 1);

    EXPECT_EQ(runShell(RP::screenKill(id)).exitCode, 0);
    EXPECT_TRUE(test::waitUntil([&] { return !findScreen(id).has_value(); }, 10000));
    first->waitForFinished(5000);
    shared->waitForFinished(5000);
}

} // namespace
} // namespace qm
