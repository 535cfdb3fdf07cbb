/*
 * Exercises five small building blocks independently of one another: coded exceptions, observable
 * values, UTC time text, secret bytes and JSON. Much of it concerns what must not happen, such as
 * a message leaking into what(), a listener running after its subscription ended, or a time
 * silently wrapping around. The time tests change the TZ variable of the process, so they set the
 * zone they need and the Berlin test puts UTC back. The JSON tests cover both ways to parse:
 * tryParseJson reports bad input as an empty optional, parseJson throws.
 */
#include "core/coded_exception.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/secret_bytes.h"
#include "core/utc_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace qm {
namespace {

// Defines an exception class for this test; its name is what the text form must show.
QM_CODED_EXCEPTION(SampleException);

TEST(CodedException, TextFormShowsClassAndCodeOnly)
{
    // The arguments are code, then message. Only the code may reach what(), which tends to end up
    // in logs; the message has to be asked for.
    const SampleException e(QStringLiteral("wrong_key"), QStringLiteral("secret detail"));
    EXPECT_STREQ(e.what(), "SampleException(wrong_key)");
    EXPECT_EQ(e.code(), QStringLiteral("wrong_key"));
    EXPECT_EQ(e.message(), QStringLiteral("secret detail"));
    const CodedException base(QStringLiteral("x"));
    EXPECT_STREQ(base.what(), "CodedException(x)");
}

TEST(Observable, NotifiesOnChangeAndStopsAfterSubscriptionEnds)
{
    Observable<int> value(1);
    std::vector<int> seen;
    {
        // Subscribing does not deliver the current value, which is why 1 is missing from the list
        // expected below. The subscription ends with this block.
        auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
        value.set(2);
        value.set(2); // unchanged: no call
        value.set(3);
        EXPECT_EQ(value.listenerCount(), 1u);
    }
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(value.listenerCount(), 0u);
}

TEST(Observable, ListenerMayUnsubscribeItselfAndSubscriptionMayOutliveValue)
{
    Subscription outlived;
    {
        Observable<int> value(0);
        Subscription self;
        int calls = 0;
        // The listener captures self by reference because the subscription is assigned only after
        // subscribe returns. Cancelling from inside the call removes the listener while the value
        // is still notifying, and the second listener is there at that moment too.
        self = value.subscribe([&](const int&) {
            ++calls;
            self.cancel();
        });
        outlived = value.subscribe([](const int&) {});
        value.set(1);
        value.set(2);
        EXPECT_EQ(calls, 1);
    }
    outlived.cancel(); // the value is gone; must not crash
}

struct TimeCase {
    const char* input;
    const char* expected; // formatted UTC, or nullptr when the input must be refused
};

TEST(UtcTime, ParsesIsoFormsAndWritesCanonicalText)
{
    qputenv("TZ", "UTC");
    // Fractions beyond microseconds are cut, not rounded: .1234567 becomes .123456. Output has
    // three fraction digits, or six when the microseconds need them, so .1 gives .100 and .1234
    // gives .123400. An offset is subtracted: 10:15 at +02:00 is 08:15 UTC. That is also why 00:30
    // at +01:00 on the first day of year 0 is refused, since it falls in the year before.
    const TimeCase cases[] = {
        {"2026-03-01T08:15:00.000Z", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T08:15:00.123456Z", "2026-03-01T08:15:00.123456Z"},
        {"2026-03-01T08:15:00.123400Z", "2026-03-01T08:15:00.123400Z"},
        {"2026-03-01T08:15:00.1Z", "2026-03-01T08:15:00.100Z"},
        {"2026-03-01T08:15:00.1234567Z", "2026-03-01T08:15:00.123456Z"},
        {"2026-03-01 08:15:00Z", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T10:15:00+02:00", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T03:15:00-0500", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01T08:15Z", "2026-03-01T08:15:00.000Z"},
        {"2026-03-01", "2026-03-01T00:00:00.000Z"},
        {"20260301T081500Z", "2026-03-01T08:15:00.000Z"},
        {"2026-02-30T00:00:00Z", nullptr},
        {"2026-03-01T25:00:00Z", nullptr},
        {"not a time", nullptr},
        {"", nullptr},
        {"2026-03-01T08:15:00.Z", nullptr},
        {"2026-03-01T08:15:00Zjunk", nullptr},
        {"+999999-01-01T00:00:00Z", nullptr},
        // Year 0 (1 BC) is written as 0000 and must read back.
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
        {"0000-02-29T12:30:00Z", "0000-02-29T12:30:00.000Z"},
        {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999Z"},
        // An offset must not carry the time out of the years that can be written.
        {"0000-01-01T00:30:00+01:00", nullptr},
        {"9999-12-31T23:30:00-01:00", nullptr},
        // Digits of other scripts are no ISO-8601 digits.
        {"2026-03-01T08:15:00.\u0663Z", nullptr},
        {"2026-03-01T08:15:00.\uFF11\uFF11Z", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto parsed = parseIsoTime(QString::fromUtf8(c.input));
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // Stops the test here on a failed parse, because the next line dereferences the
            // result.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(formatIsoUtc(*parsed), QString::fromLatin1(c.expected));
        }
    }
}

TEST(UtcTime, LocalTimeWithoutOffsetIsConverted)
{
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps the zone it has read, so tzset makes it take up the changed variable.
    tzset();
    const auto parsed = parseIsoTime(u"2026-07-01T12:00:00");
    ASSERT_TRUE(parsed.has_value());
    // Berlin is on summer time in July, two hours ahead of UTC, so 12:00 becomes 10:00.
    EXPECT_EQ(formatIsoUtc(*parsed), QStringLiteral("2026-07-01T10:00:00.000Z"));
    qputenv("TZ", "UTC");
    tzset();
}

TEST(UtcTime, EpochFormats)
{
    EXPECT_EQ(formatIsoUtc(epochUtc()), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(toMillisSinceEpoch(fromMillisSinceEpoch(1234567)), 1234567);
    // Times carry microseconds, so scaling up the largest millisecond count would overflow; the
    // result must stay positive instead of wrapping to a negative time.
    EXPECT_GT(toMillisSinceEpoch(fromMillisSinceEpoch(std::numeric_limits<qint64>::max())), 0) << "saturates";
}

TEST(SecretBytes, PrintsRedactedAndComparesByContent)
{
    const auto a = SecretBytes::fromUtf8(QStringLiteral("hunter2"));
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "redacted");
    EXPECT_EQ(a.toString(), QStringLiteral("redacted"));
    EXPECT_TRUE(a.equals(SecretBytes::fromUtf8(QStringLiteral("hunter2"))));
    EXPECT_FALSE(a.equals(SecretBytes::fromUtf8(QStringLiteral("hunter3"))));
    // Copies a first, so the move below empties the copy and leaves a alone. An emptied source
    // means that no second holder of the bytes remains after a move.
    SecretBytes moved = SecretBytes(a);
    SecretBytes target = std::move(moved);
    EXPECT_TRUE(moved.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.toByteArray(), QByteArray("hunter2"));
    target.clear();
    EXPECT_TRUE(target.empty());
}

TEST(Json, KeepsInsertionOrderAndConvertsQtText)
{
    Json j;
    j["type"] = QStringLiteral("host");
    j["data"] = Json::object();
    j["updated_at"] = QStringLiteral("ä");
    // Sorted keys would put data first; the expected text keeps the order of assignment and writes
    // ä as its two UTF-8 bytes.
    EXPECT_EQ(dumpJson(j), QByteArray("{\"type\":\"host\",\"data\":{},\"updated_at\":\"\xC3\xA4\"}"));
    EXPECT_EQ(j["type"].get<QString>(), QStringLiteral("host"));
    EXPECT_FALSE(tryParseJson("{bad").has_value());
    EXPECT_EQ(tryParseJson("[1,2]")->size(), 2u);
}

TEST(Json, RefusesInputNestedTooDeeply)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_FALSE(tryParseJson(deep).has_value());
    EXPECT_THROW(parseJson(deep), Json::exception);
    const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
    EXPECT_TRUE(tryParseJson(fine).has_value());
    // Builds 256 nested objects around the number 1, the deepest input still accepted. One more
    // array around it makes 257 levels and is refused, so objects and arrays count towards the
    // same limit.
    const QByteArray limit = QByteArray(256, '{').replace("{", "{\"a\":") + "1" + QByteArray(256, '}');
    EXPECT_TRUE(tryParseJson(limit).has_value());
    EXPECT_FALSE(tryParseJson("[" + limit + "]").has_value());
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    const QByteArray text = "[\"\\\"" + QByteArray(1000, '[') + "\"]";
    ASSERT_TRUE(tryParseJson(text).has_value());
    // The escaped quote becomes one character, followed by 1000 brackets: 1001.
    EXPECT_EQ(parseJson(text)[0].get<std::string>().size(), 1001u);
}

TEST(Json, ManySmallValuesParseInOnePass)
{
    // 1.2 MB of empty objects: the depth check once made this take half a minute.
    QByteArray many = "[{}";
    // Starts at 1 because the first object is already in the text, which gives 400000 in total.
    for (int i = 1; i < 400000; ++i) {
        many += ",{}";
    }
    many += ']';
    const auto parsed = tryParseJson(many);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->size(), 400000u);
    EXPECT_EQ(parseJson(many).size(), 400000u);
}

} // namespace
} // namespace qm
