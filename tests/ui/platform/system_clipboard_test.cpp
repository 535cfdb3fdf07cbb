/*
 * Round-trips text through the system clipboard, then overwrites it with a null string and checks
 * only that the earlier text is gone, not what replaces it.
 */
#include "platform/clipboard.h"

#include "platform/run_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SystemClipboard, TextWrittenIsReadBack)
{
    SystemClipboard clipboard;
    test::runTask(clipboard.writeText(QStringLiteral("ssh deploy@10.0.0.5")));
    EXPECT_EQ(test::runTask(clipboard.readText()), QStringLiteral("ssh deploy@10.0.0.5"));
    test::runTask(clipboard.writeText(QString()));
    EXPECT_NE(test::runTask(clipboard.readText()), QStringLiteral("ssh deploy@10.0.0.5"));
}

} // namespace
} // namespace qm
