/*
 * Checks which addresses may leave the program and how a country code becomes a flag. The URL
 * tests put a fake opener in place of the platform's, then compare both the answer of the call and
 * the list of addresses that reached the fake.
 */
#include "ui/screens/account/country_flag.h"
#include "ui/kit/open_url.h"

#include "platform/url_opener.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

class OpenUrlTest : public ::testing::Test {
protected:
    // The member below is already made when this body runs, so a real object is installed. The
    // destructor takes it out again, so later tests do not use this fake.
    OpenUrlTest() { setExternalUrlOpener(opener); }
    ~OpenUrlTest() override { setExternalUrlOpener(nullptr); }

    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
};

TEST_F(OpenUrlTest, OnlyWebAddressesReachTheBrowser)
{
    struct Case {
        const char* url;
        bool handedOver;
    };
    const Case cases[] = {
        {"https://example.org/page", true},
        {"HTTP://example.org/", true},
        {"mailto:support@example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quillmere://cli/activate?code=x", false},
        {"ftp://example.org/", false},
        {"/relative/path", false},
    };
    for (const auto& c : cases) {
        // One fake serves all cases, so what an earlier case opened must not count for the next.
        opener->opened.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(test::waitForTask(openExternalUrl(url)), c.handedOver) << c.url;
        // A refusal has to do more than answer false: nothing may reach the opener.
        EXPECT_EQ(opener->opened, c.handedOver ? QList<QUrl>{url} : QList<QUrl>{}) << c.url;
    }
    // The platform's "no" is the answer.
    opener->result = false;
    EXPECT_FALSE(test::waitForTask(openExternalUrl(QUrl(QStringLiteral("https://example.org/")))));
}

TEST_F(OpenUrlTest, StoreLinksHandMailToTheMailProgram)
{
    const QUrl mail(QStringLiteral("mailto:support@example.org?subject=Quillmere"));
    EXPECT_TRUE(test::waitForTask(openStoreLink(mail)));
    EXPECT_FALSE(test::waitForTask(openStoreLink(QUrl(QStringLiteral("file:///etc/passwd")))));
    // The fake's list is not cleared between the two calls, so this also shows that the file
    // address was not passed on.
    EXPECT_EQ(opener->opened, QList<QUrl>{mail});
}

TEST(CountryFlag, TwoLettersGiveRegionalIndicators)
{
    // Each letter maps to U+1F1E6 plus its distance from A: D is 3 further, giving U+1F1E9, and E
    // is 4 further, giving U+1F1EA. Blanks around the code and its case do not matter.
    EXPECT_EQ(countryFlag(QStringLiteral(" de ")), QString::fromUcs4(U"\U0001F1E9\U0001F1EA", 2));
    EXPECT_EQ(countryFlag(QStringLiteral("AZ")), QString::fromUcs4(U"\U0001F1E6\U0001F1FF", 2));
    for (const auto& bad : {QStringLiteral("DEU"), QStringLiteral("D1"), QString(), QStringLiteral("É1"), QStringLiteral("d")}) {
        EXPECT_EQ(countryFlag(bad), std::nullopt) << bad.toStdString();
    }
    EXPECT_EQ(countryFlag(std::nullopt), std::nullopt);
}

} // namespace
} // namespace qm
