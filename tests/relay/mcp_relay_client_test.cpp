// The MCP relay client: its readers of the wire format, and its requests against the fake account
// server over real HTTP with a signed-in account.

#include "api/account_test_device.h"
#include "core/contracts/json_fields.h"
#include "relay/mcp_relay_client.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// The readers take the current time as an argument, so the fallbacks they derive from it can be
// compared exactly.
const UtcTime kNow = *parseIsoTime(u"2026-05-01T12:00:00Z");

TEST(McpRelayReaders, PollAfterIsAPositiveIntegerElseThirtySeconds)
{
    struct Case {
        const char* answer;
        std::chrono::milliseconds after;
    };
    // Nothing is converted or rounded: the text "5" and the fraction 2.5 both fall back to 30
    // seconds, as do zero and negative numbers. A full hour passes through without being capped.
    const std::vector<Case> cases = {
        {"{}", 30s},
        {R"({"poll_after":0})", 30s},
        {R"({"poll_after":-4})", 30s},
        {R"({"poll_after":"5"})", 30s},
        {R"({"poll_after":2.5})", 30s},
        {R"({"poll_after":null})", 30s},
        {R"({"poll_after":7})", 7s},
        {R"({"poll_after":3600})", 3600s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(McpRelayClient::readPoll(parseJson(c.answer), kNow).pollAfter, c.after) << c.answer;
    }
}

TEST(McpRelayReaders, RequestsTakeTheirDefaultsAndOddElementsAreSkipped)
{
    const Json answer = parseJson(R"({"requests": [
        7, "text", null,
        {"id": 42, "tool": "list_hosts", "arguments": ["a"], "expires_at": "soon"},
        {"id": "r/2", "tool": "run_command", "arguments": {"host": "db", "n": 1}, "client_name": "Robot",
         "grant_id": "g1", "expires_at": "2026-05-01T12:03:00Z"},
        {"tool": "x", "arguments": "text", "client_name": 5, "grant_id": 9}
    ]})");
    const McpRelayPoll poll = McpRelayClient::readPoll(answer, kNow);
    // Of six elements the number, the text and the null are skipped; the three objects stay,
    // however incomplete they are.
    ASSERT_EQ(poll.requests.size(), 3U);
    const McpRelayRequest& first = poll.requests[0];
    // A numeric id is turned into text, so the request can still be answered under it.
    EXPECT_EQ(first.id, QStringLiteral("42"));
    EXPECT_EQ(first.clientName, QStringLiteral("Claude"));
    // Arguments that aren't an object, here a list, become an empty object, so code that looks up
    // fields can rely on the type.
    EXPECT_EQ(first.arguments, Json::object());
    // The expiry "soon" can't be read, so the request gets 20 seconds from now instead of staying
    // open without an end.
    EXPECT_EQ(first.expiresAt, kNow + 20s);
    EXPECT_EQ(first.grantId, std::nullopt);
    const McpRelayRequest& second = poll.requests[1];
    EXPECT_EQ(second.id, QStringLiteral("r/2"));
    EXPECT_EQ(second.clientName, QStringLiteral("Robot"));
    EXPECT_EQ(second.grantId, QStringLiteral("g1"));
    EXPECT_EQ(second.arguments.dump(), R"({"host":"db","n":1})");
    EXPECT_EQ(second.expiresAt, *parseIsoTime(u"2026-05-01T12:03:00Z"));
    const McpRelayRequest& third = poll.requests[2];
    // A missing id reads as the text "null", and the request is kept.
    EXPECT_EQ(third.id, QStringLiteral("null"));
    EXPECT_EQ(third.clientName, QStringLiteral("Claude"));
    // A grant id of the wrong type counts as absent, whereas the numeric id of a request is
    // converted.
    EXPECT_EQ(third.grantId, std::nullopt);
    EXPECT_EQ(third.arguments, Json::object());

    // An object in place of the list gives no requests and no error.
    EXPECT_TRUE(McpRelayClient::readPoll(parseJson(R"({"requests": {"id": 1}})"), kNow).requests.empty());
}

TEST(McpRelayReaders, AnswerBodies)
{
    struct Case {
        const char* name;
        std::optional<Json> result;
        std::optional<QString> code;
        std::optional<QString> message;
        const char* body;
    };
    // An error code decides the form: with one, the body says ok false and leaves out a missing
    // message; without one, it says ok true and writes a missing result as an explicit null.
    const std::vector<Case> cases = {
        {"result", Json{{"hosts", Json::array()}}, {}, {}, R"({"ok":true,"result":{"hosts":[]}})"},
        {"no result", std::nullopt, {}, {}, R"({"ok":true,"result":null})"},
        {"error without message", {}, QStringLiteral("denied"), {}, R"({"ok":false,"error":{"code":"denied"}})"},
        {"error with message", {}, QStringLiteral("host_not_found"), QStringLiteral("web"),
         R"({"ok":false,"error":{"code":"host_not_found","message":"web"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(McpRelayClient::answerBody(c.result, c.code, c.message).dump(), c.body) << c.name;
    }
    const Json cut = McpRelayClient::answerBody({}, QStringLiteral("failed"), QString(2500, QLatin1Char('x')));
    // Long messages are cut to 2000 characters, here from 2500.
    EXPECT_EQ(jsonString(cut["error"]["message"]).size(), 2000);
}

TEST(McpRelayReaders, GrantsAndAuthorizations)
{
    const Json answer = parseJson(R"({"grants": [
        "junk",
        {"id": "g1", "client_name": "Claude", "approved_on": "Laptop", "created_at": "2026-04-01T08:00:00Z",
         "last_used_at": "2026-04-30T09:00:00Z"},
        {"id": 3, "created_at": "yesterday", "last_used_at": null}
    ]})");
    const auto grants = McpRelayClient::readGrants(answer, kNow);
    // The text element is dropped, and the sparse third one is kept with defaults.
    ASSERT_EQ(grants.size(), 2U);
    EXPECT_EQ(grants[0].approvedOn, QStringLiteral("Laptop"));
    EXPECT_EQ(grants[0].lastUsedAt, *parseIsoTime(u"2026-04-30T09:00:00Z"));
    EXPECT_EQ(grants[1].id, QStringLiteral("3"));
    EXPECT_EQ(grants[1].clientName, QStringLiteral("Claude"));
    EXPECT_EQ(grants[1].approvedOn, std::nullopt);
    // An unreadable creation time becomes the current time, while a missing last use stays empty:
    // a grant always has a creation time but may never have been used.
    EXPECT_EQ(grants[1].createdAt, kNow);
    EXPECT_EQ(grants[1].lastUsedAt, std::nullopt);
    EXPECT_TRUE(McpRelayClient::readGrants(parseJson(R"({"grants": {}})"), kNow).empty());

    const McpAuthorizationInfo bare = McpRelayClient::readAuthorization(parseJson(R"({"id": "a1", "expires_at": "x"})"));
    EXPECT_EQ(bare.clientName, QStringLiteral("Claude"));
    // Unlike the client name, the redirect host has no default, so an absent one remains visible
    // as empty.
    EXPECT_TRUE(bare.redirectHost.isEmpty());
}

// The server is declared before the device because the device is built from it, and it is
// destroyed after it, so the device never outlives the server it talks to.
class McpRelayClientHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Signs the device in first; the relay client shares its account client and sends requests
        // as that account.
        registerAndVerify(device);
        client = std::make_shared<McpRelayClient>(device.client);
    }
    void TearDown() override { device.settle(); }

    // Waits for the task and gives the account error's code, or an empty string if it succeeded.
    // Other exceptions pass through and fail the test.
    template <typename T>
    QString codeOf(QCoro::Task<T> task)
    {
        try {
            waitForTask(std::move(task));
        } catch (const AccountException& error) {
            return error.code();
        }
        return QString();
    }

    FakeAccountServer server;
    TestDevice device{server, QStringLiteral("Laptop")};
    std::shared_ptr<McpRelayClient> client;
};

TEST_F(McpRelayClientHttp, PollsOnceAndAnswersUnderEncodedIds)
{
    // Holds a slash, a question mark and a hash, which would split or end a path, and an escape
    // that is already there. That percent sign must be encoded again, so %2F travels as %252F and
    // comes back unchanged.
    const QString odd = QStringLiteral("r/1?x=%2F#y");
    server.queueMcpRequest(Json{{"id", odd}, {"tool", "list_hosts"}});
    server.mcp.pollAfter = Json(12);
    const McpRelayPoll poll = waitForTask(client->poll());
    ASSERT_EQ(poll.requests.size(), 1U);
    EXPECT_EQ(poll.requests[0].id, odd);
    EXPECT_EQ(poll.pollAfter, 12s);
    // A request is handed out once: the second poll finds nothing although the first request is
    // still unanswered.
    EXPECT_TRUE(waitForTask(client->poll()).requests.empty());

    waitForTask(client->answer(odd, Json{{"hosts", Json::array()}}));
    ASSERT_EQ(server.mcp.answers.count(odd), 1U);
    EXPECT_EQ(server.mcp.answers[odd].dump(), R"({"ok":true,"result":{"hosts":[]}})");
    // Only the one request path was touched: the id stayed one segment.
    EXPECT_EQ(server.count("POST", QStringLiteral("/mcp/requests/") + QString::fromLatin1(QUrl::toPercentEncoding(odd))
                                       + QStringLiteral("/result")),
              1);
    // Answering an id the server doesn't know is reported as an error, not swallowed.
    EXPECT_EQ(codeOf(client->answer(QStringLiteral("never-polled"), std::nullopt)), QStringLiteral("not_found"));
}

TEST_F(McpRelayClientHttp, GrantsAuthorizationsAndTheirFailures)
{
    EXPECT_EQ(codeOf(client->lookupAuthorization(QStringLiteral("ZZZZ-ZZZZ"))), QStringLiteral("not_found"));
    const QString id = server.addMcpAuthorization(QStringLiteral("ABCD-EFGH"),
                                                  Json{{"client_name", "Claude"}, {"redirect_host", "claude.ai"}});
    // The code is given in lower case and is still found. The request recorded below carries it as
    // typed, so the server does the matching.
    const McpAuthorizationInfo found = waitForTask(client->lookupAuthorization(QStringLiteral("abcd-efgh")));
    EXPECT_EQ(found.id, id);
    EXPECT_EQ(found.redirectHost, QStringLiteral("claude.ai"));
    EXPECT_EQ(server.requestsTo("POST", QStringLiteral("/mcp/authorizations/lookup")).back().json().dump(),
              R"({"user_code":"abcd-efgh"})");

    // Approving needs two-factor sign-in on the account.
    EXPECT_EQ(codeOf(client->approveAuthorization(id)), QStringLiteral("totp_setup_required"));
    // The refused approval must leave the authorization open, because the same id is approved
    // next.
    server.enableTotp(kEmail);
    waitForTask(client->approveAuthorization(id));
    auto grants = waitForTask(client->grants());
    ASSERT_EQ(grants.size(), 1U);
    EXPECT_EQ(grants[0].clientName, QStringLiteral("Claude"));
    // A grant that was just approved has not been used yet.
    EXPECT_EQ(grants[0].lastUsedAt, std::nullopt);

    // An id with a slash checks that denying encodes it into one path segment, as answering does.
    const QString other = server.addMcpAuthorization(QStringLiteral("WXYZ-2345"), Json{{"id", "a/b"}});
    waitForTask(client->denyAuthorization(other));
    // The refused first approval leaves no entry here; just the approval after two-factor sign-in
    // and the denial do.
    EXPECT_EQ(server.mcp.decisions, (QStringList{QStringLiteral("approve:") + id, QStringLiteral("deny:a/b")}));

    // Joins the grant from the approval above, so revoking it must leave one. Revoking it again
    // finds nothing and reports not_found.
    server.mcp.grants.push_back(Json{{"id", "g/2"}, {"client_name", "Other"}});
    waitForTask(client->revokeGrant(QStringLiteral("g/2")));
    EXPECT_EQ(waitForTask(client->grants()).size(), 1U);
    EXPECT_EQ(codeOf(client->revokeGrant(QStringLiteral("g/2"))), QStringLiteral("not_found"));
    waitForTask(client->revokeAllGrants());
    EXPECT_TRUE(server.mcp.revokedAll);
    EXPECT_TRUE(waitForTask(client->grants()).empty());
}

} // namespace
} // namespace qm::test
