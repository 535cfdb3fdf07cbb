#include "core/deep_links.h"
#include "core/social_identity.h"

#include "support/recording_http_server.h"
#include "support/wait.h"
#include "support/wait_task.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(Pkce, Rfc7636AppendixBVerifierGivesItsChallenge)
{
    const Pkce pkce = Pkce::fromVerifier(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(pkce.challenge, QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    EXPECT_EQ(pkce.toString(), QStringLiteral("Pkce(redacted)"));
}

TEST(Pkce, GeneratedVerifierIsUrlSafeAndUnpadded)
{
    // Bytes 0xfb, 0xff… force the two URL-safe symbols and would need padding in plain base64.
    const RandomBytesSource high = [](int n) { return QByteArray(n, char(0xfb)); };
    const Pkce pkce = Pkce::generate(high);
    EXPECT_EQ(pkce.verifier.size(), 43);
    EXPECT_TRUE(pkce.verifier.contains(QLatin1Char('-')) || pkce.verifier.contains(QLatin1Char('_')));
    EXPECT_FALSE(pkce.verifier.contains(QLatin1Char('=')) || pkce.verifier.contains(QLatin1Char('+')) ||
                 pkce.verifier.contains(QLatin1Char('/')));
    EXPECT_EQ(pkce.challenge, Pkce::s256(pkce.verifier));
    EXPECT_EQ(pkce.challenge.size(), 43);
    EXPECT_NE(Pkce::generate().verifier, Pkce::generate().verifier);
    EXPECT_EQ(randomUrlSafeText(16).size(), 22);
}

TEST(SocialStartUri, OneVersionSegmentAndParametersInOrder)
{
    struct Case {
        QString base;
        SocialProvider provider;
        QString path;
    };
    const Case cases[] = {
        {QStringLiteral("https://api.example/"), SocialProvider::google, QStringLiteral("/v1/auth/google/start")},
        {QStringLiteral("https://api.example/v1"), SocialProvider::google, QStringLiteral("/v1/auth/google/start")},
        {QStringLiteral("https://api.example/v1/"), SocialProvider::apple, QStringLiteral("/v1/auth/apple/start")},
        {QStringLiteral("https://api.example/base"), SocialProvider::apple, QStringLiteral("/base/v1/auth/apple/start")},
    };
    for (const auto& c : cases) {
        const QUrl uri = socialStartUri(c.base, QStringLiteral("CH"), c.provider, QStringLiteral("ST"));
        EXPECT_EQ(uri.path(), c.path) << c.base.toStdString();
        EXPECT_EQ(uri.query(), QStringLiteral("code_challenge=CH&code_challenge_method=S256&state=ST"));
    }
}

TEST(AuthLink, Grammar)
{
    struct Case {
        const char* link;
        std::optional<AuthLinkReturn> expected;
    };
    const QString longCode(257, QLatin1Char('c'));
    const QString okCode(256, QLatin1Char('c'));
    const Case cases[] = {
        {"quillmere://auth?code=1&state=2", AuthLinkReturn{QStringLiteral("1"), QStringLiteral("2"), std::nullopt}},
        {"QUILLMERE://AUTH/?code=1", AuthLinkReturn{QStringLiteral("1"), std::nullopt, std::nullopt}},
        {"quillmere://auth?code=1&error=access_denied&state=s",
         AuthLinkReturn{std::nullopt, QStringLiteral("s"), QStringLiteral("access_denied")}},
        {"quillmere://auth/callback?code=1&state=2", std::nullopt},
        {"quillmere://auth?state=2", std::nullopt},
        {"quillmere://auth?code=&error=&state=2", std::nullopt},
        {"quillmere://cli?code=1", std::nullopt},
        {"https://auth?code=1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseAuthLink(QUrl(QString::fromLatin1(c.link))), c.expected) << c.link;
    }
    EXPECT_EQ(parseAuthLink(QUrl(QStringLiteral("quillmere://auth?code=") + longCode)), std::nullopt);
    EXPECT_EQ(parseAuthLink(QUrl(QStringLiteral("quillmere://auth?code=") + okCode))->code, okCode);
    EXPECT_EQ(parseAuthLink(QUrl(QStringLiteral("quillmere://auth?error=x&state=") + QString(129, QLatin1Char('s'))))->state,
              std::nullopt);
    EXPECT_EQ(parseAuthLink(QUrl(QStringLiteral("quillmere://auth?error=") + QString(65, QLatin1Char('e')))), std::nullopt);
}

TEST(AuthLink, PrintedFormsHideSecrets)
{
    EXPECT_EQ((AuthLinkReturn{QStringLiteral("secret"), QStringLiteral("s"), std::nullopt}).toString(),
              QStringLiteral("AuthLinkReturn(code, state present)"));
    EXPECT_EQ((AuthLinkReturn{std::nullopt, std::nullopt, QStringLiteral("expired")}).toString(),
              QStringLiteral("AuthLinkReturn(expired, state none)"));
    SocialIdentity identity{SocialProvider::apple, QStringLiteral("code"), QStringLiteral("verifier"), std::nullopt};
    EXPECT_EQ(identity.toString(), QStringLiteral("SocialIdentity(apple, browser, -, secrets redacted)"));
    identity = identity.withEmail(QStringLiteral("a@example.org")).withEmail(std::nullopt);
    EXPECT_EQ(identity.toString(), QStringLiteral("SocialIdentity(apple, browser, a@example.org, secrets redacted)"));
    EXPECT_EQ(dumpJson(identity.toJson()), QByteArray(R"({"code":"code","code_verifier":"verifier"})"));
    EXPECT_STREQ(SocialIdentityException(QStringLiteral("timeout"), QStringLiteral("detail")).what(),
                 "SocialIdentityException(timeout)");
}

// The browser flow against a fake account server on loopback: the "browser" fetches the start
// page over HTTP, and the server's redirect to the program arrives as a deep link.
class BrowserAuthFlowTest : public ::testing::Test {
protected:
    BrowserAuthFlowTest()
    {
        server.setHandler([this](const test::RecordedRequest& request) -> std::optional<test::FakeResponse> {
            if (!request.path.endsWith(QLatin1String("/start"))) {
                return test::FakeResponse{404, {}};
            }
            QUrlQuery back;
            if (answer.error) {
                back.addQueryItem(QStringLiteral("error"), *answer.error);
            } else {
                back.addQueryItem(QStringLiteral("code"), QStringLiteral("server-code"));
            }
            back.addQueryItem(QStringLiteral("state"),
                              answer.state.value_or(request.query.queryItemValue(QStringLiteral("state"))));
            QUrl location(QStringLiteral("quillmere://auth"));
            location.setQuery(back);
            return test::FakeResponse{302, {}, "text/plain", {{"Location", location.toEncoded()}}};
        });
    }

    // Plays the browser: opens the start page and hands its redirect to the program.
    QCoro::Task<bool> browse(QUrl url)
    {
        opened.append(url);
        if (!browserWorks) {
            co_return false;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await reply.get();
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        if (answer.deliver && location.isValid()) {
            links.handle(location);
        }
        co_return true;
    }

    std::optional<SocialIdentity> signIn(SocialProvider provider = SocialProvider::google)
    {
        return test::waitForTask(flow.signIn(provider));
    }

    struct Answer {
        std::optional<QString> error;
        std::optional<QString> state; // none: echo the flow's state
        bool deliver = true;
    } answer;
    bool browserWorks = true;
    QList<QUrl> opened;
    test::RecordingHttpServer server;
    QNetworkAccessManager network;
    DeepLinkHandler links;
    BrowserAuthFlow flow{server.baseUrl().toString() + QStringLiteral("/"), [this](QUrl url) { return browse(url); },
                         links.authReturns(), 300ms};
};

TEST_F(BrowserAuthFlowTest, ACodeGivesTheIdentityWithTheVerifierOfTheChallenge)
{
    const auto identity = signIn(SocialProvider::apple);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->provider, SocialProvider::apple);
    EXPECT_EQ(identity->code, QStringLiteral("server-code"));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.path, QStringLiteral("/v1/auth/apple/start"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("code_challenge")), Pkce::s256(identity->codeVerifier));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("state")).size(), 22);
    EXPECT_FALSE(flow.waiting());
}

TEST_F(BrowserAuthFlowTest, ServerErrorsMapToOutcomes)
{
    struct Case {
        QString error;
        std::optional<QString> code; // none: the flow returns none
    };
    const Case cases[] = {
        {QStringLiteral("access_denied"), std::nullopt},
        {QStringLiteral("expired"), QStringLiteral("expired")},
        {QStringLiteral("unavailable"), QStringLiteral("unavailable")},
        {QStringLiteral("server_error"), QStringLiteral("failed")},
    };
    for (const auto& c : cases) {
        answer.error = c.error;
        if (!c.code) {
            EXPECT_EQ(signIn(), std::nullopt);
            continue;
        }
        try {
            signIn();
            ADD_FAILURE() << "no error for " << c.error.toStdString();
        } catch (const SocialIdentityException& e) {
            EXPECT_EQ(e.code(), *c.code);
        }
    }
}

TEST_F(BrowserAuthFlowTest, AWrongStateIsIgnoredAndTheFlowTimesOut)
{
    answer.state = QStringLiteral("someone-elses-state");
    try {
        signIn();
        ADD_FAILURE() << "no time-out";
    } catch (const SocialIdentityException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("timeout"));
    }
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(flow.waiting());
}

TEST_F(BrowserAuthFlowTest, NoBrowserIsUnsupported)
{
    browserWorks = false;
    try {
        signIn();
        ADD_FAILURE() << "no error";
    } catch (const SocialIdentityException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("unsupported"));
    }
}

TEST_F(BrowserAuthFlowTest, CancelAndANewFlowEndTheWaitingOneWithNone)
{
    answer.deliver = false;
    QTimer::singleShot(50, [this] { flow.cancel(); });
    EXPECT_EQ(signIn(), std::nullopt);

    // A second sign-in while one waits: the first returns none, the second gets its code.
    std::optional<std::optional<SocialIdentity>> first;
    auto firstTask = [](BrowserAuthFlow& f, std::optional<std::optional<SocialIdentity>>& out) -> QCoro::Task<> {
        out = co_await f.signIn(SocialProvider::google);
    }(flow, first);
    ASSERT_TRUE(test::waitUntil([this] { return opened.size() == 2; }));
    answer.deliver = true;
    const auto second = signIn();
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, QStringLiteral("server-code"));
    // The first flow's state was not the second's.
    EXPECT_NE(QUrlQuery(opened[1]).queryItemValue(QStringLiteral("state")),
              QUrlQuery(opened[2]).queryItemValue(QStringLiteral("state")));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(BrowserAuthFlowLifetime, EndingTheFlowWhileItWaitsEndsTheWaitWithNone)
{
    auto returns = std::make_shared<AuthReturnStream>();
    auto flow = std::make_unique<BrowserAuthFlow>(
        QStringLiteral("https://api.example"), [](QUrl) -> QCoro::Task<bool> { co_return true; }, returns);
    std::optional<std::optional<SocialIdentity>> result;
    auto task = [](BrowserAuthFlow& f, std::optional<std::optional<SocialIdentity>>& out) -> QCoro::Task<> {
        out = co_await f.signIn(SocialProvider::google);
    }(*flow, result);
    ASSERT_TRUE(test::waitUntil([&] { return flow->waiting(); }));
    flow.reset();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(returns->listenerCount(), 0u);
}

} // namespace
} // namespace qm
