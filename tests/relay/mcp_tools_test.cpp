// The MCP tool handler over a real vault file and the session manager: the read tools' JSON, host
// and snippet resolution, argument checks and command plans.

#include "relay/mcp_tools.h"

#include "core/connection_log.h"
#include "core/contracts/exceptions.h"
#include "mcp_sessions.h"
#include "support/vault_sessions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Builds a request as the relay would deliver it, with no server involved. It expires ten minutes
// ahead, far longer than a test takes.
McpRelayRequest requestFor(const char* tool, Json arguments = Json::object())
{
    McpRelayRequest request;
    request.id = QStringLiteral("req-1");
    request.tool = QString::fromLatin1(tool);
    request.arguments = std::move(arguments);
    request.clientName = QStringLiteral("Claude");
    request.expiresAt = nowUtc() + 600s;
    return request;
}

// Calls the handler directly: read() returns the JSON of a listing, and plan() turns a run request
// into a command, target and time-out without running it. No SSH server is needed, so the hosts'
// addresses are made up.
class McpToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vault = openTestVault(dir.path());
        // Has to finish before the first put(): items are stored in the vault this creates. It
        // stays open until the last test locks it.
        waitForTask(vault->create(QStringLiteral("correct horse battery staple")));
        log = std::make_unique<ConnectionLogImpl>(dir.filePath(QStringLiteral("log.json")));
        manager = mcpSessionManager(*vault, connector, *log, account);
        handler = std::make_unique<McpToolHandler>(*vault, *manager);
    }
    void TearDown() override
    {
        // The handler was built on references to the vault and the manager, so it goes first. The
        // manager is still null if SetUp stopped at its ASSERT.
        handler.reset();
        if (manager) {
            waitForTask(manager->closeAll());
        }
    }

    // Wraps any kind of item in a VaultItem and waits for the write, so that the next read or plan
    // sees it.
    template <typename Item>
    void put(Item item)
    {
        waitForTask(vault->upsert(VaultItem(std::move(item))));
    }

    // The user name "ops" is set on every host made here, so a test for a missing name has to
    // reset it or point the host at an identity.
    HostItem host(const QString& id, const QString& label, const QString& address, int port = 22)
    {
        HostItem h;
        h.id = id;
        h.label = label;
        h.address = address;
        h.port = port;
        h.username = QStringLiteral("ops");
        return h;
    }

    // Returns the code and message of a CommandRunException, or two empty strings if nothing was
    // thrown, so an unexpected success fails the comparison. Any other exception passes through
    // and fails the test. The flag picks plan() or read().
    std::pair<QString, QString> failureOf(const McpRelayRequest& request, bool plan = true)
    {
        try {
            if (plan) {
                handler->plan(request);
            } else {
                handler->read(request);
            }
        } catch (const CommandRunException& error) {
            return {error.code(), error.message()};
        }
        return {};
    }

    // The manager and handler are built on references to the members above them. Declared last,
    // they are also destroyed first.
    QTemporaryDir dir;
    std::unique_ptr<LocalVault> vault;
    std::unique_ptr<ConnectionLogImpl> log;
    SysSshConnector connector;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    std::shared_ptr<SessionManagerImpl> manager;
    std::unique_ptr<McpToolHandler> handler;
};

TEST_F(McpToolsTest, HostListInLabelOrderWithItsKeysAndSearch)
{
    GroupItem group;
    group.id = QStringLiteral("g1");
    group.label = QStringLiteral("Production");
    put(group);
    IdentityItem identity;
    identity.id = QStringLiteral("i1");
    identity.username = QStringLiteral("deploy");
    put(identity);
    HostItem web = host(QStringLiteral("h1"), QStringLiteral("web"), QStringLiteral("10.0.0.1"));
    web.groupId = QStringLiteral("g1");
    web.tags = {QStringLiteral("front")};
    // The host has the user name "ops" of its own, but the identity's "deploy" is what the listing
    // must show.
    web.identityId = QStringLiteral("i1");
    put(web);
    HostItem db = host(QStringLiteral("h2"), QStringLiteral("Db"), QStringLiteral("db.internal"), 2222);
    // Neither this group nor the identity below is stored. The host's own "ops" must not step in
    // for the lost identity, so the user name is null.
    db.groupId = QStringLiteral("gone");
    db.identityId = QStringLiteral("deleted-identity");
    put(db);
    HostItem tagged = host(QStringLiteral("h3"), QStringLiteral("cache"), QStringLiteral("10.0.0.3"));
    tagged.tags = {QStringLiteral("ProdCache")};
    tagged.username.reset();
    put(tagged);

    const Json all = handler->read(requestFor("list_hosts"));
    ASSERT_EQ(all["hosts"].size(), 3U);
    // Order ignores case: cache, Db, web. Compared by character code, the capital D would come
    // first.
    EXPECT_EQ(all["hosts"][0]["label"], "cache");
    EXPECT_EQ(all["hosts"][1]["label"], "Db");
    EXPECT_EQ(all["hosts"][2].dump(),
              R"({"id":"h1","label":"web","group":"Production","tags":["front"],"address":"10.0.0.1","port":22,)"
              R"("username":"deploy","connected":false})");
    // An identity that no longer exists gives no user name; an unknown group none either.
    EXPECT_TRUE(all["hosts"][1]["username"].is_null());
    EXPECT_TRUE(all["hosts"][1]["group"].is_null());
    EXPECT_TRUE(all["hosts"][0]["username"].is_null());

    // The search ignores case and looks beyond the label: "PROD" finds h3 by its tag ProdCache and
    // h1 by the name of its group, Production. Db has an unknown group and no tags, so it is left
    // out.
    const Json prod = handler->read(requestFor("list_hosts", Json{{"query", "PROD"}}));
    ASSERT_EQ(prod["hosts"].size(), 2U);
    EXPECT_EQ(prod["hosts"][0]["id"], "h3");
    EXPECT_EQ(prod["hosts"][1]["id"], "h1");
    // A blank query is no query.
    EXPECT_EQ(handler->read(requestFor("list_hosts", Json{{"query", "  "}}))["hosts"].size(), 3U);

    const McpCommandPlan plan = handler->plan(requestFor("run_command", Json{{"host", "db"}, {"command", "uptime"}}));
    // A user name that cannot be determined is shown as "?" in the target instead of failing the
    // plan.
    EXPECT_EQ(plan.target, QStringLiteral("?@db.internal:2222"));
}

TEST_F(McpToolsTest, HostResolution)
{
    // Two labels that differ by case alone, the first host also having "web" as its address;
    // further down, two hosts share an address on different ports. Both pairs are there to make a
    // lookup ambiguous.
    put(host(QStringLiteral("id-web-1"), QStringLiteral("Web"), QStringLiteral("web")));
    put(host(QStringLiteral("id-web-2"), QStringLiteral("web"), QStringLiteral("10.0.0.9")));
    put(host(QStringLiteral("id-db"), QStringLiteral("db"), QStringLiteral("10.0.0.5"), 2222));
    put(host(QStringLiteral("id-a"), QStringLiteral("a"), QStringLiteral("10.0.0.7")));
    put(host(QStringLiteral("id-b"), QStringLiteral("b"), QStringLiteral("10.0.0.7"), 2200));
    struct Case {
        const char* text;
        const char* id; // "" for none
    };
    const std::vector<Case> cases = {
        {"id-web-2", "id-web-2"},   {"WEB", ""},          {" DB ", "id-db"},   {"10.0.0.5", "id-db"},
        {"10.0.0.5:2222", "id-db"}, {"10.0.0.5:22", ""},  {"10.0.0.7", ""},    {"10.0.0.7:2200", "id-b"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        const auto found = handler->resolveHost(QString::fromLatin1(c.text));
        // No match becomes a null QString, which Qt treats as equal to the empty string from the
        // table.
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.id)) << c.text;
    }
    // An ambiguous name fails with the same code as an unknown one, and the message repeats the
    // text as it was asked.
    EXPECT_EQ(failureOf(requestFor("run_command", Json{{"host", "WEB"}, {"command", "ls"}})),
              std::make_pair(QStringLiteral("host_not_found"), QStringLiteral("WEB")));
}

TEST_F(McpToolsTest, ArgumentsTimeoutsAndToolNames)
{
    put(host(QStringLiteral("h1"), QStringLiteral("web"), QStringLiteral("10.0.0.1")));
    const QString invalid = QStringLiteral("invalid_arguments");
    struct Failure {
        const char* tool;
        Json arguments;
        QString code;
    };
    // Apart from the blank and the numeric host, the rows name a host that exists, so the failure
    // comes from the other argument or the tool name. A host of the wrong type counts as an
    // invalid argument, not as a host that was not found.
    const std::vector<Failure> failures = {
        {"run_command", Json{{"host", "   "}, {"command", "ls"}}, invalid},
        {"run_command", Json{{"host", 5}, {"command", "ls"}}, invalid},
        {"run_command", Json{{"host", "web"}}, invalid},
        {"run_command", Json{{"host", "web"}, {"command", nullptr}}, invalid},
        {"run_snippet", Json{{"host", "web"}}, invalid},
        {"delete_host", Json{{"host", "web"}}, invalid},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(failureOf(requestFor(f.tool, f.arguments)).first, f.code) << f.tool << f.arguments.dump();
    }
    // read() refuses an unknown tool with the same code as plan().
    EXPECT_EQ(failureOf(requestFor("delete_host"), false).first, invalid);

    struct Timeout {
        Json value;
        std::chrono::seconds expected;
    };
    // Whole numbers from 1 to 60 are taken as they are; anything else gives the default of 30 s
    // and is not clamped, so 61 becomes 30, not 60. Text, fractions and null count as absent. The
    // last value is the largest unsigned 64-bit number, which would turn into -1 if it were forced
    // into a signed one.
    const std::vector<Timeout> timeouts = {
        {Json(60), 60s}, {Json(1), 1s}, {Json(61), 30s}, {Json(0), 30s}, {Json(-5), 30s},
        {Json("10"), 30s}, {Json(10.5), 30s}, {Json(nullptr), 30s}, {Json(18446744073709551615ULL), 30s},
    };
    for (const Timeout& t : timeouts) {
        const auto plan = handler->plan(
            requestFor("run_command", Json{{"host", "web"}, {"command", " ls -la "}, {"timeout_seconds", t.value}}));
        EXPECT_EQ(plan.timeout, t.expected) << t.value.dump();
        // Unlike the host text, the command keeps its outer spaces: it is planned exactly as it
        // was sent.
        EXPECT_EQ(plan.command, QStringLiteral(" ls -la "));
        EXPECT_EQ(plan.target, QStringLiteral("ops@10.0.0.1:22"));
        EXPECT_EQ(plan.snippetLabel, std::nullopt);
    }
}

TEST_F(McpToolsTest, SnippetsAreListedMaskedButRunAsTheyAre)
{
    put(host(QStringLiteral("h1"), QStringLiteral("web"), QStringLiteral("10.0.0.1")));
    SnippetItem deploy;
    deploy.id = QStringLiteral("s1");
    deploy.label = QStringLiteral("deploy");
    // Carries a bearer token, so that the masked listing and the unmasked plan can be told apart.
    deploy.script = QStringLiteral("curl -H 'Authorization: Bearer abcdef0123456789' https://x/deploy");
    deploy.tags = {QStringLiteral("ci")};
    put(deploy);
    SnippetItem logs;
    logs.id = QStringLiteral("s2");
    logs.label = QStringLiteral("Logs");
    logs.script = QStringLiteral("journalctl -n 50");
    put(logs);

    const Json listed = handler->read(requestFor("list_snippets"));
    ASSERT_EQ(listed["snippets"].size(), 2U);
    EXPECT_EQ(listed["snippets"][0]["label"], "deploy");
    const QString script = jsonString(listed["snippets"][0]["script"]);
    EXPECT_FALSE(script.contains(QStringLiteral("abcdef0123456789"))) << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("[secret]")));
    // "JOURNAL" occurs in no label, just in the script of the second snippet, so the search covers
    // the script text and ignores case.
    EXPECT_EQ(handler->read(requestFor("list_snippets", Json{{"query", "JOURNAL"}}))["snippets"].size(), 1U);

    const McpCommandPlan plan = handler->plan(requestFor("run_snippet", Json{{"host", "web"}, {"snippet", "DEPLOY"}}));
    EXPECT_EQ(plan.command, deploy.script);
    // The plan carries the label as stored, not as it was typed in the request.
    EXPECT_EQ(plan.snippetLabel, QStringLiteral("deploy"));

    // A copy of "Logs" under another id, its label differing by case alone. Asking for "logs" then
    // fails although one label matches exactly, since either snippet could be meant.
    SnippetItem twin = logs;
    twin.id = QStringLiteral("s3");
    twin.label = QStringLiteral("logs");
    put(twin);
    EXPECT_EQ(failureOf(requestFor("run_snippet", Json{{"host", "web"}, {"snippet", "logs"}})),
              std::make_pair(QStringLiteral("snippet_not_found"), QStringLiteral("logs")));
    // Its id still names it.
    EXPECT_EQ(handler->plan(requestFor("run_snippet", Json{{"host", "web"}, {"snippet", "s3"}})).command,
              logs.script);
}

TEST_F(McpToolsTest, KeptSessionsAndTheLockedVault)
{
    put(host(QStringLiteral("h1"), QStringLiteral("web"), QStringLiteral("10.0.0.1")));
    LiveSessionItem kept;
    kept.id = QStringLiteral("l1");
    kept.hostId = QStringLiteral("h1");
    kept.sessionId = QStringLiteral("abcdefghijkl");
    kept.deviceName = QStringLiteral("Desk");
    kept.title = QStringLiteral("build");
    // The time of detaching is what makes a session a kept one: the listing shows it as "since",
    // and the copy below without it is left out.
    kept.detachedAt = *parseIsoTime(u"2026-04-30T10:00:00Z");
    put(kept);
    LiveSessionItem attached = kept;
    attached.id = QStringLiteral("l2");
    attached.detachedAt.reset();
    put(attached);
    LiveSessionItem orphan = kept;
    orphan.id = QStringLiteral("l3");
    // The host is not in the vault. The session is still listed, with null as its host.
    orphan.hostId = QStringLiteral("gone");
    put(orphan);

    // The query matches nothing, yet two sessions are expected: this tool does not filter by it.
    // There are no open tabs because the test opens no session.
    const Json sessions = handler->read(requestFor("list_sessions", Json{{"query", "zzz"}}));
    EXPECT_EQ(sessions["open_tabs"], Json::array());
    ASSERT_EQ(sessions["kept_sessions"].size(), 2U);
    EXPECT_EQ(sessions["kept_sessions"][0].dump(),
              R"({"title":"build","host":"web","host_id":"h1","device":"Desk","since":"2026-04-30T10:00:00.000Z"})");
    EXPECT_TRUE(sessions["kept_sessions"][1]["host"].is_null());

    // Comes last because everything above needs the open vault.
    waitForTask(vault->lock());
    for (const char* tool : {"list_hosts", "list_sessions", "list_snippets"}) {
        EXPECT_EQ(failureOf(requestFor(tool), false).first, QStringLiteral("locked")) << tool;
    }
    // The host is still stored, but the lock is reported instead of host_not_found, so a caller
    // can tell a locked vault from a wrong name.
    EXPECT_EQ(failureOf(requestFor("run_command", Json{{"host", "web"}, {"command", "ls"}})).first,
              QStringLiteral("locked"));
}

} // namespace
} // namespace qm::test
