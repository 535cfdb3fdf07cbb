#include "runner/entry_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::runner {
namespace {

TEST(EntryArguments, TheProgramNameIsNeverAnArgument)
{
    const char* const onlyName[] = {"/usr/bin/quillmere"};
    EXPECT_TRUE(entryArguments(1, onlyName).isEmpty());
    EXPECT_TRUE(entryArguments(0, nullptr).isEmpty());

    const char* const withLink[] = {"quillmere", "quillmere://CLI/Activate?code=AB", "--flag"};
    EXPECT_EQ(entryArguments(3, withLink),
              (QStringList{QStringLiteral("quillmere://CLI/Activate?code=AB"), QStringLiteral("--flag")}));
}

TEST(EntryArguments, AnArgumentThatCannotBeDecodedKeepsItsPlaceAsAnEmptyText)
{
    const char* const argv[] = {"quillmere", "first", "\xff\xfe", "\xed\xa0\x80", nullptr, "last"};
    EXPECT_EQ(entryArguments(6, argv),
              (QStringList{QStringLiteral("first"), QString(), QString(), QString(), QStringLiteral("last")}));
}

TEST(EntryArguments, EachArgumentIsDecodedAndCutToItsLimit)
{
    const std::string longAscii(40000, 'a');
    // Four bytes, two UTF-16 units: the pair straddles the limit when it starts at its last unit.
    std::string straddling(size_t(kMaxArgumentUnits - 1), 'b');
    straddling += "\xf0\x9f\x94\x91";
    std::string fitting(size_t(kMaxArgumentUnits - 2), 'c');
    fitting += "\xf0\x9f\x94\x91";

    struct Case {
        const char* name;
        std::string argument;
        QString expected;
    };
    const std::vector<Case> cases{
        {"empty", "", QString()},
        {"non-ASCII", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", QStringLiteral("café 日本")},
        {"longer than the limit", longAscii, QString(kMaxArgumentUnits, QLatin1Char('a'))},
        {"a pair cut by the limit", straddling, QString(kMaxArgumentUnits - 1, QLatin1Char('b'))},
        {"a pair that ends at the limit", fitting,
         QString(kMaxArgumentUnits - 2, QLatin1Char('c')) + QString::fromUtf8("\xf0\x9f\x94\x91")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(argumentText(c.argument.c_str()), c.expected) << c.name;
    }
}

} // namespace
} // namespace qm::runner
