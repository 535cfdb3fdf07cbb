/*
 * Drives an ApiClient against a FakeAccountServer and checks the requests it sends, how answers
 * and failures are decoded, and how an expired access token is renewed. Most token tests begin
 * with signIn, which makes an account through the client, stores its tokens and empties the
 * server's request log. A test then injects an answer or expires tokens, makes a call, and
 * compares the outcome with the log and the stored state. Order matters: the tokens must be stored
 * before a call that needs them, and request counts run from the last clearing of the log.
 */
#include "api_test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

using namespace std::chrono_literals;

namespace qm::test {
namespace {

const QString kEmail = QStringLiteral("ada@example.org");
// Registration and each login have to send the same key, so both take it from here and encode it
// as Base64.
const QByteArray kAuthKey = QByteArray(32, '\x2a');

// GoogleTest builds a new fixture for each test, so accounts, tokens and injected answers do not
// carry over.
class ApiClientTest : public ::testing::Test {
protected:
    // Both waits are short so that the stalled-answer tests end quickly, yet an ordinary local
    // answer still has to arrive within 400 ms. The harness is declared before the two references
    // because members are initialised in declaration order and both refer into it.
    ApiHarness h{ApiTimeouts{400ms, 400ms}};
    FakeAccountServer& server = h.server;
    ApiClient& client = *h.client;

    // An account on the server, this client signed in to it and the state stored.
    AccountState signIn()
    {
        const Json kdf = jsonObject({{"algo", "argon2id"}, {"m", 19456}, {"t", 2}, {"p", 1}});
        waitForTask(client.post(QStringLiteral("/auth/register"),
                                jsonObject({{"email", kEmail.toStdString()},
                                            {"auth_key", kAuthKey.toBase64().toStdString()},
                                            {"kdf", kdf},
                                            {"kdf_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                                            {"wrapped_vault_key", "wrapped"},
                                            {"recovery_wrapped_vault_key", "recovery-wrapped"},
                                            {"recovery_auth_key", "cmVjb3Zlcnk="},
                                            {"locale", "de"}})));
        // The code is taken from the server instead of a mailbox. It belongs to the registration
        // above, so the two calls cannot change places.
        waitForTask(client.post(QStringLiteral("/auth/verify-email"),
                                jsonObject({{"email", kEmail.toStdString()}, {"code", server.emailCode(kEmail).toStdString()}})));
        const Json answer = waitForTask(client.post(
            QStringLiteral("/auth/login"),
            jsonObject({{"email", kEmail.toStdString()},
                        {"auth_key", kAuthKey.toBase64().toStdString()},
                        {"device", jsonObject({{"id", "device-1"}, {"name", "box"}, {"platform", "linux"}, {"store", "direct"}})}})));
        AccountState state;
        state.deviceId = QStringLiteral("device-1");
        state.email = kEmail;
        state.emailVerified = true;
        state.accessToken = jsonString(answer["access_token"]);
        state.refreshToken = jsonString(answer["refresh_token"]);
        // The login was a plain post, so the test stores the tokens itself. Later calls that need
        // a token find it through this store.
        waitForTask(h.store->write(state));
        // Drops the set-up requests, so that a test's counts cover only its own calls.
        server.clearRequests();
        return state;
    }

    // Dereferences the result at once, so a state must already be stored, as it is after signIn.
    AccountState stored() { return *waitForTask(h.store->read()); }
};

TEST(ApiClientBase, TheVersionPrefixIsAddedOnce)
{
    // Only a final "v1" segment counts as the prefix, with or without a slash after it. Any other
    // path is kept as part of the base: "/v2" becomes "/v2/v1", and "/api" becomes "/api/v1".
    const std::pair<const char*, const char*> cases[] = {
        {"https://api.example.org/", "https://api.example.org/v1"},
        {"https://api.example.org", "https://api.example.org/v1"},
        {"https://api.example.org/v1/", "https://api.example.org/v1"},
        {"https://api.example.org/v1", "https://api.example.org/v1"},
        {"https://api.example.org/api", "https://api.example.org/api/v1"},
        {"https://api.example.org/v2", "https://api.example.org/v2/v1"},
    };
    for (const auto& [base, expected] : cases) {
        EXPECT_EQ(ApiClient::withApiPrefix(QString::fromLatin1(base)), QString::fromLatin1(expected)) << base;
    }
}

TEST_F(ApiClientTest, RequestsCarryTheSharedHeadersAndAnEncodedQuery)
{
    signIn();
    waitForTask(client.get(QStringLiteral("/vault/items"),
                           {{QStringLiteral("since"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("500")}}));
    const FakeAccountRequest pull = server.requests().back();
    EXPECT_EQ(pull.method, "GET");
    EXPECT_EQ(pull.path, QStringLiteral("/vault/items"));
    EXPECT_EQ(pull.header("Accept"), "application/json");
    EXPECT_EQ(pull.header("Accept-Language"), "de-DE");
    EXPECT_EQ(pull.header("Authorization"), "Bearer " + stored().accessToken->toUtf8());
    // A GET has no body, so it must not announce a content type.
    EXPECT_TRUE(pull.header("Content-Type").isEmpty());
    EXPECT_EQ(pull.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("500"));

    // A value with query syntax in it stays one value.
    server.inject(QStringLiteral("/probe"), FakeAccountFault::raw(200, "{}", "application/json"));
    // Sent unescaped, this value would break at the "&" into q = "a b" and c = "d+e". The count of
    // one query item below catches that, and the full decoding restores the original text for the
    // comparison.
    waitForTask(client.get(QStringLiteral("/probe"), {{QStringLiteral("q"), QStringLiteral("a b&c=d+e")}}));
    const FakeAccountRequest probe = server.requests().back();
    EXPECT_EQ(probe.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a b&c=d+e"));
    EXPECT_EQ(probe.query.queryItems().size(), 1);

    waitForTask(client.post(QStringLiteral("/auth/resend-code"), jsonObject({{"email", "ada@example.org"}})));
    const FakeAccountRequest post = server.requests().back();
    EXPECT_EQ(post.header("Content-Type"), "application/json; charset=utf-8");
    // A token is stored at this point, yet a post with default arguments goes out without it.
    EXPECT_TRUE(post.header("Authorization").isEmpty());
    EXPECT_EQ(post.json(), jsonObject({{"email", "ada@example.org"}}));
}

TEST_F(ApiClientTest, AnswersAreDecodedIntoObjects)
{
    struct Case {
        const char* name;
        FakeAccountFault answer;
        Json expected;
    };
    // Callers get an object whatever the body holds: an empty body becomes {}, and any other JSON
    // value is wrapped, so [1,2] becomes {"data":[1,2]}. The statuses 200, 201 and 204 all count
    // as success.
    const Case cases[] = {
        {"empty 204", FakeAccountFault::raw(204, "", "application/json"), Json::object()},
        {"empty 200", FakeAccountFault::raw(200, "", "application/json"), Json::object()},
        {"object", FakeAccountFault::raw(200, R"({"a":1})", "application/json"), jsonObject({{"a", 1}})},
        {"list", FakeAccountFault::raw(200, "[1,2]", "application/json"), jsonObject({{"data", Json::array({1, 2})}})},
        {"number", FakeAccountFault::raw(201, "7", "application/json"), jsonObject({{"data", 7}})},
    };
    for (const Case& c : cases) {
        // An injected answer serves one request to its path, so each case injects its own just
        // before the call.
        server.inject(QStringLiteral("/probe"), c.answer);
        EXPECT_EQ(waitForTask(client.post(QStringLiteral("/probe"), Json::object())), c.expected) << c.name;
    }
}

TEST_F(ApiClientTest, FailedAnswersBecomeCodedErrors)
{
    struct Case {
        const char* name;
        FakeAccountFault answer;
        const char* code;
        const char* message;
        std::optional<QString> email;
    };
    // Pairs a Retry-After header with a status other than 429. The expected message stays "back
    // soon", because the "(retry after 30s)" ending belongs to rate limiting.
    FakeAccountFault retry503 = FakeAccountFault::error(503, QStringLiteral("maintenance"), QStringLiteral("back soon"));
    retry503.headers.push_back({"Retry-After", "30"});
    FakeAccountFault withEmail = FakeAccountFault::raw(
        409, R"({"error":{"code":"link_proof_required","message":"prove it","email":"ada@example.org"}})", "application/json");
    // In the next three answers one field has the wrong type, and that can cost more than the
    // field itself. Code 7 with status 422 gives validation_failed and loses the message "x" as
    // well. A code that is merely absent does not: the 418 case keeps "teapot".
    FakeAccountFault badEmail = FakeAccountFault::raw(409, R"({"error":{"code":"conflict","email":5}})", "application/json");
    FakeAccountFault numberCode = FakeAccountFault::raw(422, R"({"error":{"code":7,"message":"x"}})", "application/json");
    FakeAccountFault numberMessage = FakeAccountFault::raw(429, R"({"error":{"code":"slow","message":1}})", "application/json");
    // A usable code in the body names the error, as with "maintenance". Without one the status
    // decides: 401, 404, 409, 413, 422 and 429 have names of their own, and others become "http_"
    // plus the number, such as http_502. A 200 whose body is not JSON fails too, as "protocol".
    const Case cases[] = {
        {"non-JSON 200", FakeAccountFault::raw(200, "<html>ok</html>", "text/html"), "protocol", "invalid json", {}},
        {"429 with message and retry-after", FakeAccountFault::rateLimited(30, QStringLiteral("slow down")), "rate_limited",
         "slow down (retry after 30s)", {}},
        {"429 without message", FakeAccountFault::rateLimited(30), "rate_limited", "rate limited (retry after 30s)", {}},
        {"429 without error object", FakeAccountFault::raw(429, "", "text/plain"), "rate_limited", "", {}},
        {"503 keeps its message", retry503, "maintenance", "back soon", {}},
        {"500 HTML", FakeAccountFault::html(500), "http_500", "", {}},
        {"418 without code", FakeAccountFault::raw(418, R"({"error":{"message":"teapot"}})", "application/json"), "http_418",
         "teapot", {}},
        {"401 bare", FakeAccountFault::raw(401, "", "text/plain"), "invalid_credentials", "", {}},
        {"404 bare", FakeAccountFault::raw(404, "nope", "text/plain"), "not_found", "", {}},
        {"409 bare", FakeAccountFault::raw(409, R"({"error":"conflict"})", "application/json"), "conflict", "", {}},
        {"413 bare", FakeAccountFault::raw(413, "", "text/plain"), "payload_too_large", "", {}},
        {"422 bare", FakeAccountFault::raw(422, "[]", "application/json"), "validation_failed", "", {}},
        {"502 bare", FakeAccountFault::raw(502, "", "text/plain"), "http_502", "", {}},
        {"error with e-mail", withEmail, "link_proof_required", "prove it", QStringLiteral("ada@example.org")},
        {"e-mail of another type", badEmail, "conflict", "", {}},
        {"code of another type", numberCode, "validation_failed", "", {}},
        {"message of another type", numberMessage, "rate_limited", "", {}},
    };
    for (const Case& c : cases) {
        server.inject(QStringLiteral("/probe"), c.answer);
        const auto error = accountFailureOf(client.post(QStringLiteral("/probe"), Json::object()));
        // The error is dereferenced below, so the test has to stop here if the call succeeded. The
        // remaining cases are then not run.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), QString::fromLatin1(c.code)) << c.name;
        EXPECT_EQ(error->message(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(error->email(), c.email) << c.name;
    }
}

TEST_F(ApiClientTest, TransportFailuresAreNetworkErrors)
{
    // The client's own 400 ms limit ends this wait; the server would leave the request open.
    server.inject(QStringLiteral("/probe"), FakeAccountFault::stalledHead());
    auto error = accountFailureOf(client.post(QStringLiteral("/probe"), Json::object()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_EQ(error->message(), QStringLiteral("timeout"));

    // The body has a wait of its own once the head is in.
    server.inject(QStringLiteral("/probe"), FakeAccountFault::stalledBody());
    error = accountFailureOf(client.post(QStringLiteral("/probe"), Json::object()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_EQ(error->message(), QStringLiteral("timeout"));

    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the server again leaves an address where
    // nobody listens, so the connection is refused instead of running into the timeout.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto refused = h.newClient(QStringLiteral("http://127.0.0.1:%1").arg(port));
    error = accountFailureOf(refused->post(QStringLiteral("/auth/prelogin"), Json::object()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    // Only the presence of a message is checked, unlike the fixed texts "timeout" and "tls" in the
    // other cases.
    EXPECT_FALSE(error->message().isEmpty());

    // TLS spoken to a server that answers in plain text fails its handshake.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    // Runs on the event loop while waitForTask waits. The socket is a child of the server and goes
    // with it, so `plain` has to stay in scope until the call has ended.
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket* socket = plain.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The client's first bytes are a TLS greeting. These plain HTTP bytes are no TLS
            // record, so the handshake breaks off and no HTTP answer is ever seen, whatever its
            // status says.
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        });
    });
    auto tls = h.newClient(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort()));
    error = accountFailureOf(tls->post(QStringLiteral("/auth/prelogin"), Json::object()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    EXPECT_EQ(error->message(), QStringLiteral("tls"));
}

TEST_F(ApiClientTest, WithoutAnAccessTokenNothingIsSent)
{
    // No signIn came before, so the store is empty. The call fails with the same code as an
    // expired token, and the message tells the two apart.
    const auto error = accountFailureOf(client.get(QStringLiteral("/account")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(error->message(), QStringLiteral("not signed in"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiClientTest, TwoExpiredCallsShareOneRefresh)
{
    const AccountState before = signIn();
    server.expireAccessTokens();
    // Both calls are started before either is waited for, so both can meet the expired token.
    // Waiting for the first one here would let it renew the token before the second began.
    auto first = client.get(QStringLiteral("/account"));
    auto second = client.get(QStringLiteral("/vault/items"),
                             {{QStringLiteral("since"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("500")}});
    const Json account = waitForTask(std::move(first));
    const Json rows = waitForTask(std::move(second));
    EXPECT_EQ(account["user"]["email"], kEmail.toStdString());
    EXPECT_TRUE(rows["items"].is_array());
    // A second refresh with the same refresh token would count as reuse and end the session, as
    // ARefusedRefreshEndsTheSessionOnce shows. That is why calls in flight together have to share
    // one.
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 1);

    const AccountState after = stored();
    EXPECT_NE(after.accessToken, before.accessToken);
    EXPECT_NE(after.refreshToken, before.refreshToken);
    // Both were sent again with the new token.
    int retried = 0;
    // Counts the requests that carry the new access token: one repeat for each of the two calls
    // makes 2.
    for (const FakeAccountRequest& request : server.requests()) {
        retried += request.header("Authorization") == "Bearer " + after.accessToken->toUtf8() ? 1 : 0;
    }
    EXPECT_EQ(retried, 2);
}

TEST_F(ApiClientTest, ATokenRenewedMeanwhileServesWithoutARefresh)
{
    const AccountState first = signIn();
    // Gets a second valid token for the same device. A plain post does not store it, so the
    // client's next call still starts with the first one.
    const Json again = waitForTask(client.post(
        QStringLiteral("/auth/login"),
        jsonObject({{"email", kEmail.toStdString()},
                    {"auth_key", kAuthKey.toBase64().toStdString()},
                    {"device", jsonObject({{"id", "device-1"}})}})));
    const QString live = jsonString(again["access_token"]);
    // Expires the first token alone; `live` has to stay valid for the repeat to succeed.
    server.expireAccessToken(*first.accessToken);
    // Another call stores a new token while this one is on its way with the old one.
    server.onRequest = [&](const FakeAccountRequest& request) {
        // Acts only on the request with the old token, after the client has read it from the
        // store. When the 401 arrives, the stored token differs from the one that was sent, so the
        // client can repeat the call with it instead of refreshing.
        if (request.header("Authorization") == "Bearer " + first.accessToken->toUtf8()) {
            AccountState state = first;
            state.accessToken = live;
            h.storage->entries()[QStringLiteral("quillmere.account")] = QString::fromUtf8(dumpJson(state.toJson()));
        }
    };
    server.clearRequests();
    waitForTask(client.get(QStringLiteral("/account")));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 0);
    // One refused attempt and one repeat.
    EXPECT_EQ(server.count("GET", QStringLiteral("/account")), 2);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + live.toUtf8());
}

TEST_F(ApiClientTest, ASecondExpiryAfterTheRefreshFailsTheCall)
{
    signIn();
    // Two answers queue up for this path: the first 401 leads to the refresh, the second meets the
    // repeated call. The client must then give up, or a server that keeps answering this way would
    // hold it in a loop.
    server.inject(QStringLiteral("/account"), FakeAccountFault::error(401, QStringLiteral("token_expired")));
    server.inject(QStringLiteral("/account"), FakeAccountFault::error(401, QStringLiteral("token_expired")));
    const auto error = accountFailureOf(client.get(QStringLiteral("/account")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(server.count("GET", QStringLiteral("/account")), 2);
}

TEST_F(ApiClientTest, ARefusedRefreshEndsTheSessionOnce)
{
    const AccountState signedIn = signIn();
    // The stored refresh token was already used elsewhere: the server takes it as copied.
    waitForTask(client.post(QStringLiteral("/auth/refresh"),
                            jsonObject({{"refresh_token", signedIn.refreshToken->toStdString()}})));
    // The direct post above used up the refresh token. Writing the old state makes sure that the
    // used token is the one the client will present.
    waitForTask(h.store->write(signedIn));
    server.expireAccessTokens();
    // Removes that direct refresh from the log, so the count of 1 below is the client's own
    // attempt.
    server.clearRequests();
    int hookCalls = 0;
    std::optional<QString> hookCode;
    client.setSessionLostHook([&](AccountException e) -> QCoro::Task<> {
        ++hookCalls;
        hookCode = e.code();
        co_return;
    });
    auto first = client.get(QStringLiteral("/account"));
    auto second = client.get(QStringLiteral("/account"));
    const auto error = accountFailureOf(std::move(first));
    const auto other = accountFailureOf(std::move(second));
    ASSERT_TRUE(error);
    ASSERT_TRUE(other);
    // Both callers see token_expired, while the hook gets the server's actual reason,
    // token_reused.
    EXPECT_EQ(error->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(other->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookCode, QStringLiteral("token_reused"));
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 1);
    const AccountState after = stored();
    EXPECT_FALSE(after.accessToken);
    EXPECT_FALSE(after.refreshToken);
    // The mark records that the session ended by refusal. The e-mail stays in the state although
    // both tokens are gone.
    EXPECT_TRUE(after.sessionLost);
    EXPECT_EQ(after.email, signedIn.email);
}

TEST_F(ApiClientTest, ARefreshThatCannotReachTheServerKeepsTheTokens)
{
    const AccountState signedIn = signIn();
    server.expireAccessTokens();
    server.inject(QStringLiteral("/auth/refresh"), FakeAccountFault::stalledHead());
    const auto error = accountFailureOf(client.get(QStringLiteral("/account")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("network"));
    // The whole state is compared: a refresh that got no answer proves nothing about the tokens,
    // so they stay for a later try.
    EXPECT_EQ(stored(), signedIn);

    // Another refusal fails the call with its own code and keeps them too.
    server.inject(QStringLiteral("/auth/refresh"), FakeAccountFault::error(500, QStringLiteral("internal")));
    // The access token is still expired, so this call asks for a refresh again and meets the
    // injected 500. Unlike token_reused, that refusal does not end the session.
    const auto refused = accountFailureOf(client.get(QStringLiteral("/account")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), QStringLiteral("internal"));
    EXPECT_EQ(stored(), signedIn);
}

TEST_F(ApiClientTest, TheRotatedTokensGoToTheHookWhenOneIsSet)
{
    const AccountState signedIn = signIn();
    server.expireAccessTokens();
    QStringList rotated;
    client.setTokensRotatedHook([&](QString access, QString refresh) -> QCoro::Task<> {
        rotated << access << refresh;
        co_return;
    });
    // Succeeds although this hook stores nothing, so the repeated call takes the new access token
    // from the refresh and not from the store.
    waitForTask(client.get(QStringLiteral("/account")));
    ASSERT_EQ(rotated.size(), 2);
    EXPECT_NE(rotated[0], *signedIn.accessToken);
    // The hook owns storing them.
    EXPECT_EQ(stored(), signedIn);
}

TEST_F(ApiClientTest, AnExplicitBearerNeverReadsTheStoreNorRefreshes)
{
    signIn();
    // Taken after signIn, whose own write already touched the storage.
    const int storeCalls = static_cast<int>(h.storage->calls().size());
    // The same answer would start a refresh for a call that uses the stored token. With a bearer
    // passed in, it has to reach the caller as it is.
    server.inject(QStringLiteral("/auth/logout"), FakeAccountFault::error(401, QStringLiteral("token_expired")));
    const auto error = accountFailureOf(
        client.post(QStringLiteral("/auth/logout"), Json::object(), false, QStringLiteral("given-token")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("token_expired"));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer given-token");
    EXPECT_EQ(server.count("POST", QStringLiteral("/auth/refresh")), 0);
    EXPECT_EQ(static_cast<int>(h.storage->calls().size()), storeCalls);
}

TEST_F(ApiClientTest, TextAnswersAreCsvWithTheirFixedQuery)
{
    signIn();
    // The byte 0xFF never occurs in valid UTF-8. It has to turn into the single replacement
    // character U+FFFD, with the text around it kept, instead of failing the download.
    server.inject(QStringLiteral("/relay-machines/m1/log"), FakeAccountFault::raw(200, "at,command\nnow,ls \xff\n", "text/csv"));
    const QString text = waitForTask(client.getText(QStringLiteral("/relay-machines/m1/log")));
    EXPECT_EQ(text, QStringLiteral("at,command\nnow,ls \uFFFD\n"));
    const FakeAccountRequest request = server.requests().back();
    EXPECT_EQ(request.header("Accept"), "text/csv");
    // The test passed only a path, so the format and the limit come from getText itself.
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("format")), QStringLiteral("csv"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("500"));

    // A failed text request still has its JSON error body decoded, so callers get the same coded
    // errors as from the other calls.
    server.inject(QStringLiteral("/relay-machines/m1/log"), FakeAccountFault::error(404, QStringLiteral("not_found")));
    const auto error = accountFailureOf(client.getText(QStringLiteral("/relay-machines/m1/log")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), QStringLiteral("not_found"));
}

} // namespace
} // namespace qm::test
