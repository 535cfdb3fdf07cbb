/*
 * Checks the reading of whole numbers from doubles and from JSON fields. A fraction is cut off
 * towards zero, and a value that doesn't fit the target type reads as none instead of being
 * wrapped or clamped. The range tables run each value through both a 64-bit and an int reading,
 * since many values fit only the wider one.
 */
#include "core/contracts/json_fields.h"
#include "core/whole_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm {
namespace {

TEST(WholeNumber, RealsOutsideTheTypeReadAsNone)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A power of two is exact as a double, so the cases on either side of it are the true
    // neighbours of the limit.
    const double two63 = std::ldexp(1.0, 63);
    struct Case {
        double value;
        std::optional<qint64> asInt64;
        std::optional<int> asInt;
    };
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.9, 0, 0},
        {41.99, 41, 41},
        {-41.99, -41, -41},
        {2147483647.0, 2147483647LL, 2147483647},
        {2147483648.0, 2147483648LL, std::nullopt},
        {-2147483648.0, -2147483648LL, std::numeric_limits<int>::min()},
        {-2147483649.0, -2147483649LL, std::nullopt},
        // 2^63 itself is the first value past the range (max() rounds up to it as a double).
        {two63, std::nullopt, std::nullopt},
        {std::nextafter(two63, 0.0), static_cast<qint64>(std::nextafter(two63, 0.0)), std::nullopt},
        {-two63, std::numeric_limits<qint64>::min(), std::nullopt},
        {std::nextafter(-two63, -inf), std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt},
        {-1e300, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(truncatedWhole<qint64>(c.value), c.asInt64) << c.value;
        EXPECT_EQ(truncatedWhole<int>(c.value), c.asInt) << c.value;
    }
    // The fraction goes before the range is judged: 255.5 becomes 255 and fits, while 256.0 is one
    // past the largest quint8.
    EXPECT_EQ(truncatedWhole<quint8>(255.5), quint8(255));
    EXPECT_EQ(truncatedWhole<quint8>(256.0), std::nullopt);
    EXPECT_EQ(truncatedWhole<quint8>(-1.0), std::nullopt);
}

TEST(WholeNumber, JsonIntegersOfEveryWireForm)
{
    struct Case {
        const char* json;
        std::optional<qint64> asInt64;
        std::optional<int> asInt;
    };
    // The largest qint64 must come back exactly. Read by way of a double it would round up to 2^63
    // and be refused. A number in quotes isn't converted, and it reads as none just as null and a
    // missing field do.
    const Case cases[] = {
        {R"({"n": 7})", 7, 7},
        {R"({"n": 7.9})", 7, 7},
        {R"({"n": -3})", -3, -3},
        {R"({"n": 9223372036854775807})", std::numeric_limits<qint64>::max(), std::nullopt},
        // Above the signed range: an unsigned on the wire, never wrapped to a negative.
        {R"({"n": 9223372036854775808})", std::nullopt, std::nullopt},
        {R"({"n": 18446744073709551615})", std::nullopt, std::nullopt},
        {R"({"n": 9223372036854775808.0})", std::nullopt, std::nullopt},
        {R"({"n": 1e300})", std::nullopt, std::nullopt},
        {R"({"n": -1e300})", std::nullopt, std::nullopt},
        {R"({"n": "7"})", std::nullopt, std::nullopt},
        {R"({"n": null})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Json object = parseJson(QByteArray(c.json));
        EXPECT_EQ(json::integer64(object, "n"), c.asInt64) << c.json;
        EXPECT_EQ(json::integer(object, "n"), c.asInt) << c.json;
    }
}

} // namespace
} // namespace qm
