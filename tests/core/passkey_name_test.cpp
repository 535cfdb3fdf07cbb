#include "core/passkey_name.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PasskeyName, TrimmedDefaultedAndCut)
{
    EXPECT_EQ(defaultPasskeyName(QStringLiteral("   ")), QStringLiteral("Quillmere"));
    EXPECT_EQ(defaultPasskeyName(QStringLiteral("  Work laptop ")), QStringLiteral("Work laptop"));
    EXPECT_EQ(defaultPasskeyName(QString(70, QLatin1Char('k'))), QString(64, QLatin1Char('k')));
    EXPECT_EQ(defaultPasskeyName(QString(64, QLatin1Char('k'))).size(), 64);
}

} // namespace
} // namespace qm
