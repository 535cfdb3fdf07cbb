#include "core/tailscale.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Tailscale, RecognisesTheTailnetRanges)
{
    const std::pair<const char*, bool> cases[] = {
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {" 100.100.1.2 ", true},
        {"100.128.0.1", false},
        {"100.63.255.255", false},
        {"10.64.0.1", false},
        {"100.64.0", false},
        {"FD7A:115C:A1E0::1", true},
        {"[fd7a:115c:a1e0:ab12::3]", true},
        {"fd7a:115c:a1e1::1", false},
        {"build.example.ts.net", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(isTailscaleAddress(QString::fromLatin1(address)), expected) << address;
    }
}

} // namespace
} // namespace qm
