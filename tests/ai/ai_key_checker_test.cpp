// The key check against HTTPS servers on loopback whose certificate a CA of the test signs; the
// client trusts that CA and verifies certificates as always.

#include "ai/ai_key_checker.h"

#include "support/recording_http_server.h"
#include "support/test_certificates.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Runs the key checker against local recording servers and compares both the outcome and the
// request that arrived. The suite setup adds the test CA to the process-wide default TLS
// configuration, which the requests of each test's network manager then use, and the teardown puts
// the saved configuration back. checkerAt() points all providers at one server, so they are told
// apart by path, query and headers alone.
class AiKeyCheckerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates;
        // The default configuration belongs to the whole process, so a full copy is kept;
        // otherwise later suites in this binary would go on trusting the test CA.
        saved = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
        QSslConfiguration trusting = *saved;
        trusting.addCaCertificate(certificates->ca());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    static void TearDownTestSuite()
    {
        QSslConfiguration::setDefaultConfiguration(*saved);
        delete saved;
        delete certificates;
    }

    // Every provider at `base`.
    AiKeyCheckerImpl checkerAt(const QUrl& base, std::chrono::milliseconds timeout = AiKeyCheckerImpl::kTimeout)
    {
        // One address for each of the four providers. The timeout is a parameter so that a test
        // about silence need not wait for the default.
        return AiKeyCheckerImpl(client, AiProviderHosts{base, base, base, base}, timeout);
    }

    // Static because the suite setup runs before a fixture object exists; made once and shared by
    // the tests of this suite.
    static inline TestCertificates* certificates = nullptr;
    static inline QSslConfiguration* saved = nullptr;
    std::shared_ptr<QNetworkAccessManager> client = std::make_shared<QNetworkAccessManager>();
};

// Each row also names a header of another provider that must be absent. The row for zai expects
// both x-api-key and authorization, so its absent header is the one gemini uses.
TEST_F(AiKeyCheckerTest, EachProviderGetsItsOwnRequest)
{
    RecordingHttpServer server([](const RecordedRequest&) { return FakeResponse{200, "{\"data\":[]}"}; },
                               certificates->server(true));
    auto checker = checkerAt(server.baseUrl());
    const struct {
        AiProvider provider;
        const char* path;
        const char* query;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char* absent;
    } cases[] = {
        {AiProvider::anthropic, "/v1/models", "limit=1", {{"x-api-key", "K"}, {"anthropic-version", "2023-06-01"}}, "authorization"},
        {AiProvider::openai, "/v1/models", "", {{"authorization", "Bearer K"}}, "x-api-key"},
        {AiProvider::gemini, "/v1beta/models", "pageSize=1", {{"x-goog-api-key", "K"}}, "authorization"},
        {AiProvider::zai, "/api/anthropic/v1/models", "",
         {{"x-api-key", "K"}, {"authorization", "Bearer K"}, {"anthropic-version", "2023-06-01"}}, "x-goog-api-key"},
    };
    for (const auto& c : cases) {
        // Without this the count below would include the requests of earlier rows.
        server.clearRequests();
        EXPECT_EQ(waitForTask(checker.check(c.provider, QStringLiteral("K"))), AiKeyCheck::valid) << enumName(c.provider);
        // Stops the test here, since front() on an empty list is undefined.
        ASSERT_EQ(server.requests().size(), 1) << enumName(c.provider);
        const RecordedRequest& request = server.requests().front();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, QString::fromUtf8(c.path));
        EXPECT_EQ(request.query.toString(), QString::fromUtf8(c.query));
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(request.header(name), value) << enumName(c.provider) << " " << name.toStdString();
        }
        EXPECT_TRUE(request.header(c.absent).isEmpty()) << enumName(c.provider);
        EXPECT_EQ(request.header("user-agent"), "Quillmere");
    }
}

TEST_F(AiKeyCheckerTest, TheStatusDecidesTheOutcome)
{
    // The handler captures this by reference, so one server answers each row with the status set
    // just before the check.
    int status = 200;
    RecordingHttpServer server([&](const RecordedRequest&) {
        FakeResponse response{status, "{}"};
        if (status == 302) {
            // Gives the 302 a target, which makes it a redirect that a client could follow.
            response.headers = {{"Location", "https://127.0.0.1:1/elsewhere"}};
        }
        return response;
    }, certificates->server(true));
    auto checker = checkerAt(server.baseUrl());
    // Only 401 and 403 speak against the key. A missing path, a rate limit, a server error or a
    // redirect says nothing about it and gives unknown.
    const struct {
        int status;
        AiKeyCheck expected;
    } cases[] = {
        {200, AiKeyCheck::valid},   {401, AiKeyCheck::invalid}, {403, AiKeyCheck::invalid}, {404, AiKeyCheck::unknown},
        {429, AiKeyCheck::unknown}, {500, AiKeyCheck::unknown}, {302, AiKeyCheck::unknown},
    };
    for (const auto& c : cases) {
        status = c.status;
        EXPECT_EQ(waitForTask(checker.check(AiProvider::openai, QStringLiteral("K"))), c.expected) << c.status;
    }
    // Seven rows, one request each: no status makes the checker ask again.
    EXPECT_EQ(server.requests().size(), 7) << "a redirect is not followed with the key";
}

TEST_F(AiKeyCheckerTest, NoTrustedAnswerInTimeIsUnreachable)
{
    // The handler gives no response, so the 300 ms limit is what ends this check.
    RecordingHttpServer silent([](const RecordedRequest&) { return std::nullopt; }, certificates->server(true));
    // The temporary checker lives until the end of the full expression, and so until waitForTask()
    // has the result.
    EXPECT_EQ(waitForTask(checkerAt(silent.baseUrl(), 300ms).check(AiProvider::gemini, QStringLiteral("K"))),
              AiKeyCheck::unreachable);

    RecordingHttpServer untrusted([](const RecordedRequest&) { return FakeResponse{200, "{}"}; }, certificates->server(false));
    EXPECT_EQ(waitForTask(checkerAt(untrusted.baseUrl()).check(AiProvider::anthropic, QStringLiteral("K"))),
              AiKeyCheck::unreachable);
    // The handshake fails before the request with its key header is written, so the server records
    // nothing.
    EXPECT_TRUE(untrusted.requests().isEmpty()) << "no key reaches a server whose certificate fails";

    // This server has no certificate and would answer 200, so the outcome below comes from the
    // checker's refusal and not from the reply.
    RecordingHttpServer plain([](const RecordedRequest&) { return FakeResponse{200, "{}"}; });
    EXPECT_EQ(waitForTask(checkerAt(plain.baseUrl()).check(AiProvider::zai, QStringLiteral("K"))), AiKeyCheck::unreachable);
    EXPECT_TRUE(plain.requests().isEmpty()) << "a key goes only over HTTPS";
}

TEST_F(AiKeyCheckerTest, KeyPagesAreThoseOfTheAgentTable)
{
    // Default hosts and no server: keyUrl() hands back its address directly instead of a task.
    const AiKeyCheckerImpl checker(client);
    EXPECT_EQ(checker.keyUrl(AiProvider::zai).path(), QStringLiteral("/manage-apikey/apikey-list"));
    EXPECT_EQ(checker.keyUrl(AiProvider::anthropic).path(), QStringLiteral("/settings/keys"));
    EXPECT_EQ(checker.keyUrl(AiProvider::openai).path(), QStringLiteral("/api-keys"));
    EXPECT_EQ(checker.keyUrl(AiProvider::gemini).path(), QStringLiteral("/apikey"));
}

} // namespace
} // namespace qm::test
