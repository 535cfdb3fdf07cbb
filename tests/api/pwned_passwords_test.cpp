/*
 * Checks a client that asks a range server how often a password turned up in leaks while sending
 * just the start of its SHA-1. The first tests call the hash, address and parsing helpers
 * directly. The fixture runs the whole checker against a local fake server: a test sets up
 * `server`, calls `check`, and then looks at the result and the requests the server recorded.
 */
#include "api/pwned_passwords.h"

#include "support/fake_pwned_range_server.h"
#include "support/wait_task.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// SHA-1 of "password".
const QString kPrefix = QStringLiteral("5BAA6");
// The remaining 35 of the 40 hex digits; this part has to stay on the device.
const QString kSuffix = QStringLiteral("1E4C9B93F3F0682250B6CF8331B7EE68FD8");

TEST(PwnedPasswords, HashPartsAreTheUpperCaseSha1SplitAfterFive)
{
    EXPECT_EQ(pwnedHashParts(QStringLiteral("password")), std::make_pair(kPrefix, kSuffix));
}

TEST(PwnedPasswords, RangeUriHasOneVersionAndNoDoubledSlash)
{
    auto network = std::make_shared<QNetworkAccessManager>();
    // The base address may come with or without a trailing slash and with or without `/v1`; all
    // four spellings must give one address.
    for (const auto& base : {QStringLiteral("https://api.example"), QStringLiteral("https://api.example/"),
                             QStringLiteral("https://api.example/v1"), QStringLiteral("https://api.example/v1/")}) {
        EXPECT_EQ(ApiPwnedPasswordChecker(base, network).rangeUri(kPrefix).toString(),
                  QStringLiteral("https://api.example/v1/security/pwned-passwords/5BAA6"))
            << base.toStdString();
    }
}

TEST(PwnedPasswords, CountInRange)
{
    // The lines end in CRLF, LF and a lone CR, so the parser has to split on each of them. One
    // line has no suffix, and the wanted suffix is in lower case, so the comparison must ignore
    // case.
    const QString body = QStringLiteral("0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n"
                                        ":99\n"
                                        "%1:42\r"
                                        "%2:12\n")
                             .arg(kSuffix.toLower(), QStringLiteral("003D68EB55068C33ACE09247EE4C639306B"));
    EXPECT_EQ(pwnedCountInRange(body, kSuffix), 42);
    EXPECT_EQ(pwnedCountInRange(body, QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")), 0);
    // A count that is not a number reads as 0, while spaces around the parts and a missing final
    // line break do no harm.
    EXPECT_EQ(pwnedCountInRange(QStringLiteral("  %1 : many \n").arg(kSuffix), kSuffix), 0);
    EXPECT_EQ(pwnedCountInRange(QStringLiteral("%1: 7 ").arg(kSuffix), kSuffix), 7);
}

class PwnedCheckerTest : public ::testing::Test {
protected:
    std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
    test::FakePwnedRangeServer server;
    // Declared after `network` and `server` because it is built from both. The 300ms limit lets
    // the hanging server case end quickly.
    ApiPwnedPasswordChecker checker{server.baseUrl().toString(), network, 300ms};

    std::optional<qint64> check(const QString& password) { return test::waitForTask(checker.breachCount(password)); }
};

TEST_F(PwnedCheckerTest, OnlyThePrefixLeavesAndTheMatchIsMadeHere)
{
    server.ranges[kPrefix] = QStringLiteral("0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n%1:3861493\r\n").arg(kSuffix).toLatin1();
    EXPECT_EQ(check(QStringLiteral("password")), 3861493);
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.path, QStringLiteral("/v1/security/pwned-passwords/5BAA6"));
    EXPECT_TRUE(request.query.isEmpty());
    EXPECT_EQ(request.header("accept"), QByteArray("text/plain"));
    // The path is already pinned to the five-digit prefix, so the headers are the other place
    // where the password or the rest of the hash could slip out.
    for (const auto& [name, value] : request.headers) {
        EXPECT_FALSE(value.contains("1E4C9B") || value.contains("password")) << name.toStdString();
    }
}

TEST_F(PwnedCheckerTest, NotFoundIsZeroAndANegativeCountToo)
{
    // No range is set for the prefix yet. That counts as a known zero, unlike the failures below,
    // which give no value.
    EXPECT_EQ(check(QStringLiteral("password")), 0);
    server.ranges[kPrefix] = QStringLiteral("%1:-5").arg(kSuffix).toLatin1();
    EXPECT_EQ(check(QStringLiteral("password")), 0);
}

TEST_F(PwnedCheckerTest, EveryFailureIsUnknown)
{
    // An empty password is turned away before any request is made.
    EXPECT_EQ(check(QString()), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());

    server.override = test::FakeResponse{429, "slow down", "text/plain"};
    EXPECT_EQ(check(QStringLiteral("password")), std::nullopt);

    // The override has to go first, or the 429 answer would stand in for the hang.
    server.override.reset();
    server.hang = true;
    EXPECT_EQ(check(QStringLiteral("password")), std::nullopt);

    // The inner scope destroys the server and keeps its address, so the next connection goes to a
    // port where nothing listens any more.
    QString closed;
    {
        test::FakePwnedRangeServer gone;
        closed = gone.baseUrl().toString();
    }
    ApiPwnedPasswordChecker refused(closed, network);
    EXPECT_EQ(test::waitForTask(refused.breachCount(QStringLiteral("password"))), std::nullopt);
}

} // namespace
} // namespace qm
