/*
 * Checks that a channel's name is read without regard to case or surrounding spaces, and that an
 * unknown name such as "steam", or no name, falls back to direct, which doesn't count as a
 * platform store.
 */
#include "core/store_channel.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(StoreChannel, ParsesLeniently)
{
    EXPECT_EQ(StoreChannels::parse(QStringLiteral(" Apple ")), StoreChannel::apple);
    EXPECT_EQ(StoreChannels::parse(QStringLiteral("GOOGLE")), StoreChannel::google);
    EXPECT_EQ(StoreChannels::parse(QStringLiteral("steam")), StoreChannel::direct);
    EXPECT_EQ(StoreChannels::parse(QString()), StoreChannel::direct);
    EXPECT_TRUE(StoreChannels::isPlatformStore(StoreChannel::apple));
    EXPECT_FALSE(StoreChannels::isPlatformStore(StoreChannel::direct));
    EXPECT_EQ(StoreChannels::current(), StoreChannel::direct);
}

} // namespace
} // namespace qm
