/*
 * Writes text to the system clipboard and reads it back, waiting for each task before starting the
 * next.
 */
#include "ui/kit/platform/system_clipboard.h"

#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(SystemClipboard, TextWrittenIsReadBack)
{
    SystemClipboard clipboard;
    test::waitForTask(clipboard.writeText(QStringLiteral("ssh deploy@10.0.0.5")));
    EXPECT_EQ(test::waitForTask(clipboard.readText()), QStringLiteral("ssh deploy@10.0.0.5"));
    // Writing an empty text must still push out the earlier one.
    test::waitForTask(clipboard.writeText(QString()));
    EXPECT_NE(test::waitForTask(clipboard.readText()), QStringLiteral("ssh deploy@10.0.0.5"));
}

} // namespace
} // namespace qm
