#include "core/shell_quote.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ShellPath, ExpandsOnlyTheHomeFolder)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"~", "\"$HOME\""},
        {"~/src/my app", "\"$HOME\"/'src/my app'"},
        {"~/", "\"$HOME\"/''"},
        {"/srv/o'neil", "'/srv/o'\\''neil'"},
        {"~other/x", "'~other/x'"},
        {"$(reboot)", "'$(reboot)'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shellPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
    }
}

} // namespace
} // namespace qm
