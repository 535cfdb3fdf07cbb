// The demo's session service and its sessions: ids, host-key questions, the connect timeline,
// the demo shell's keys, path switches, kept sessions and one-shot commands.
#include "core/contracts/exceptions.h"
#include "demo/fake_connection_log.h"
#include "demo/fake_session_manager.h"
#include "demo/fake_terminal_session.h"
#include "support/manual_clock.h"
#include "support/memory_vault.h"
#include "support/wait.h"
#include "support/wait_task.h"
#include "vault/vault_ids.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Identity, username, persistence and paths keep their defaults here, so a caller that needs them
// sets them before the item goes into the vault.
HostItem host(QString id, QString label, QString address, int port = 22)
{
    HostItem h;
    h.id = std::move(id);
    h.label = std::move(label);
    h.address = std::move(address);
    h.port = port;
    return h;
}

// A pin is tied to the address and port copied from the host, not to the host's id. Set both on
// the host before calling this. firstSeenAt comes from the real time, not from the manual clock.
KnownHostItem pinned(const QString& id, const HostItem& h, QString fingerprint)
{
    KnownHostItem k;
    k.id = id;
    k.address = h.address;
    k.port = h.port;
    k.keyType = QStringLiteral("ssh-ed25519");
    k.fingerprintSha256 = std::move(fingerprint);
    k.firstSeenAt = nowUtc() - 24h;
    return k;
}

// A few hosts of each kind: pinned and kept in tmux, unknown, with a changed key, with two paths.
class FakeSessionsTest : public ::testing::Test {
protected:
    // Three hosts get a pin (h-web, h-legacy, h-multi) and h-new gets none. The tests rely on
    // this: they count three pins, and only h-new leads to a first-contact question. Another pin
    // or host here changes those expectations.
    void SetUp() override
    {
        IdentityItem ops;
        ops.id = QStringLiteral("id-ops");
        ops.username = QStringLiteral("ops");
        vault->put(ops);
        HostItem web = host(QStringLiteral("h-web"), QStringLiteral("web-01"), QStringLiteral("192.0.2.10"));
        // Identity and own username differ on purpose: a session logs in as "ops", while a
        // one-shot command answers as "www". With equal names the tests could not tell which of
        // the two was used.
        web.identityId = ops.id;
        web.username = QStringLiteral("www");
        web.persistence = SessionPersistence::tmux;
        vault->put(web);
        vault->put(pinned(QStringLiteral("kh-web"), web, QStringLiteral("SHA256:old")));
        HostItem fresh = host(QStringLiteral("h-new"), QStringLiteral("new-01"), QStringLiteral("192.0.2.20"), 2222);
        fresh.persistence = SessionPersistence::none;
        vault->put(fresh);
        HostItem legacy = host(QStringLiteral("h-legacy"), QStringLiteral("legacy"), QStringLiteral("198.51.100.3"));
        legacy.username = QStringLiteral("admin");
        // Opening this host raises the changed-key question although it is pinned. The other
        // pinned hosts carry no tags and open without a question.
        legacy.tags = {QStringLiteral("legacy"), QStringLiteral("key-changed")};
        vault->put(legacy);
        vault->put(pinned(QStringLiteral("kh-legacy"), legacy, QStringLiteral("SHA256:OLDkEy7a")));
        HostItem multi = host(QStringLiteral("h-multi"), QStringLiteral("backup"), QStringLiteral("198.51.100.9"), 22022);
        // The first path repeats the host's own address and port, so the pin made below from those
        // fields also fits the path that a session starts on.
        multi.paths = {HostPath{QStringLiteral("Relais VPS"), QStringLiteral("198.51.100.9"), 22022},
                       HostPath{QStringLiteral("LAN"), QStringLiteral("192.168.1.9"), 22}};
        multi.persistence = SessionPersistence::screen;
        vault->put(multi);
        vault->put(pinned(QStringLiteral("kh-multi"), multi, QStringLiteral("SHA256:multi")));
        SnippetItem snippet;
        snippet.id = QStringLiteral("snip-uptime");
        snippet.script = QStringLiteral("uptime");
        vault->put(snippet);
        // The item stays in the fixture so that a test can change one field and put it again under
        // the same id.
        settings.id = VaultIds::settingsId();
        vault->put(settings);
    }

    // The task ends while the session is still connecting, because nothing here moves the clock.
    // Follow it with connect() when a test needs a live shell. Exceptions from openHost come out
    // of this call.
    TerminalSessionPtr open(const QString& hostId, std::optional<HostPath> via = std::nullopt)
    {
        return test::waitForTask(manager->openHost(hostId, via));
    }
    FakeSessionCore& core(const TerminalSessionPtr& session) { return *FakeSessionCore::of(session.get()); }
    // The session argument only makes the calls readable. The step moves the one clock that the
    // fixture shares, so the pending timers of other sessions advance as well.
    void connect(const TerminalSessionPtr&) { clock->advanceBy(FakeSessionCore::kConnectDelay); }
    // The newest entry stands at the front. Read it right after the event under test, before
    // another one is logged.
    const LogEntry& lastLog() const { return log->entries().front(); }
    // The screen's rows without the empty ones at the end.
    static QStringList screen(TerminalSessionPtr session)
    {
        // QString::split keeps empty parts by default, so blank rows in the text stay in the list.
        // A test that compares the last rows drops trailing blanks itself.
        return session->terminal().allText().split(QLatin1Char('\n'));
    }
    // Installs a decider that gives the same answer to each question. A later call replaces it,
    // but prompts keeps growing, so counts cover the whole test.
    void decide(bool answer)
    {
        manager->setHostKeyDecider([this, answer](const HostKeyPrompt& prompt) -> QCoro::Task<bool> {
            // The prompt is stored before the answer is given, so refused questions can be
            // inspected too.
            prompts.push_back(prompt);
            co_return answer;
        });
    }

    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::MemoryVault> vault = std::make_shared<test::MemoryVault>();
    std::shared_ptr<FakeConnectionLog> log = std::make_shared<FakeConnectionLog>();
    // Members are initialised in the order of their declaration, so clock, vault and log must stay
    // above the manager that receives them. The third argument says whether local terminals are
    // supported; the local shell test replaces the manager to pass false and true.
    std::shared_ptr<FakeSessionManager> manager = std::make_shared<FakeSessionManager>(vault, log, std::nullopt, clock);
    SettingsItem settings;
    std::vector<HostKeyPrompt> prompts;
};

// The refusal comes first so that the ids after it prove the point: had it used up a number, h-web
// would get fs-2 instead of fs-1.
TEST_F(FakeSessionsTest, IdsComeFromOneCounterAndARefusedFirstContactTakesNone)
{
    decide(false);
    const auto logged = log->entries().size();
    // A try block instead of EXPECT_THROW, because the exception's code is checked as well. FAIL()
    // returns from the test and does not throw, so the catch below cannot swallow it.
    try {
        open(QStringLiteral("h-new"));
        FAIL() << "a refused first contact opens nothing";
    } catch (const AccountException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("host_key_refused"));
    }
    // A refusal leaves no trace: no log entry, no pin beyond the three from SetUp, and no session
    // in the list.
    EXPECT_EQ(log->entries().size(), logged);
    EXPECT_EQ(vault->allOf<KnownHostItem>().size(), 3u);
    EXPECT_TRUE(manager->sessions().value().empty());

    // The refusing decider is still installed. h-web opens anyway because it is pinned and so
    // raises no question.
    EXPECT_EQ(open(QStringLiteral("h-web"))->id(), QStringLiteral("fs-1"));
    // The direct address has no pin and the decider would refuse, yet the session opens: this way
    // in is not stopped by the host-key answer.
    EXPECT_EQ(test::waitForTask(manager->openDirect(QStringLiteral("10.0.0.5"), 2200, QStringLiteral("me"), std::nullopt))->id(),
              QStringLiteral("fs-2"));
    const auto local = test::waitForTask(manager->openLocalTerminal(std::nullopt));
    EXPECT_EQ(local->id(), QStringLiteral("fs-3"));
    // Without a shared id, the session id is "local" followed by the session's own id, here
    // "local" + "fs-3".
    EXPECT_EQ(local->sessionId(), QStringLiteral("localfs-3"));
    EXPECT_EQ(local->endpoint(), QStringLiteral("/bin/zsh"));
    EXPECT_EQ(local->link().value().state, LinkState::connected) << "the local shell never connects";
    EXPECT_EQ(manager->sessions().value().size(), 3u);
}

TEST_F(FakeSessionsTest, FirstContactOffersAFixedKeyAndPinsItWhenAccepted)
{
    EXPECT_EQ(FakeSessionManager::firstContactFingerprint(QStringLiteral("h-new")),
              QStringLiteral("SHA256:NeWh0sT00dz5dsfkL9mN1oP3qR5sT7uV9wX1yZ3aB"));
    // Index 14 skips the seven characters of "SHA256:" and the seven of "NeWh0sT". The next eight
    // vary with the host id: "00dz5dsf" for h-new above, "000ewh47" here.
    EXPECT_EQ(FakeSessionManager::firstContactFingerprint(QStringLiteral("h-vps-scratch")).mid(14, 8), QStringLiteral("000ewh47"));
    EXPECT_EQ(FakeSessionManager::hostIdHash(QString()), 1u) << "a zero hash becomes 1";

    decide(true);
    const TerminalSessionPtr session = open(QStringLiteral("h-new"));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].address, QStringLiteral("192.0.2.20"));
    EXPECT_EQ(prompts[0].port, 2222);
    EXPECT_EQ(prompts[0].keyType, QStringLiteral("ssh-ed25519"));
    EXPECT_FALSE(prompts[0].pinnedFingerprint.has_value());
    EXPECT_EQ(lastLog().event, QStringLiteral("host_key_added"));
    EXPECT_EQ(lastLog().endpoint, QStringLiteral("root@192.0.2.20:2222")) << "no identity, no user: root";
    // The new pin is recognised by address, offered fingerprint and a UUID as id. The fixture's
    // pins have ids such as "kh-web", so they cannot match by accident.
    bool pinnedNow = false;
    for (const auto& known : vault->allOf<KnownHostItem>()) {
        // The results are or-ed together; a plain assignment would let a later pin that does not
        // match erase an earlier hit.
        pinnedNow |= known->address == QStringLiteral("192.0.2.20")
            && known->fingerprintSha256 == FakeSessionManager::firstContactFingerprint(QStringLiteral("h-new"))
            && VaultIds::isUuid(known->id);
    }
    EXPECT_TRUE(pinnedNow);
    EXPECT_EQ(session->link().value().state, LinkState::connecting) << "returned while connecting";

    // The decider is still in place and would record a second prompt, so an unchanged count shows
    // that the stored pin was used.
    open(QStringLiteral("h-new"));
    EXPECT_EQ(prompts.size(), 1u) << "the accepted key is pinned";
}

// Unlike a refused first contact, a refused changed key does open a session. It stays in the list
// in the failed state, with the reason on its link.
TEST_F(FakeSessionsTest, ARefusedChangedKeyLeavesAFailedSession)
{
    decide(false);
    const TerminalSessionPtr session = open(QStringLiteral("h-legacy"));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].fingerprintSha256, QStringLiteral("SHA256:NEWkEy9cD1eF3gH5iJ7kL9mN1oP3qR5sT7uV9wX1yZ3"));
    EXPECT_EQ(prompts[0].pinnedFingerprint, std::optional<QString>(QStringLiteral("SHA256:OLDkEy7a")));
    EXPECT_TRUE(prompts[0].pinnedSince.has_value());
    EXPECT_EQ(session->link().value().state, LinkState::failed);
    EXPECT_EQ(session->link().value().reason, std::optional<QString>(QStringLiteral("host_key_changed")));
    EXPECT_EQ(manager->sessions().value().size(), 1u);
    EXPECT_EQ(lastLog().event, QStringLiteral("host_key_blocked"));
    // The log shortens the fingerprint to 15 characters: "SHA256:" plus the first eight of the key
    // part.
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("ssh-ed25519 SHA256:NEWkEy9c")));
    EXPECT_EQ(lastLog().endpoint, QStringLiteral("admin@198.51.100.3:22"));
    // Passing the full connect delay shows that the refusal armed no timer that could still bring
    // the session up.
    connect(session);
    EXPECT_EQ(session->link().value().state, LinkState::failed) << "no connection is simulated";

    // Opening the host again creates a second session that can connect; the failed one is not
    // reused.
    decide(true);
    const TerminalSessionPtr accepted = open(QStringLiteral("h-legacy"));
    connect(accepted);
    EXPECT_EQ(accepted->link().value().state, LinkState::connected);
}

// Covers both kinds of question, a changed key and a first contact. With no decider set, both
// hosts connect.
TEST_F(FakeSessionsTest, WithoutADeciderNoKeyIsQuestioned)
{
    const int writes = vault->writes();
    connect(open(QStringLiteral("h-legacy")));
    const TerminalSessionPtr fresh = open(QStringLiteral("h-new"));
    connect(fresh);
    EXPECT_EQ(fresh->link().value().state, LinkState::connected);
    // An equal write count means that the unknown key was not pinned silently and the old pin was
    // not replaced.
    EXPECT_EQ(vault->writes(), writes);
}

TEST_F(FakeSessionsTest, AnUnknownHostIsAnArgumentErrorUnlessTheVaultIsLocked)
{
    EXPECT_THROW(open(QStringLiteral("h-missing")), std::invalid_argument);
    try {
        // No FAIL() is needed here, since the EXPECT_THROW above already proves that this call
        // throws. The block only reads the message.
        open(QStringLiteral("h-missing"));
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "hostId: unknown host");
    }
    vault->setStatus(VaultStatus::locked);
    try {
        // h-web exists, so the exception can only come from the lock and not from an unknown id.
        open(QStringLiteral("h-web"));
        FAIL() << "a locked vault opens nothing";
    } catch (const VaultException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("locked"));
    }
}

TEST_F(FakeSessionsTest, ConnectTakes900msThenShowsTheBannerOnce)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-web"));
    EXPECT_EQ(session->endpoint(), QStringLiteral("ops@192.0.2.10:22")) << "the identity's user";
    // The count is taken after opening, so the checks below see only what connecting itself adds
    // to the log.
    const auto logged = log->entries().size();
    session->sendText(QStringLiteral("whoami\r"));
    // 899 ms and then 1 ms test both sides of the 900 ms limit: still connecting just before it,
    // connected exactly on it.
    clock->advanceBy(899ms);
    EXPECT_EQ(session->link().value().state, LinkState::connecting);
    EXPECT_EQ(log->entries().size(), logged);
    clock->advanceBy(1ms);
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(lastLog().event, QStringLiteral("connected"));
    EXPECT_EQ(lastLog().endpoint, QStringLiteral("ops@192.0.2.10:22"));
    EXPECT_EQ(lastLog().hostId, std::optional<QString>(QStringLiteral("h-web")));
    const QString text = session->terminal().allText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Welcome to Ubuntu 24.04.1 LTS")));
    EXPECT_TRUE(text.contains(QStringLiteral("quillmere: tmux -L quillmere new-session -A -D -s qm-k7m2p9q4w1x8")));
    EXPECT_FALSE(text.contains(QStringLiteral("whoami"))) << "keys typed while connecting are lost";
    EXPECT_TRUE(screen(session).back().endsWith(QStringLiteral("ops@web-01:~$")));

    session->reconnectNow();
    EXPECT_EQ(session->link().value().state, LinkState::connected) << "nothing to do while connected";
}

// The two kept sessions show the same qm- name, so the banner cannot be used to tell sessions
// apart.
TEST_F(FakeSessionsTest, TheBannerNamesTheMultiplexerThatKeepsTheSession)
{
    // An empty second value means that the banner must have no "quillmere: " line at all, as for
    // h-new, which has no persistence.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("h-web"), QStringLiteral("quillmere: tmux -L quillmere new-session -A -D -s qm-k7m2p9q4w1x8")},
        {QStringLiteral("h-multi"), QStringLiteral("quillmere: screen -xRR qm-k7m2p9q4w1x8")},
        {QStringLiteral("h-new"), QString()},
    };
    for (const auto& [hostId, line] : cases) {
        SCOPED_TRACE(hostId.toStdString());
        const TerminalSessionPtr session = open(hostId);
        connect(session);
        const QString text = session->terminal().allText();
        EXPECT_EQ(text.contains(QStringLiteral("quillmere: ")), !line.isEmpty());
        // Each text contains the empty string, so without this guard the check would pass for
        // h-new and prove nothing.
        if (!line.isEmpty()) {
            EXPECT_TRUE(text.contains(line));
        }
    }
}

// The first connect would be due at 900 ms. Reconnecting at 500 ms starts a new 900 ms wait, so
// the session is still connecting at 1399 ms and connected at 1400 ms.
TEST_F(FakeSessionsTest, ReconnectWhileConnectingCancelsTheConnect)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-new"));
    const auto logged = log->entries().size();
    clock->advanceBy(500ms);
    session->reconnectNow();
    clock->advanceBy(899ms);
    EXPECT_EQ(session->link().value().state, LinkState::connecting);
    clock->advanceBy(1ms);
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(log->entries().size(), logged) << "no \"connected\" entry";
    const QString text = session->terminal().allText();
    // A reconnect prints the reattached line instead of the banner, even though this session never
    // finished its first connect and its host keeps no sessions.
    EXPECT_FALSE(text.contains(QStringLiteral("Welcome")));
    EXPECT_TRUE(text.contains(QStringLiteral("quillmere: session rattachée")));
}

// Each case types into a connected session and looks at the screen's last rows.
TEST_F(FakeSessionsTest, TheShellEditsItsLineAndAnswers)
{
    // One row of the table: the keys to type and the state they must leave behind. Each row runs
    // in a new session, so no typed text carries over.
    struct Case {
        const char* name;
        QString typed;
        QStringList lastRows; // the end of the screen, in order
        // False when the keys end the shell; the session must then be closed and gone from the
        // manager's list.
        bool open = true;
    };
    const QString prompt = QStringLiteral("root@new-01:~$");
    // Carriage return and line feed each count as Enter, so "\r\n" runs whoami and then an empty
    // line, which gives two prompts. An escape loses only its first character, so "[A" is typed as
    // text. "exit" ends the shell only without an argument, while spaces around a command are
    // ignored. Control D ends it even with text on the line, so "logout" follows "ls" on the same
    // row. Keys after the end, such as "more" or "pwd\r", are dropped.
    const std::vector<Case> cases{
        {"backspace", QStringLiteral("ls\x7f"), {prompt + QStringLiteral(" l")}},
        {"backspace on an empty line", QStringLiteral("\b\b"), {prompt}},
        {"control c", QStringLiteral("ls -la\x03"), {prompt + QStringLiteral(" ls -la^C"), prompt}},
        {"an escape is dropped", QStringLiteral("\033[A"), {prompt + QStringLiteral(" [A")}},
        {"a command", QStringLiteral("whoami\r"), {prompt + QStringLiteral(" whoami"), QStringLiteral("root"), prompt}},
        {"carriage return and line feed", QStringLiteral("whoami\r\n"),
         {QStringLiteral("root"), prompt, prompt}},
        {"exit with an argument", QStringLiteral("exit now\r"), {QStringLiteral("logout"), prompt}},
        {"exit", QStringLiteral("exit\r"), {prompt + QStringLiteral(" exit"), QStringLiteral("logout")}, false},
        {"logout with spaces", QStringLiteral("  logout \rmore"), {QStringLiteral("logout")}, false},
        {"control d", QStringLiteral("ls\x04pwd\r"), {prompt + QStringLiteral(" lslogout")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalSessionPtr session = open(QStringLiteral("h-new"));
        connect(session);
        session->sendText(c.typed);
        QStringList rows = screen(session);
        // Blank rows below the last output would shift the comparison, which is counted from the
        // end.
        while (!rows.isEmpty() && rows.back().isEmpty()) {
            rows.pop_back();
        }
        // Stops before the subtraction below could give a negative start. ASSERT ends the whole
        // test, so later cases do not run after a failure here.
        ASSERT_GE(rows.size(), c.lastRows.size());
        EXPECT_EQ(rows.mid(rows.size() - c.lastRows.size()), c.lastRows);
        // Looks for this very session by pointer, because sessions of earlier cases that stayed
        // open are still in the list.
        const bool listed = std::any_of(manager->sessions().value().begin(), manager->sessions().value().end(),
                                        [&](const TerminalSessionPtr& s) { return s == session; });
        EXPECT_EQ(listed, c.open);
        EXPECT_EQ(session->link().value().state == LinkState::closed, !c.open);
    }
}

TEST_F(FakeSessionsTest, ControlLClearsTheScreenAndKeepsTheLine)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-new"));
    connect(session);
    // The form feed clears the banner away, so the prompt with "df" moves to the first row. The
    // Enter sent below then runs "df", which shows that the line itself survived and not just its
    // picture.
    session->sendText(QStringLiteral("df\x0c"));
    EXPECT_EQ(screen(session).front(), QStringLiteral("root@new-01:~$ df"));
    session->sendText(QStringLiteral("\r"));
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("/dev/vda1")));
}

TEST_F(FakeSessionsTest, TypingIntoTheTerminalReachesTheShell)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-new"));
    connect(session);
    // This goes in through the terminal and not through sendText, and the answer may come later,
    // so the test waits for it. The line breaks around the name matter: "new-01" is also part of
    // the prompt, and only the answer stands alone on a row.
    session->terminal().input(QStringLiteral("hostname\r"));
    ASSERT_TRUE(test::waitUntil([&] { return session->terminal().allText().contains(QStringLiteral("\nnew-01\n")); }));
}

TEST_F(FakeSessionsTest, SnippetsRunAsTypedLinesOnlyWhileConnected)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-new"));
    // Run while still connecting, the snippet ends without an error and types nothing. It is not
    // queued either: its output is still absent after the connect.
    test::waitForTask(session->runSnippet(QStringLiteral("snip-uptime")));
    connect(session);
    EXPECT_FALSE(session->terminal().allText().contains(QStringLiteral("load average")));
    // An unknown snippet id is ignored; an exception would come out of waitForTask and fail the
    // test.
    test::waitForTask(session->runSnippet(QStringLiteral("snip-missing")));
    test::waitForTask(session->runSnippet(QStringLiteral("snip-uptime")));
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("load average: 0.18")));
}

// Two similar values are compared here. The link's forcedPath names the path in use, even if
// nobody chose one, while the session's own forcedPath() holds only an explicit choice.
TEST_F(FakeSessionsTest, UsePathSwitchesForSixHundredMilliseconds)
{
    const HostPath relay{QStringLiteral("Relais VPS"), QStringLiteral("198.51.100.9"), 22022};
    const HostPath lan{QStringLiteral("LAN"), QStringLiteral("192.168.1.9"), 22};
    const TerminalSessionPtr session = open(QStringLiteral("h-multi"));
    EXPECT_EQ(session->link().value().forcedPath, std::optional<HostPath>(relay)) << "the first path while connecting";
    connect(session);
    EXPECT_EQ(session->link().value().forcedPath, std::optional<HostPath>(relay));
    EXPECT_FALSE(session->forcedPath().value().has_value());

    // The label is left empty on purpose: the path is matched by address and port, and the stored
    // entry with its label "LAN" takes its place.
    session->usePath(HostPath{QString(), QStringLiteral("192.168.1.9"), 22});
    EXPECT_EQ(session->forcedPath().value(), std::optional<HostPath>(lan)) << "the stored path, label and all";
    const LinkStatus switching = session->link().value();
    EXPECT_EQ(switching.state, LinkState::reconnecting);
    EXPECT_EQ(switching.attempt, 1);
    EXPECT_EQ(switching.reason, std::optional<QString>(QStringLiteral("path_switch")));
    EXPECT_TRUE(switching.retryAt.has_value());
    // The endpoint and the log entry change at once, before the 600 ms of the switch have passed.
    EXPECT_EQ(session->endpoint(), QStringLiteral("root@192.168.1.9:22"));
    EXPECT_EQ(lastLog().event, QStringLiteral("path_forced"));
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("LAN")));
    clock->advanceBy(599ms);
    EXPECT_EQ(session->link().value().state, LinkState::reconnecting);
    clock->advanceBy(1ms);
    EXPECT_EQ(session->link().value().state, LinkState::connected);
    EXPECT_EQ(session->link().value().forcedPath, std::optional<HostPath>(lan));
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("quillmere: session rattachée")));

    const auto logged = log->entries().size();
    session->usePath(lan);
    EXPECT_EQ(session->link().value().state, LinkState::connected) << "the path in use: nothing to switch";
    // Only the choice is dropped. The connection stays on the LAN path, so the endpoint stays as
    // it was and nothing is logged.
    session->usePath(HostPath{QString(), QStringLiteral("203.0.113.1"), 22});
    EXPECT_FALSE(session->forcedPath().value().has_value()) << "an unknown path clears the forced one";
    EXPECT_EQ(session->endpoint(), QStringLiteral("root@192.168.1.9:22"));
    EXPECT_EQ(log->entries().size(), logged);
}

TEST_F(FakeSessionsTest, AForcedPathOfASinglePathHostShowsInItsObservableOnly)
{
    // Same address and port as h-new itself, which has no list of paths. The link names a path for
    // h-multi with its two paths, but not here.
    const HostPath primary{QString(), QStringLiteral("192.0.2.20"), 2222};
    const TerminalSessionPtr session = open(QStringLiteral("h-new"), primary);
    EXPECT_EQ(session->forcedPath().value(), std::optional<HostPath>(primary));
    EXPECT_FALSE(session->link().value().forcedPath.has_value());
}

// Relies on the settings from SetUp, which leave closeKeepsSession at its default; the next test
// turns it off.
TEST_F(FakeSessionsTest, ClosingAKeptSessionRecordsItAsDetachedOnThisDevice)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-web"));
    connect(session);
    // The spaces around the name are trimmed, and the trimmed title is also what the record
    // stores.
    session->rename(QStringLiteral("  deploy  "));
    EXPECT_EQ(session->title(), QStringLiteral("deploy"));
    test::waitForTask(session->close());
    EXPECT_EQ(lastLog().event, QStringLiteral("disconnected"));
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("kept")));
    EXPECT_TRUE(manager->sessions().value().empty());
    const auto kept = vault->allOf<LiveSessionItem>();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->deviceId, QStringLiteral("dev-1"));
    EXPECT_EQ(kept[0]->deviceName, QStringLiteral("MacBook Pro"));
    EXPECT_EQ(kept[0]->hostId, QStringLiteral("h-web"));
    EXPECT_EQ(kept[0]->title, QStringLiteral("deploy"));
    EXPECT_EQ(kept[0]->persistence, SessionPersistence::tmux);
    EXPECT_TRUE(kept[0]->detachedAt.has_value());
    // The clock has moved only 900 ms since the session opened, so the 180 s are a fixed demo
    // value and not measured time.
    EXPECT_EQ(kept[0]->lastSeenAt - kept[0]->startedAt, 180s);
    EXPECT_EQ(kept[0]->sessionId.size(), 12);
    EXPECT_EQ(session->sessionId(), kept[0]->sessionId);

    const auto logged = log->entries().size();
    test::waitForTask(session->close());
    EXPECT_EQ(log->entries().size(), logged) << "a second close stops at once";
}

// Setting and persistence decide together. The tmux session ends with "kill-session" and leaves no
// record; h-new, which keeps nothing, ends with "closed_by_user".
TEST_F(FakeSessionsTest, CloseEndsTheKeptSessionWhenTheSettingSaysSo)
{
    settings.closeKeepsSession = false;
    vault->put(settings);
    const TerminalSessionPtr session = open(QStringLiteral("h-web"));
    connect(session);
    test::waitForTask(session->close());
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("kill-session")));
    EXPECT_TRUE(vault->allOf<LiveSessionItem>().empty());

    const TerminalSessionPtr plain = open(QStringLiteral("h-new"));
    // Terminated without connect(), so this also covers ending a session that is still connecting.
    test::waitForTask(plain->terminate());
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("closed_by_user")));
}

TEST_F(FakeSessionsTest, AKeptSessionThatCannotBeRecordedStillLeavesTheList)
{
    const TerminalSessionPtr session = open(QStringLiteral("h-web"));
    connect(session);
    // Locked only after the connect, because a locked vault would refuse to open the host. From
    // here on the record cannot be written, and close() must cope with that without throwing.
    vault->setStatus(VaultStatus::locked);
    EXPECT_NO_THROW(test::waitForTask(session->close()));
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("kept")));
    EXPECT_TRUE(manager->sessions().value().empty());
}

TEST_F(FakeSessionsTest, TakingOverAKeptSessionShowsItsScrollbackAndDevice)
{
    // No detachedAt is set, so the record counts as still open on the other device, and its name
    // appears in alsoOpenOn().
    LiveSessionItem live;
    live.id = QStringLiteral("ls-ipad");
    live.hostId = QStringLiteral("h-web");
    live.sessionId = QStringLiteral("k3j5m7n9p2q4");
    live.deviceName = QStringLiteral("iPad Pro");
    live.lastSeenAt = nowUtc();
    vault->put(live);
    const TerminalSessionPtr session = test::waitForTask(manager->openLiveSession(live.id));
    EXPECT_EQ(session->sessionId(), live.sessionId);
    EXPECT_EQ(session->alsoOpenOn().value(), QStringList{QStringLiteral("iPad Pro")});
    // The scrollback is there before the connect; the check after it shows that connecting adds no
    // banner on top.
    EXPECT_TRUE(session->terminal().allText().contains(QStringLiteral("git pull --ff-only")));
    connect(session);
    EXPECT_FALSE(session->terminal().allText().contains(QStringLiteral("Welcome"))) << "no banner after a prefill";

    // The list of other devices follows the vault: removing the record empties it without
    // reopening the session.
    test::waitForTask(vault->remove(live.id));
    EXPECT_TRUE(session->alsoOpenOn().value().isEmpty());

    EXPECT_THROW(test::waitForTask(manager->openLiveSession(QStringLiteral("ls-missing"))), std::invalid_argument);
}

TEST_F(FakeSessionsTest, TerminatingAKeptSessionEndsItsTabsAndItsRecords)
{
    LiveSessionItem live;
    live.id = QStringLiteral("ls-kept");
    live.hostId = QStringLiteral("h-web");
    live.sessionId = QStringLiteral("q7r9s2t4u6v8");
    live.detachedAt = nowUtc();
    vault->put(live);
    // A second record with another id but the same sessionId. Terminating by the first id must
    // remove both, so records are matched by session and not only by their own id.
    LiveSessionItem copy = live;
    copy.id = QStringLiteral("ls-kept-copy");
    vault->put(copy);
    const TerminalSessionPtr session = test::waitForTask(manager->openLiveSession(live.id));
    connect(session);

    // The task runs up to its first wait as soon as it is called, so the tab is already closed on
    // the next line. Keep the task in a variable and move the clock before waiting for it: nothing
    // else advances the manual clock.
    QCoro::Task<KeptTerminateOutcome> task = manager->terminateKeptSession(live.id);
    EXPECT_EQ(session->link().value().state, LinkState::closed);
    EXPECT_EQ(lastLog().detail, std::optional<QString>(QStringLiteral("kill-session")));
    clock->advanceBy(119ms);
    EXPECT_EQ(vault->allOf<LiveSessionItem>().size(), 2u) << "the records go after 120 ms";
    clock->advanceBy(1ms);
    EXPECT_EQ(test::waitForTask(std::move(task)), KeptTerminateOutcome::killed);
    EXPECT_TRUE(vault->allOf<LiveSessionItem>().empty());
    // The record is gone by now, so its id is unknown and a second attempt is an argument error.
    EXPECT_THROW(test::waitForTask(manager->terminateKeptSession(live.id)), std::invalid_argument);
}

TEST_F(FakeSessionsTest, OneShotCommandsAnswerAfter150ms)
{
    // The spaces around the command are trimmed before it is matched; otherwise "whoami" would not
    // get its own answer.
    QCoro::Task<CommandResult> task = manager->runCommand(QStringLiteral("h-web"), QStringLiteral("  whoami  "), 5s);
    clock->advanceBy(150ms);
    const CommandResult result = test::waitForTask(std::move(task));
    EXPECT_EQ(result.stdoutText, QStringLiteral("www\n")) << "the host's own user, not the identity's";
    EXPECT_EQ(result.exitCode, std::optional<int>(0));
    EXPECT_EQ(result.duration, 150ms);

    // A command without a prepared answer still succeeds, with the text "ok".
    QCoro::Task<CommandResult> other = manager->runCommand(QStringLiteral("h-new"), QStringLiteral("ls -la"), 5s);
    clock->advanceBy(150ms);
    EXPECT_EQ(test::waitForTask(std::move(other)).stdoutText, QStringLiteral("ok\n"));

    QCoro::Task<CommandResult> missing = manager->runCommand(QStringLiteral("h-gone"), QStringLiteral("uptime"), 5s);
    EXPECT_FALSE(missing.isReady()) << "fails only after the wait";
    clock->advanceBy(150ms);
    try {
        test::waitForTask(std::move(missing));
        FAIL();
    } catch (const CommandRunException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("host_not_found"));
    }
    // No clock step is needed here: unlike commands, a tunnel answers at once, and so does its
    // failure for an unknown host.
    EXPECT_EQ(test::waitForTask(manager->openTunnel(QStringLiteral("h-web"), QStringLiteral("db"), 3306)).port, 33060);
    EXPECT_THROW(test::waitForTask(manager->openTunnel(QStringLiteral("h-gone"), QStringLiteral("db"), 3306)),
                 CommandRunException);
}

// Builds its own managers to set local support explicitly, first off and then on, so the result
// does not depend on the fixture's unset value.
TEST_F(FakeSessionsTest, TheLocalShellGreetsAndClosesQuietly)
{
    manager = std::make_shared<FakeSessionManager>(vault, log, false, clock);
    EXPECT_FALSE(manager->localTerminalSupported());
    EXPECT_THROW(test::waitForTask(manager->openLocalTerminal(std::nullopt)), std::runtime_error);

    manager = std::make_shared<FakeSessionManager>(vault, log, true, clock);
    // A given id becomes the session id as it is, without the "local" prefix used when none is
    // passed.
    const auto local = test::waitForTask(manager->openLocalTerminal(QStringLiteral("shared-1")));
    EXPECT_EQ(local->sessionId(), QStringLiteral("shared-1"));
    EXPECT_TRUE(local->shareable()) << "screen when no sharing service says otherwise";
    EXPECT_TRUE(local->paths().empty());
    EXPECT_EQ(local->title(), QStringLiteral("Cet appareil"));
    EXPECT_TRUE(local->terminal().allText().startsWith(QStringLiteral("Last login: Tue Sep 22 09:12:04 on ttys003")));
    EXPECT_TRUE(local->terminal().allText().endsWith(QStringLiteral(" ~ %")));
    // A local shell ends without a "disconnected" entry, unlike the remote sessions above, yet it
    // still leaves the list.
    const auto logged = log->entries().size();
    test::waitForTask(local->close());
    EXPECT_EQ(log->entries().size(), logged);
    EXPECT_TRUE(manager->sessions().value().empty());
}

// openHost runs until the decider waits on the clock; then the last reference here is dropped, and
// the clock step delivers a "yes" to a manager that no longer exists. The open must fail without
// acting on that answer.
TEST_F(FakeSessionsTest, AManagerGoneWhileTheUserDecidesPinsAndLogsNothing)
{
    // The answer comes once the manager is gone.
    manager->setHostKeyDecider([this](const HostKeyPrompt&) -> QCoro::Task<bool> {
        manager.reset();
        // Nothing captured is read after this wait. The captures live in the decider object, which
        // may be gone together with the manager when the coroutine resumes.
        co_await sleepOn(*clock, 1ms);
        co_return true;
    });
    const auto pins = vault->allOf<KnownHostItem>().size();
    const auto logged = log->entries().size();
    // The second reference keeps the manager alive while its own openHost call is running, since
    // the decider resets the fixture's pointer in the middle of that call. It is released only
    // after the call has returned.
    std::shared_ptr<FakeSessionManager> held = manager;
    QCoro::Task<TerminalSessionPtr> opening = held->openHost(QStringLiteral("h-new"), std::nullopt);
    held.reset();
    clock->advanceBy(1ms);
    EXPECT_THROW(test::waitForTask(std::move(opening)), std::runtime_error);
    EXPECT_FALSE(manager);
    EXPECT_EQ(vault->allOf<KnownHostItem>().size(), pins);
    EXPECT_EQ(log->entries().size(), logged);
}

} // namespace
} // namespace qm
