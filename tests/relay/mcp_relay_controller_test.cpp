// The MCP relay controller end to end: tool calls queued on the fake account server, polled over
// real HTTP, planned from a real vault, asked about, and run over SSH on the real sshd fixture;
// the answers, the journal and the notices are checked where they land.

#include "api/account_test_device.h"
#include "core/connection_log.h"
#include "core/contracts/json_fields.h"
#include "relay/mcp_relay_client.h"
#include "relay/mcp_relay_controller.h"
#include "mcp_sessions.h"
#include "support/vault_sessions.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Fixed vault ids that tie the stored items together: the host item is built with kKey as the id
// of its key.
const QString kHost = QStringLiteral("5d0c2a7e-1f3b-4a55-8d59-0d8f2d3a7a11");
const QString kKey = QStringLiteral("1c7e8c55-56a2-4d0c-9d64-6a7f7e2a9b22");

// Each test drives the same path: queue() puts a request on the server, pollOnce() fetches it, the
// command waits in pending(), decide() settles it, and the answer turns up in server.mcp.answers.
// The controller's callbacks write into autoRun and notices, so a test can check these without a
// user interface.
class McpRelayControllerTest : public ::testing::Test {
protected:
    // The order matters: the host item and its pinned key are built from the running sshd, and the
    // relay client uses the device's client once the device is registered. A failed ASSERT returns
    // early with manager and controller still null, which is why TearDown checks both.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        registerAndVerify(device);
        vault = std::shared_ptr<LocalVault>(openTestVault(dir.path()));
        createWithFixtureKey(*vault, sshd, kKey);
        waitForTask(vault->upsert(VaultItem(fixtureHost(sshd, kHost, QStringLiteral("fixture"), kKey))));
        pinFixtureHostKey(*vault, sshd);
        log = std::make_shared<ConnectionLogImpl>(dir.filePath(QStringLiteral("log.json")));
        waitForTask(log->init());
        // The manager is built on references to the vault, connector, log and account. These
        // members are declared before it, so they are destroyed after it.
        manager = mcpSessionManager(*vault, connector, *log, account);
        relay = std::make_shared<McpRelayClient>(device.client);
        controller = makeController(relay);
    }

    void TearDown() override
    {
        if (controller) {
            controller->dispose();
        }
        // Answers still being posted finish before the server goes.
        waitUntil([this] { return inFlight() == 0; }, 10000);
        // Dropped here rather than by the destructor: autoRun and notices are declared after
        // controller and so are destroyed before it, while its callbacks reach both through the
        // captured this.
        controller.reset();
        if (manager) {
            waitForTask(manager->closeAll());
        }
        device.settle();
    }

    // Takes the relay as a parameter so that a test can pass null for a controller without one.
    // Everything else is shared with the fixture, including autoRun and notices.
    std::shared_ptr<McpRelayController> makeController(std::shared_ptr<McpRelayActions> actions)
    {
        McpRelayController::Services services;
        services.relay = std::move(actions);
        services.vault = vault;
        services.sessions = manager;
        services.log = log;
        // Reads the set anew on each call, so a grant added by allowAutoRun below counts for the
        // next command without rebuilding the controller.
        services.autoRunGrantIds = [this] { return autoRun; };
        // The grant is taken by value because a coroutine keeps its own copy of such a parameter,
        // whereas a reference could outlive the string it names.
        services.allowAutoRun = [this](QString grant) -> QCoro::Task<> {
            autoRun.insert(grant);
            co_return;
        };
        services.notify = [this](const McpNotice& notice) { notices.push_back(notice); };
        return std::make_shared<McpRelayController>(std::move(services));
    }

    // Requests handed out and still without an answer: 3 handed out and 2 answered gives 1, which
    // keeps TearDown waiting.
    int inFlight() const { return int(server.mcp.handedOut.size() - server.mcp.answers.size()); }

    // Queues a request that expires `expiresIn` from now.
    QString queue(const char* tool, Json arguments, std::chrono::seconds expiresIn = 600s,
                  std::optional<QString> grant = std::nullopt)
    {
        // The expiry is an absolute time fixed at queueing, so any delay before the poll already
        // eats into expiresIn.
        Json request{{"tool", tool}, {"arguments", std::move(arguments)}, {"client_name", "Claude"},
                     {"expires_at", formatIsoUtc(nowUtc() + expiresIn)}};
        // Without a grant the key is left out altogether, not sent as null; the pending command
        // then has no grantId and has to be asked about.
        if (grant) {
            request["grant_id"] = *grant;
        }
        return server.queueMcpRequest(std::move(request));
    }

    // Polls once and waits for `count` commands to wait for a decision.
    void pollUntilPending(size_t count)
    {
        // The end of a poll does not mean its commands are already waiting, hence the wait of up
        // to 5 s. The count must match exactly, so one command too many fails as well. A failed
        // ASSERT leaves just this helper, not the calling test.
        waitForTask(controller->pollOnce());
        ASSERT_TRUE(waitUntil([&] { return controller->pending().value().size() == count; }, 5000))
            << controller->pending().value().size();
    }

    // Gives a null Json when nothing arrives in time, so a missing answer shows up as a failed
    // comparison or type check in the caller.
    Json answerOf(const QString& id, int timeoutMs = 20000)
    {
        waitUntil([&] { return server.mcp.answers.count(id) != 0U; }, timeoutMs);
        return server.mcp.answers.count(id) != 0U ? server.mcp.answers[id] : Json();
    }

    // The journal's details, oldest first.
    QStringList journal() const
    {
        QStringList out;
        for (const LogEntry& entry : log->recent()) {
            // Keeps the lines that record a decision, such as "allowed: ...", "denied: ..." or
            // "auto: ...", and skips entries with no detail or with one in the form of a notice
            // id.
            if (entry.event == QLatin1String("mcp_command") && entry.detail
                && !entry.detail->startsWith(QLatin1String("mcp_command:"))) {
                // Prepending turns the log's newest-first order into oldest first.
                out.prepend(*entry.detail);
            }
        }
        return out;
    }

    // The server comes first because the device holds on to it: members are destroyed in reverse,
    // so the device goes before its server.
    FakeAccountServer server;
    TestDevice device{server, QStringLiteral("Laptop")};
    SshdServer sshd;
    QTemporaryDir dir;
    std::shared_ptr<LocalVault> vault;
    std::shared_ptr<ConnectionLogImpl> log;
    SysSshConnector connector;
    Observable<AccountStatus> account{AccountStatus::signedIn};
    std::shared_ptr<SessionManagerImpl> manager;
    std::shared_ptr<McpRelayClient> relay;
    std::shared_ptr<McpRelayController> controller;
    QSet<QString> autoRun;
    std::vector<McpNotice> notices;
};

TEST_F(McpRelayControllerTest, AnAllowedCommandWaitsForTheCardThenRunsOnTheHost)
{
    controller->start();
    // Writes different text to each stream and exits with 3, so that swapped streams or a dropped
    // exit code would show in the answer.
    const QString id = queue("run_command", Json{{"host", "fixture"}, {"command", "printf hi; printf oops >&2; exit 3"},
                                                 {"timeout_seconds", 20}});
    // The loop polled at once; one more poll picks the request up.
    pollUntilPending(1);
    const McpPendingPtr waiting = controller->pending().value().front();
    EXPECT_EQ(waiting->plan.target, sshd.user() + QStringLiteral("@127.0.0.1:") + QString::number(sshd.port()));
    EXPECT_EQ(waiting->grantId, std::nullopt);
    // The request lives 600 s, and 600 - 20 to run - 5 for the answer leaves 575 s, so the
    // one-minute limit applies. Up to 2 s may pass between planning and this check.
    const auto left = McpRelayController::secondsLeft(waiting->deadline, nowUtc());
    EXPECT_TRUE(left >= 58 && left <= 60) << left;
    EXPECT_EQ(server.mcp.answers.count(id), 0U);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].id, QStringLiteral("mcp_command:") + id);
    EXPECT_EQ(notices[0].code, QStringLiteral("mcp_command"));
    EXPECT_EQ(notices[0].args.value(QStringLiteral("host")), QStringLiteral("fixture"));

    controller->decide(waiting, true);
    controller->decide(waiting, false); // the first decision wins
    const Json answer = answerOf(id);
    // Must stop the test here: the const Json below is indexed by key, which needs an object.
    ASSERT_TRUE(answer.is_object()) << "no answer";
    // "ok" says that the command ran, not that it succeeded: exit code 3 still gives true.
    EXPECT_EQ(answer["ok"], true);
    const Json& result = answer["result"];
    EXPECT_EQ(result["exit_code"], 3);
    EXPECT_EQ(result["stdout"], "hi");
    EXPECT_EQ(result["stderr"], "oops");
    EXPECT_EQ(result["truncated"], false);
    EXPECT_TRUE(result["duration_ms"].is_number_integer());
    // A single line also shows that the second, contrary decision was not journaled.
    EXPECT_EQ(journal(), QStringList{QStringLiteral("allowed: printf hi; printf oops >&2; exit 3")});
    EXPECT_TRUE(controller->pending().value().empty());
}

TEST_F(McpRelayControllerTest, RefusedExpiredAndTooLateRequestsAreDenied)
{
    SnippetItem snippet;
    snippet.id = QStringLiteral("s1");
    snippet.label = QStringLiteral("x");
    // The same text as the expiring command below, so "denied: true" is expected twice in the
    // journal.
    snippet.script = QStringLiteral("true");
    waitForTask(vault->upsert(VaultItem(snippet)));
    controller->start();
    const QString refused = queue("run_command", Json{{"host", "fixture"}, {"command", "touch /tmp/never"}});
    // Its latest useful deadline is 2 s away: expiry 8 s, minus 1 s to run and 5 s for the answer.
    const QString expiring =
        queue("run_command", Json{{"host", "fixture"}, {"command", "true"}, {"timeout_seconds", 1}}, 8s);
    // 20 s left with a 30 s time-out: no time to ask at all.
    const QString tooLate = queue("run_snippet", Json{{"host", "fixture"}, {"snippet", "x"}}, 20s);
    // Has to see both cards before the 2 s of the expiring one are over. The third request never
    // becomes pending.
    pollUntilPending(2);

    const Json denied = parseJson(R"({"ok":false,"error":{"code":"denied"}})");
    EXPECT_EQ(answerOf(tooLate, 3000), denied);
    EXPECT_EQ(notices.size(), 2U); // none for the one never asked

    // The front card has to be the first one queued. The other is refused by its own deadline
    // within seconds, but this one would wait a full minute, longer than the 20 s answerOf allows.
    controller->decide(controller->pending().value().front(), false);
    EXPECT_EQ(answerOf(refused), denied);
    EXPECT_EQ(answerOf(expiring, 8000), denied);
    EXPECT_TRUE(controller->pending().value().empty());
    QStringList expected{QStringLiteral("denied: true"), QStringLiteral("denied: touch /tmp/never"),
                         QStringLiteral("denied: true")};
    QStringList got = journal();
    // The three refusals come about independently, by decision, by deadline and at planning, so
    // both lists are sorted and their order does not count.
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
}

TEST_F(McpRelayControllerTest, AllowAlwaysLetsTheNextCommandOfThatGrantRunWithoutAsking)
{
    controller->start();
    const QString first = queue("run_command", Json{{"host", "fixture"}, {"command", "echo one"}}, 600s,
                                QStringLiteral("grant-1"));
    pollUntilPending(1);
    EXPECT_EQ(controller->pending().value().front()->grantId, QStringLiteral("grant-1"));
    // The third argument is "allow always": besides running this command it passes the grant to
    // allowAutoRun, which puts it into autoRun.
    controller->decide(controller->pending().value().front(), true, true);
    EXPECT_EQ(answerOf(first)["result"]["stdout"], "one\n");
    EXPECT_TRUE(autoRun.contains(QStringLiteral("grant-1")));

    const QString second =
        queue("run_command", Json{{"host", "fixture"}, {"command", "echo two --password hunter2; echo DB_PASSWORD=s3cr3t >&2"}},
              600s, QStringLiteral("grant-1"));
    waitForTask(controller->pollOnce());
    EXPECT_TRUE(controller->pending().value().empty());
    // The output reaches the assistant redacted.
    const Json ran = answerOf(second)["result"];
    EXPECT_EQ(ran["stdout"], "two --password [secret]\n");
    EXPECT_EQ(ran["stderr"], "DB_PASSWORD=[secret]\n");
    // One notice for the card of the first command and one for the automatic run of the second. An
    // automatic run is still announced, under an id and code of its own.
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1].id, QStringLiteral("mcp_command_auto:") + second);
    EXPECT_EQ(notices[1].code, QStringLiteral("mcp_command_auto"));
    EXPECT_FALSE(notices[1].args.value(QStringLiteral("command")).contains(QStringLiteral("hunter2")));
    const QStringList lines = journal();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("allowed: echo one"));
    // Compares just the part before the password, then checks that the password itself is absent:
    // the journal is masked like the output and the notice.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("auto: echo two --password "))) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains(QStringLiteral("hunter2")));

    // Without the attested grant id the same client is asked again.
    const QString third = queue("run_command", Json{{"host", "fixture"}, {"command", "echo three"}});
    pollUntilPending(1);
    controller->decide(controller->pending().value().front(), false);
    EXPECT_EQ(answerOf(third)["error"]["code"], "denied");
}

TEST_F(McpRelayControllerTest, StopRefusesEveryPendingCommand)
{
    controller->start();
    const QString a = queue("run_command", Json{{"host", "fixture"}, {"command", "echo a"}});
    const QString b = queue("run_command", Json{{"host", "fixture"}, {"command", "echo b"}});
    // Both requests of one poll wait at the same time.
    pollUntilPending(2);
    // The pending list is empty as soon as stop() returns, while the refusals are still being
    // posted; so the list is checked at once and the answers are waited for.
    controller->stop();
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(controller->pending().value().empty());
    EXPECT_EQ(answerOf(a)["error"]["code"], "denied");
    EXPECT_EQ(answerOf(b)["error"]["code"], "denied");
    EXPECT_EQ(journal().size(), 2);
    // Either command may be journaled first, so the compared text ends before the "a" or "b".
    EXPECT_TRUE(journal().join(QLatin1Char('|')).startsWith(QLatin1String("denied: echo ")));
}

TEST_F(McpRelayControllerTest, ReadToolsErrorsAndLongCommands)
{
    controller->start();
    const QString hosts = queue("list_hosts", Json::object());
    const QString unknown = queue("delete_host", Json{{"host", "fixture"}});
    const QString missing = queue("run_command", Json{{"host", "nowhere"}, {"command", "ls"}});
    const QString longOne = queue("run_command", Json{{"host", "fixture"}, {"command", std::string(500, 'y')}});
    // Of the four requests just the long command needs a decision: the listing is answered
    // straight away, and the other two fail before anyone is asked.
    pollUntilPending(1);
    const Json listed = answerOf(hosts);
    ASSERT_EQ(listed["result"]["hosts"].size(), 1U);
    EXPECT_EQ(listed["result"]["hosts"][0]["label"], "fixture");
    // Comparing the dumped text also fixes the key order and shows that the message carries the
    // offending name.
    EXPECT_EQ(answerOf(unknown).dump(), R"({"ok":false,"error":{"code":"invalid_arguments","message":"delete_host"}})");
    EXPECT_EQ(answerOf(missing).dump(), R"({"ok":false,"error":{"code":"host_not_found","message":"nowhere"}})");

    ASSERT_EQ(notices.size(), 1U);
    // The notice cuts the 500 characters to 200 plus an ellipsis; the journal line checked below
    // keeps 120 plus an ellipsis.
    EXPECT_EQ(notices[0].args.value(QStringLiteral("command")), QString(200, QLatin1Char('y')) + QChar(0x2026));
    controller->decide(controller->pending().value().front(), false);
    // Called for its wait alone: the refusal has gone through before the journal is read.
    answerOf(longOne);
    EXPECT_EQ(journal(), QStringList{QStringLiteral("denied: ") + QString(120, QLatin1Char('y')) + QChar(0x2026)});
}

TEST_F(McpRelayControllerTest, ALostAnswerIsPostedAgainAsItWas)
{
    controller->start();
    const QString id = queue("run_command", Json{{"host", "fixture"}, {"command", "echo ran"}});
    // Set before the decision, so that the first post of the result meets the error. It hits one
    // request, and the repeat gets through.
    server.inject(QStringLiteral("/mcp/requests/") + id + QStringLiteral("/result"),
                  FakeAccountFault::error(500, QStringLiteral("server_error")));
    pollUntilPending(1);
    controller->decide(controller->pending().value().front(), true);
    const Json answer = answerOf(id);
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["result"]["stdout"], "ran\n");
    // Two posts: the one that failed and the one that was recorded.
    EXPECT_EQ(server.count("POST", QStringLiteral("/mcp/requests/") + id + QStringLiteral("/result")), 2);
}

// The controller is not started here, so the polls made by hand are its only ones. pollOnce
// returns the wait until the next: the server's own value (45 s), 30 s when it names none or
// fails, and 300 s without a relay.
TEST_F(McpRelayControllerTest, PollWaits)
{
    server.mcp.pollAfter = Json(45);
    EXPECT_EQ(waitForTask(controller->pollOnce()), 45s);
    server.mcp.pollAfter.reset();
    EXPECT_EQ(waitForTask(controller->pollOnce()), 30s);
    server.inject(QStringLiteral("/mcp/requests"), FakeAccountFault::error(503, QStringLiteral("unavailable")));
    EXPECT_EQ(waitForTask(controller->pollOnce()), 30s);
    const auto noRelay = makeController(nullptr);
    EXPECT_EQ(waitForTask(noRelay->pollOnce()), 300s);
}

TEST(McpRelayDeadlines, TheEarlierOfAMinuteAndTheLatestUsefulTime)
{
    // A fixed time instead of the clock, so the expected deadlines are exact.
    const UtcTime now = *parseIsoTime(u"2026-05-01T12:00:00Z");
    struct Case {
        std::chrono::seconds expiresIn;
        std::chrono::seconds timeout;
        std::optional<std::chrono::seconds> deadlineIn;
    };
    // The latest useful time is expiry minus time-out minus 5 s for the answer. 600 - 30 - 5 = 565
    // is capped at 60, and 50 - 10 - 5 gives 35. 20 - 30 - 5 is negative and 35 - 30 - 5 is zero,
    // so neither leaves time to ask; 36 s leaves exactly 1.
    const std::vector<Case> cases = {
        {600s, 30s, 60s}, {50s, 10s, 35s}, {20s, 30s, std::nullopt}, {35s, 30s, std::nullopt}, {36s, 30s, 1s},
    };
    for (const Case& c : cases) {
        McpCommandPlan plan;
        plan.request.expiresAt = now + c.expiresIn;
        plan.timeout = c.timeout;
        const auto deadline = McpRelayController::deadlineFor(plan, now);
        const std::optional<std::chrono::seconds> got =
            deadline ? std::optional(std::chrono::duration_cast<std::chrono::seconds>(*deadline - now)) : std::nullopt;
        EXPECT_EQ(got, c.deadlineIn) << c.expiresIn.count() << "/" << c.timeout.count();
    }
    // The countdown stays within 0 to 999: a deadline already past gives 0, not -5, and 5000 s
    // gives 999.
    EXPECT_EQ(McpRelayController::secondsLeft(now - 5s, now), 0);
    EXPECT_EQ(McpRelayController::secondsLeft(now + 5000s, now), 999);
}

} // namespace
} // namespace qm::test
