/*
 * Checks how links from outside become typed events: first the two parse functions alone, then
 * DeepLinkHandler, which sends a link to the stream or callback for its kind. A link that fits no
 * kind is dropped without an error. The streams differ when nobody listens: of security events the
 * newest is kept and replayed once through the event loop, while a CLI activation is lost. The
 * last test plays the platform, handing over a start link and keeping the receiver for later ones.
 */
#include "core/deep_links.h"

#include "support/wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qm {
namespace {

const QString kWeb = QStringLiteral("app.example.org");
const QString kUpperId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
// Built from kUpperId, so it has to stay below it: these constants are initialized in the order of
// their definition.
const QString kLowerId = kUpperId.toLower();

std::optional<QString> cli(const QString& link)
{
    return parseCliActivationLink(QUrl(link), kWeb);
}

std::optional<QString> security(const QString& link)
{
    return parseSecurityEventLink(QUrl(link), kWeb);
}

void drainEvents()
{
    // processEvents does not wait for new events, so this also ends when nothing arrives, as some
    // tests expect. The further rounds pick up events that an earlier one posted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(DeepLinkGrammar, CliActivation)
{
    struct Case {
        QString link;
        std::optional<QString> code;
    };
    // In the app's own scheme cli is the URL's host, and neither host nor path depends on case; on
    // the web only the host is free of case, and the scheme must be https. The code is
    // percent-decoded, then trimmed: "%20 x1 %20" gives "x1", while "%20%20" leaves nothing and so
    // no result. 32 characters pass, 33 do not.
    const Case cases[] = {
        {QStringLiteral("quillmere://CLI/Activate?code=ABCD"), QStringLiteral("ABCD")},
        {QStringLiteral("quillmere://cli/activate/?code=%20 x1 %20"), QStringLiteral("x1")},
        {QStringLiteral("https://app.example.org/cli/activate?code=ABCD"), QStringLiteral("ABCD")},
        {QStringLiteral("https://APP.example.org/cli/activate?code=ABCD"), QStringLiteral("ABCD")},
        {QStringLiteral("https://app.example.org/CLI/activate?code=ABCD"), std::nullopt},
        {QStringLiteral("https://elsewhere.example/cli/activate?code=ABCD"), std::nullopt},
        {QStringLiteral("http://app.example.org/cli/activate?code=ABCD"), std::nullopt},
        {QStringLiteral("quillmere://cli/activate/more?code=ABCD"), std::nullopt},
        {QStringLiteral("quillmere://cli?code=ABCD"), std::nullopt},
        {QStringLiteral("quillmere://cli/activate"), std::nullopt},
        {QStringLiteral("quillmere://cli/activate?code=%20%20"), std::nullopt},
        {QStringLiteral("quillmere://cli/activate?code=") + QString(33, QLatin1Char('a')), std::nullopt},
        {QStringLiteral("quillmere://cli/activate?code=") + QString(32, QLatin1Char('a')), QString(32, QLatin1Char('a'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli(c.link), c.code) << c.link.toStdString();
    }
}

TEST(DeepLinkGrammar, SecurityEvent)
{
    struct Case {
        QString link;
        std::optional<QString> id;
    };
    // Ids come back in lower case however they were written. The app's scheme carries the id as
    // the last path part, the web form in the event parameter. It must be a whole UUID: one extra
    // 0 at the end is refused.
    const Case cases[] = {
        {QStringLiteral("quillmere://security/events/") + kUpperId, kLowerId},
        {QStringLiteral("quillmere://SECURITY/Events/") + kLowerId, kLowerId},
        {QStringLiteral("https://app.example.org/security/activity?event=") + kUpperId, kLowerId},
        {QStringLiteral("https://app.example.org/Security/activity?event=") + kLowerId, std::nullopt},
        {QStringLiteral("quillmere://security/events/abc"), std::nullopt},
        {QStringLiteral("quillmere://security/events/x/y"), std::nullopt},
        {QStringLiteral("quillmere://security/event/") + kLowerId, std::nullopt},
        {QStringLiteral("quillmere://security/events/") + kLowerId + QStringLiteral("0"), std::nullopt},
        {QStringLiteral("https://app.example.org/security/activity"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(security(c.link), c.id) << c.link.toStdString();
    }
}

class DeepLinkHandlerTest : public ::testing::Test {
protected:
    QList<QUrl> vaultFiles;
    // The callback answers whether it took the link. vaultFiles is declared before the handler, so
    // it exists for as long as the handler may call back.
    DeepLinkHandler handler{[this](const QUrl& uri) {
                                if (!uri.path().endsWith(QLatin1String(".qe"))) {
                                    return false;
                                }
                                vaultFiles.append(uri);
                                return true;
                            },
                            kWeb};

    void handle(const QString& link) { handler.handle(QUrl(link)); }
};

TEST_F(DeepLinkHandlerTest, RoutesEachKindToItsStream)
{
    QStringList codes;
    QStringList ids;
    QList<AuthLinkReturn> returns;
    auto s1 = handler.cliActivations()->listen([&](const QString& code) { codes.append(code); });
    auto s2 = handler.securityEvents()->listen([&](const QString& id) { ids.append(id); });
    auto s3 = handler.authReturns()->listen([&](const AuthLinkReturn& back) { returns.append(back); });

    handle(QStringLiteral("quillmere://CLI/Activate?code=ABCD"));
    handle(QStringLiteral("quillmere://security/events/") + kUpperId);
    handle(QStringLiteral("quillmere://auth?code=c&state=s"));
    handle(QStringLiteral("file:///home/u/backup.qe"));
    handle(QStringLiteral("quillmere://nothing/here"));
    handle(QStringLiteral("https://app.example.org/CLI/activate?code=ZZZZ"));

    // No events are processed before these checks, so with listeners present delivery happens
    // inside handle() itself. The last two links leave no trace: one has an unknown host, the
    // other the wrong case in a web path.
    EXPECT_EQ(codes, QStringList{QStringLiteral("ABCD")});
    EXPECT_EQ(ids, QStringList{kLowerId});
    ASSERT_EQ(returns.size(), 1);
    EXPECT_EQ(returns[0].code, QStringLiteral("c"));
    EXPECT_EQ(vaultFiles, QList<QUrl>{QUrl(QStringLiteral("file:///home/u/backup.qe"))});
}

TEST_F(DeepLinkHandlerTest, TwoSecurityLinksBeforeAnyListenerDeliverOnlyTheSecond)
{
    const QString other = QStringLiteral("11111111-2222-4333-8444-555555555555");
    handle(QStringLiteral("quillmere://security/events/") + kUpperId);
    handle(QStringLiteral("quillmere://security/events/") + other);

    QStringList first;
    QStringList second;
    auto s1 = handler.securityEvents()->listen([&](const QString& id) { first.append(id); });
    // The replay comes after `listen` returned, to every listener present then.
    EXPECT_TRUE(first.isEmpty());
    drainEvents();
    EXPECT_EQ(first, QStringList{other});

    auto s2 = handler.securityEvents()->listen([&](const QString& id) { second.append(id); });
    drainEvents();
    // The replay used up the kept link, so a later listener does not get an old event again.
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(first, QStringList{other});
}

TEST_F(DeepLinkHandlerTest, ACliActivationWithoutListenerIsLost)
{
    handle(QStringLiteral("quillmere://cli/activate?code=LOST"));
    QStringList codes;
    auto s = handler.cliActivations()->listen([&](const QString& code) { codes.append(code); });
    // Gives a delayed replay the chance to show itself; without this the empty list would prove
    // little.
    drainEvents();
    EXPECT_TRUE(codes.isEmpty());
}

TEST_F(DeepLinkHandlerTest, AttachFeedsTheInitialLinkAndLaterOnes)
{
    std::function<void(const QUrl&)> deliver;
    bool unsubscribed = false;
    // Stands in for the platform: keeps the receiver so that the test can call it, and returns a
    // Subscription that notes its release.
    const DeepLinkHandler::LinkSource source = [&](std::function<void(const QUrl&)> receiver) {
        deliver = std::move(receiver);
        return Subscription([&] { unsubscribed = true; });
    };
    QStringList codes;
    auto s = handler.cliActivations()->listen([&](const QString& code) { codes.append(code); });
    auto initial = []() -> QCoro::Task<std::optional<QUrl>> {
        co_return QUrl(QStringLiteral("quillmere://cli/activate?code=FIRST"));
    };
    handler.attach(initial(), source);
    // The start link arrives through a task, so it is waited for; a later link goes straight to
    // the receiver and needs no wait.
    ASSERT_TRUE(test::waitUntil([&] { return !codes.isEmpty(); }));
    deliver(QUrl(QStringLiteral("quillmere://cli/activate?code=LATER")));
    EXPECT_EQ(codes, (QStringList{QStringLiteral("FIRST"), QStringLiteral("LATER")}));

    // A failing initial link is ignored; a second attach replaces the first subscription.
    auto failing = []() -> QCoro::Task<std::optional<QUrl>> {
        // The co_return below is never reached, but it makes the lambda a coroutine, so the
        // exception is held in the task instead of leaving the call failing() itself.
        throw std::runtime_error("plug-in failed");
        co_return std::nullopt;
    };
    // The source runs again and puts the new receiver into deliver, so AGAIN goes through the
    // second subscription and brings the count to three.
    handler.attach(failing(), source);
    drainEvents();
    EXPECT_TRUE(unsubscribed);
    deliver(QUrl(QStringLiteral("quillmere://cli/activate?code=AGAIN")));
    EXPECT_EQ(codes.size(), 3);
}

} // namespace
} // namespace qm
