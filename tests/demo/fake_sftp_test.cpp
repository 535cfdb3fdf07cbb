// The demo's in-memory files.
#include "demo/fake_sftp.h"
#include "files/memory_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The demo's files: one tree per session, the same on every call, its home named after the
// endpoint's user, with the link the demo shows.
TEST(FakeSftp, EveryDemoSessionHasItsOwnTree)
{
    FakeSftpBrowsers demo;
    auto first = std::make_shared<test::FakeTerminalSession>(QStringLiteral("s1"));
    first->endpointText = QStringLiteral("deploy@demo-web-01:22");
    auto second = std::make_shared<test::FakeTerminalSession>(QStringLiteral("s2"));
    second->endpointText = QStringLiteral("plain");
    const std::shared_ptr<MemorySftpBrowser> tree = demo.fakeSftpServer(first);
    EXPECT_EQ(demo.fakeSftpServer(first), tree);
    EXPECT_NE(demo.fakeSftpServer(second), tree);
    tree->setLatency(0ms);
    EXPECT_EQ(test::waitForTask(tree->home()), QStringLiteral("/home/deploy"));
    const std::optional<SftpEntry> current = test::waitForTask(tree->stat(QStringLiteral("/home/deploy/apps/shop/current")));
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->isDirectory);
    EXPECT_EQ(test::waitForTask(tree->stat(QStringLiteral("/home/deploy/.ssh")))->mode, std::optional<quint32>(0700));
    EXPECT_EQ(test::waitForTask(tree->stat(QStringLiteral("/etc/hostname")))->uid, std::optional<quint32>(0));

    std::unique_ptr<PaneSftpBrowser> pane = demo.paneFor(first);
    test::waitForTask(pane->download(QStringLiteral("/home/deploy/.bashrc")));
    EXPECT_FALSE(pane->transfers().value().back().error.has_value());
    pane->dispose();
    pane.reset();
    EXPECT_FALSE(tree->isClosed()) << "the tree stays with its session";
    EXPECT_EQ(test::waitForTask(demo.fakeSftpServer(second)->home()), QStringLiteral("/home/plain"));
}

} // namespace
} // namespace qm
