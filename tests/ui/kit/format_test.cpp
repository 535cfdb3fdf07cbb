#include "ui/kit/format.h"

#include "l10n/app_locales.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const AppLocalizations> english()
{
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}

UtcTime localTime(int y, int mo, int d, int h, int mi, int s)
{
    return fromMillisSinceEpoch(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch());
}

// Sets the ambient language for one test and restores the test program's start state after it
// (English, set before any view exists as the program sets its language).
class AmbientLocale : public ::testing::Test {
protected:
    void TearDown() override
    {
        l10n::detail::resetAmbientForTesting();
        setAmbientLocale(AppLocale(QStringLiteral("en")));
    }
    void use(const char* code) { setAmbientLocale(AppLocale(QString::fromLatin1(code))); }
};

TEST(Format, RelativeTimeBoundaries)
{
    const auto l = english();
    const UtcTime now = nowUtc();
    const std::pair<std::optional<UtcTime>, QString> cases[] = {
        {std::nullopt, l->never()},
        {now - 30s, l->now()},
        {now + 2h, l->now()},
        {now - 60s, l->minutesAgo(1)},
        {now - 59min - 59s, l->minutesAgo(59)},
        {now - 1h, l->hoursAgo(1)},
        {now - 23h - 59min, l->hoursAgo(23)},
        {now - 24h, l->daysAgo(1)},
        {now - 24h * 9 - 5h, l->daysAgo(9)},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(relativeTime(*l, time, now), text) << text.toStdString();
    }
}

TEST_F(AmbientLocale, HumanSizeStepsBy1024AndPicksTheUnitBeforeRounding)
{
    use("en");
    const std::pair<qint64, const char*> cases[] = {
        {-5, "-5 B"},
        {1023, "1023 B"},
        {1536, "1.5 KB"},
        {10240, "10 KB"},
        {1048575, "1024 KB"},
        {3 * 1024 * 1024 + 512 * 1024, "3.5 MB"},
        {5LL * 1024 * 1024 * 1024, "5.00 GB"},
        {12LL * 1024 * 1024 * 1024, "12.0 GB"},
        {3000LL * 1024 * 1024 * 1024, "3000.0 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(humanSize(bytes), QString::fromUtf8(text)) << bytes;
    }
}

TEST_F(AmbientLocale, DecimalsAreNeverGroupedAndFollowTheLocale)
{
    EXPECT_EQ(formatDecimal(1234.5, 1, QStringLiteral("en")), QStringLiteral("1234.5"));
    EXPECT_EQ(formatDecimal(12345.6, 1, QStringLiteral("de")), QStringLiteral("12345,6"));
    EXPECT_EQ(formatDecimal(2.0, 2, QStringLiteral("fr")), QStringLiteral("2,00"));
    EXPECT_EQ(decimalSeparatorFor(QStringLiteral("fr")), QStringLiteral(","));
    EXPECT_EQ(decimalSeparatorFor(QStringLiteral("en")), QStringLiteral("."));
    use("de");
    EXPECT_EQ(formatDecimal(0.25, 1), QStringLiteral("0,3"));
}

TEST_F(AmbientLocale, DatesFallBackToFixedFormsWithoutALocale)
{
    l10n::detail::resetAmbientForTesting();
    ASSERT_TRUE(defaultFormattingLocale().isEmpty());
    const UtcTime t = localTime(2024, 3, 5, 7, 4, 9);
    EXPECT_EQ(shortDate(t), QStringLiteral("05/03/2024"));
    EXPECT_EQ(shortDateTime(t), QStringLiteral("05/03 07:04"));
    EXPECT_EQ(shortDayMonth(t), QStringLiteral("05/03"));
    EXPECT_EQ(hourMinuteOf(t), QStringLiteral("07:04"));
    EXPECT_EQ(timeOfDay(t), QStringLiteral("07:04:09"));
    use("de");
    EXPECT_EQ(shortDate(t), QStringLiteral("5.3.2024"));
    EXPECT_EQ(timeOfDay(t), QStringLiteral("07:04:09"));
}

TEST(Format, Initials)
{
    const std::pair<const char*, const char*> cases[] = {
        {"web-01", "w0"}, {"db", "db"}, {"x", "x"}, {"-_. ", "?"}, {"", "?"}, {"Prod Server", "ps"}, {"a\tb", "a\t"},
    };
    for (const auto& [name, out] : cases) {
        EXPECT_EQ(initials(QString::fromUtf8(name)), QString::fromUtf8(out)) << name;
    }
}

TEST(Format, EndpointOf)
{
    HostItem host;
    host.address = QStringLiteral("10.0.0.5");
    EXPECT_EQ(endpointOf(host), QStringLiteral("10.0.0.5"));
    host.username = QStringLiteral("root");
    EXPECT_EQ(endpointOf(host), QStringLiteral("root@10.0.0.5"));
    host.port = 2222;
    IdentityItem identity;
    identity.username = QStringLiteral("ops");
    EXPECT_EQ(endpointOf(host, &identity), QStringLiteral("ops@10.0.0.5:2222"));
}

TEST(Format, ParseDirectEndpoint)
{
    using E = DirectEndpoint;
    const std::pair<const char*, std::optional<E>> cases[] = {
        {"  ops@web.example.com  ", E{QStringLiteral("web.example.com"), 22, QStringLiteral("ops")}},
        {"ops@10.0.0.1:2222", E{QStringLiteral("10.0.0.1"), 2222, QStringLiteral("ops")}},
        {"ops@[fe80::1]:2222", E{QStringLiteral("[fe80::1]"), 2222, QStringLiteral("ops")}},
        {"ops@[::1]", E{QStringLiteral("[::1]"), 22, QStringLiteral("ops")}},
        {"ops@fe80::1", E{QStringLiteral("fe80::1"), 22, QStringLiteral("ops")}},
        {"ops@host:123456", E{QStringLiteral("host:123456"), 22, QStringLiteral("ops")}},
        {"ops@host:65535", E{QStringLiteral("host"), 65535, QStringLiteral("ops")}},
        {"ops@host:0", std::nullopt},
        {"ops@host:70000", std::nullopt},
        {"host.example.com", std::nullopt},
        {"ops@", std::nullopt},
        {"o ps@host", std::nullopt},
        {"ops@host;rm", std::nullopt},
    };
    for (const auto& [text, endpoint] : cases) {
        EXPECT_EQ(parseDirectEndpoint(QString::fromUtf8(text)), endpoint) << text;
    }
}

TEST(Format, FuzzyScore)
{
    const std::tuple<const char*, const char*, std::optional<int>> cases[] = {
        {"", "anything", 0},
        {"db", "db-prod", 995},
        {"DB", "db-prod", 995},
        {"prod", "db-prod", 1000 + 4 - 7 - 6},
        {"dp", "db-prod", 5},
        {"dbr", "db-prod", 3 + 8 + 3 - 1},
        {"dd", "db-prod", 3 + 3 - 1},
        {"ppd", "db-prod", std::nullopt},
        {"xyz", "db-prod", std::nullopt},
    };
    for (const auto& [query, text, score] : cases) {
        EXPECT_EQ(fuzzyScore(QString::fromUtf8(query), QString::fromUtf8(text)), score) << query << " in " << text;
    }
}

TEST(Format, Labels)
{
    const auto l = english();
    EXPECT_EQ(logEventLabel(*l, QStringLiteral("connected")), l->logConnected());
    EXPECT_EQ(logEventLabel(*l, QStringLiteral("mcp_command")), l->logMcpCommand());
    EXPECT_EQ(logEventLabel(*l, QStringLiteral("forward_failed")), QStringLiteral("forward_failed"));
    EXPECT_EQ(themeLabel(*l, QStringLiteral("orchidee")), QStringLiteral("Orchidée"));
    EXPECT_EQ(themeLabel(*l, QStringLiteral("aurore")), l->themeAurore());
    EXPECT_EQ(themeLabel(*l, QStringLiteral("system")), l->settingsThemeSystem());
    EXPECT_EQ(themeLabel(*l, QStringLiteral("nope")), l->settingsThemeSystem());
    EXPECT_EQ(forwardKindLabel(*l, PortForwardKind::dynamic), l->kindDynamic());
    EXPECT_EQ(activePersistenceLabel(*l, ActivePersistence::tmux), QStringLiteral("tmux"));
    EXPECT_EQ(activePersistenceLabel(*l, ActivePersistence::none), l->sessionPersistenceNone());
}

} // namespace
} // namespace qm
