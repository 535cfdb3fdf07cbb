// Versions, release records and the check result as read from the server's JSON.

#include "core/contracts/update_records.h"
#include "update/release_check.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace qm::selfupdate;

// Pins how version texts, release records and whole check results are read, without a server, a
// fixture or shared state. The rules build on each other: SemVer decides what counts as a version,
// ReleaseInfo needs a valid one and drops other bad fields singly, and ReleaseCheck compares the
// records with the running version. The remaining tests cover the stored text of a snooze, the
// choice of install mode and the labels of the compiled build. Most are tables, so a new rule
// usually means a new row.
TEST(SemVerTest, ParsesOnlyThreeShortNumbersWithAnOptionalSuffix)
{
    struct Case {
        const char* text;
        std::optional<SemVer> expected;
    };
    // Spaces around the text are trimmed, but a space inside is refused, so "1.3.0 beta" fails
    // while "1.4.0-beta.1" gives 1.4.0. A number may have six digits: 999999 passes and 1000000
    // does not. The last entry starts with an Arabic-Indic digit one, which must not count as a
    // digit.
    const Case cases[] = {
        {"1.4.0", SemVer{1, 4, 0}},        {"  1.4.0 ", SemVer{1, 4, 0}},      {"1.4.0-beta.1", SemVer{1, 4, 0}},
        {"1.4.0+build.7", SemVer{1, 4, 0}}, {"999999.0.1", SemVer{999999, 0, 1}}, {"1.3", std::nullopt},
        {"1.3.0.1", std::nullopt},          {"1000000.0.0", std::nullopt},        {"v1.3.0", std::nullopt},
        {"1.3.0 beta", std::nullopt},       {"", std::nullopt},                   {"\u0661.2.3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SemVer::tryParse(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(SemVer::tryParse(std::nullopt), std::nullopt);
}

TEST(SemVerTest, OrderingIgnoresTheSuffix)
{
    EXPECT_TRUE(SemVer::isOlder(QStringLiteral("1.3.0"), QStringLiteral("1.4.0")));
    // The parts are compared as numbers: 3 is less than 10, so 1.3.9 is older than 1.10.0,
    // although comparing the texts would say the opposite.
    EXPECT_TRUE(SemVer::isOlder(QStringLiteral("1.3.9"), QStringLiteral("1.10.0")));
    // The suffix is ignored, so 1.3.0 and 1.3.0-rc.1 are equal and neither is older, whichever way
    // round they are given.
    EXPECT_FALSE(SemVer::isOlder(QStringLiteral("1.3.0"), QStringLiteral("1.3.0-rc.1")));
    EXPECT_FALSE(SemVer::isOlder(QStringLiteral("1.3.0-rc.1"), QStringLiteral("1.3.0")));
    // A side that cannot be parsed, or is absent, makes the answer false. An unreadable version
    // therefore never makes the running build look outdated.
    EXPECT_FALSE(SemVer::isOlder(QStringLiteral("1.3"), QStringLiteral("1.4.0")));
    EXPECT_FALSE(SemVer::isOlder(QStringLiteral("1.3.0"), std::nullopt));
}

TEST(ReleaseInfoTest, MalformedFieldsAreDroppedOneByOne)
{
    // Here the http address and the size of zero are dropped, while the rest of the record
    // survives.
    const Json json = parseJson(R"({"version":" 1.4.0 ","build":12,"url":"http://example.com/a.tgz",
        "build_token":"b12ab","sha256":"ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789",
        "size":0,"ed_signature":"sig","channel":"stable","published_at":"2026-01-01"})");
    const auto release = ReleaseInfo::fromJson(json);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, QStringLiteral(" 1.4.0 "));
    EXPECT_EQ(release->build, 12);
    EXPECT_EQ(release->url, std::nullopt);
    EXPECT_EQ(release->buildToken, QStringLiteral("b12ab"));
    // The hash is stored in lower case, the form QByteArray::toHex() gives, so the two can be
    // compared as text.
    EXPECT_EQ(release->sha256, QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"));
    EXPECT_EQ(release->size, std::nullopt);
    EXPECT_EQ(release->edSignature, QStringLiteral("sig"));
    // The version keeps the spaces it was sent with, although they are trimmed for parsing. That
    // is why the label has two spaces before the dot: one from the version and one from the
    // separator.
    EXPECT_EQ(release->label(), QStringLiteral(" 1.4.0  \u00b7 b12ab"));

    const struct {
        const char* url;
        bool kept;
    } urls[] = {{"https://dl.example.com/q.tgz", true}, {"https:///q.tgz", false}, {"ftp://x/y", false}, {"not a url", false}};
    for (const auto& u : urls) {
        Json one = Json::object();
        one["version"] = "1.4.0";
        one["url"] = u.url;
        EXPECT_EQ(ReleaseInfo::fromJson(one)->url.has_value(), u.kept) << u.url;
    }
    // The version is the one field that decides about the whole record: two numbers, a JSON number
    // or an array in place of the object give no release. A build sent as text costs only the
    // build.
    EXPECT_FALSE(ReleaseInfo::fromJson(parseJson(R"({"version":"1.4"})")));
    EXPECT_FALSE(ReleaseInfo::fromJson(parseJson(R"({"version":140})")));
    EXPECT_FALSE(ReleaseInfo::fromJson(parseJson(R"(["1.4.0"])")));
    EXPECT_FALSE(ReleaseInfo::fromJson(parseJson(R"({"version":"1.4.0","build":"12"})"))->build);
}

TEST(ReleaseInfoTest, LegacyNotesWinInAllNotes)
{
    // The keys "fr" and "FR" fall together once case is ignored, "de" is blank and is dropped, and
    // "pt-BR" is found as "pt" with its text trimmed. Four entries thus become two.
    const auto release = ReleaseInfo::fromJson(parseJson(R"({"version":"1.4.0","notes":{"fr":"a","FR":"b","de":"  ","pt-BR":" p "}})"));
    ASSERT_TRUE(release);
    ASSERT_EQ(release->notes.size(), 2u);
    EXPECT_EQ(release->notes[0], std::make_pair(QStringLiteral("fr"), QStringLiteral("b")));
    EXPECT_EQ(release->legacyFr, QStringLiteral("a"));
    // The "fr" entry in the list holds "b", but legacyFr holds "a" and takes its place when the
    // notes are merged.
    EXPECT_EQ(release->allNotes().value(QStringLiteral("fr")), QStringLiteral("a"));
    EXPECT_EQ(release->notesFor(QStringLiteral("pt")), QStringLiteral("p"));
    EXPECT_TRUE(release->hasNotes());
    // Notes that are not an object count as no notes; the release is still read.
    EXPECT_FALSE(ReleaseInfo::fromJson(parseJson(R"({"version":"1.4.0","notes":"x"})"))->hasNotes());
}

TEST(ReleaseCheckJsonTest, TheServerCanSuppressButNeverCreate)
{
    struct Case {
        const char* json;
        bool available;
        bool required;
    };
    // The running version is 1.3.0 in each row. The server's flags can only turn a result off:
    // false hides the newer 1.4.0, but true does not make an equal 1.3.0 an update. A flag that is
    // not a boolean, such as "no", is ignored. Required works the same way: the minimum must be
    // above 1.3.0, so 1.3.1 counts, while 1.3.0, the number 131 or a missing minimum does not.
    const Case cases[] = {
        {R"({"latest":{"version":"1.4.0"}})", true, false},
        {R"({"latest":{"version":"1.4.0"},"update_available":false})", false, false},
        {R"({"latest":{"version":"1.4.0"},"update_available":"no"})", true, false},
        {R"({"latest":{"version":"1.3.0"},"update_available":true})", false, false},
        {R"({"latest":{"version":"1.3.0-rc.1"}})", false, false},
        {R"({"latest":{"version":"1.4"},"update_available":true})", false, false},
        {R"({"minimum_supported":"1.3.1"})", false, true},
        {R"({"minimum_supported":"1.3.1","required":false})", false, false},
        {R"({"minimum_supported":"1.3.0","required":true})", false, false},
        {R"({"minimum_supported":131,"required":true})", false, false},
        {R"({"required":true})", false, false},
    };
    for (const auto& c : cases) {
        const ReleaseCheck check = ReleaseCheck::fromJson(parseJson(c.json), QStringLiteral("1.3.0"));
        EXPECT_EQ(check.updateAvailable, c.available) << c.json;
        EXPECT_EQ(check.required, c.required) << c.json;
    }
}

TEST(UpdateSnoozeTest, RoundTripsAndRefusesMalformedText)
{
    // The odd 123 milliseconds show that the text keeps them; without them the decoded snooze
    // would not equal the original.
    const UpdateSnooze snooze{QStringLiteral("1.4.0"), QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC)};
    const QString text = snooze.encode();
    EXPECT_EQ(text, QStringLiteral(R"({"version":"1.4.0","until":"2027-01-15T08:00:00.123Z"})"));
    EXPECT_EQ(UpdateSnooze::decode(text), snooze);
    // Text that cannot be read gives no snooze instead of an exception. This covers input that is
    // not JSON, another JSON type, a version that is not text, and a time that is unreadable or
    // absent.
    for (const char* bad : {"", "nope", "[]", R"({"version":1,"until":"2027-01-15T08:00:00Z"})",
                            R"({"version":"1.4.0","until":"tomorrow"})", R"({"version":"1.4.0"})"}) {
        EXPECT_EQ(UpdateSnooze::decode(QString::fromUtf8(bad)), std::nullopt) << bad;
    }
    // The end is exclusive: one millisecond before it the release is covered, at the end it is
    // not. Another version is not covered even while the time is still running.
    EXPECT_TRUE(snooze.covers(QStringLiteral("1.4.0"), snooze.until.addMSecs(-1)));
    EXPECT_FALSE(snooze.covers(QStringLiteral("1.4.0"), snooze.until));
    EXPECT_FALSE(snooze.covers(QStringLiteral("1.4.1"), snooze.until.addSecs(-60)));
}

TEST(InstallModeTest, FollowsChannelPlatformAndKey)
{
    // A key counts only if it decodes to 32 bytes, the length of an Ed25519 public key; the
    // 31-byte one tests the limit.
    const QString key = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    const QString shortKey = QString::fromLatin1(QByteArray(31, '\x07').toBase64());
    struct Case {
        StoreChannel channel;
        const char* platform;
        bool platformUpdater;
        QString key;
        UpdateInstallMode expected;
    };
    // Linux and Windows need the direct channel and a usable key. On macOS the key plays no part:
    // with a platform updater an empty key still gives sparkle, and without one a good key gives
    // none. A store channel or an unknown platform also gives none.
    const Case cases[] = {
        {StoreChannel::direct, "linux", false, key, UpdateInstallMode::linuxArchive},
        {StoreChannel::direct, "windows", false, key, UpdateInstallMode::windowsInstaller},
        {StoreChannel::direct, "linux", false, shortKey, UpdateInstallMode::none},
        {StoreChannel::direct, "linux", false, QStringLiteral("  "), UpdateInstallMode::none},
        {StoreChannel::direct, "windows", false, QStringLiteral("**not base64**"), UpdateInstallMode::none},
        {StoreChannel::google, "linux", false, key, UpdateInstallMode::none},
        {StoreChannel::direct, "macos", true, {}, UpdateInstallMode::sparkle},
        {StoreChannel::direct, "macos", false, key, UpdateInstallMode::none},
        {StoreChannel::direct, "haiku", false, key, UpdateInstallMode::none},
    };
    for (const auto& c : cases) {
        AppBuildInfo build{QStringLiteral("1.3.0"), QString::fromLatin1(c.platform), c.channel, {}, QStringLiteral("stable")};
        EXPECT_EQ(updateInstallModeFor(build, c.platformUpdater, c.key), c.expected) << c.platform;
    }
}

TEST(BuildInfoTest, TheRunningBuildIsALinuxDirectBuild)
{
    // These are the values compiled into the build, so the literals here have to follow when the
    // version or the token changes.
    const AppBuildInfo& build = AppBuildInfo::compiled();
    EXPECT_EQ(build.version, QStringLiteral("1.3.0"));
    EXPECT_EQ(build.platform, QStringLiteral("linux"));
    EXPECT_EQ(build.display(), QStringLiteral("1.3.0 \u00b7 xugox"));
    // A token of only spaces counts as absent, so the label is the version without a separator.
    EXPECT_EQ(buildLabel(QStringLiteral("1.3.0"), QStringLiteral("   ")), QStringLiteral("1.3.0"));
    EXPECT_TRUE(whatsNewDue(QStringLiteral("1.2.9"), QStringLiteral("1.3.0")));
    // With no version seen before, or after a downgrade, nothing is due; only a last seen version
    // older than the running one counts. The controller's start-up relies on the same three cases.
    EXPECT_FALSE(whatsNewDue(std::nullopt, QStringLiteral("1.3.0")));
    EXPECT_FALSE(whatsNewDue(QStringLiteral("1.4.0"), QStringLiteral("1.3.0")));
}

} // namespace
} // namespace qm::test
