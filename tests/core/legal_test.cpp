/*
 * Registers the brand mark licences twice and checks that the registry still holds one entry for
 * each.
 */
#include "core/legal.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Legal, BrandMarkLicencesAreRegisteredOnce)
{
    registerBrandMarkLicenses();
    registerBrandMarkLicenses();
    const auto entries = LicenseRegistry::entries();
    // Must stop the test on a wrong count, since the entries are indexed below.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral("CC0 1.0 Universal")));
    EXPECT_TRUE(entries[0].packages.front().contains(QStringLiteral("GitHub")));
    EXPECT_TRUE(entries[1].text.startsWith(QStringLiteral("MIT License")));
    EXPECT_TRUE(entries[1].packages.front().contains(QStringLiteral("Codex")));
}

} // namespace
} // namespace qm
