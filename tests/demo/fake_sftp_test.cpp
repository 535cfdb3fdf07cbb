// The demo's in-memory files: one seeded tree per session, kept while the session lives.
#include "demo/demo_file_tree.h"
#include "demo/fake_sftp.h"
#include "files/memory_sftp_browser.h"
#include "support/fake_terminal_session.h"
#include "support/wait_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<test::FakeTerminalSession> sessionOf(const char* id, const char* endpoint)
{
    auto session = std::make_shared<test::FakeTerminalSession>(QString::fromLatin1(id));
    session->endpointText = QString::fromLatin1(endpoint);
    return session;
}

UtcTime at(const char* text)
{
    return *parseIsoTime(QString::fromLatin1(text));
}

TEST(FakeSftp, EveryDemoSessionHasItsOwnTreeForItsLife)
{
    FakeSftpBrowsers demo;
    auto first = sessionOf("s1", "deploy@192.0.2.10:22");
    auto second = sessionOf("s2", "root@192.0.2.10:22");
    const std::shared_ptr<MemorySftpBrowser> tree = demo.fakeSftpServer(first);
    EXPECT_EQ(demo.fakeSftpServer(first), tree);
    EXPECT_NE(demo.fakeSftpServer(second), tree);
    EXPECT_EQ(test::waitForTask(tree->home()), QStringLiteral("/home/deploy"));
    EXPECT_EQ(test::waitForTask(demo.fakeSftpServer(second)->home()), QStringLiteral("/home/root")) << "never /root";

    // What the files pane uploads is there when the pane is opened again, and only for its session.
    std::unique_ptr<PaneSftpBrowser> pane = demo.paneFor(first);
    test::waitForTask(pane->uploadBytes(QStringLiteral("/home/deploy/logs"), QStringLiteral("new.log"), "hello"));
    pane->dispose();
    pane.reset();
    EXPECT_FALSE(tree->isClosed()) << "the tree stays with its session";
    pane = demo.paneFor(first);
    EXPECT_TRUE(test::waitForTask(pane->stat(QStringLiteral("/home/deploy/logs/new.log"))).has_value());
    EXPECT_FALSE(test::waitForTask(demo.fakeSftpServer(second)->stat(QStringLiteral("/home/root/logs/new.log"))).has_value());
    pane->dispose();

    std::weak_ptr<MemorySftpBrowser> gone = demo.fakeSftpServer(second);
    second.reset();
    demo.fakeSftpServer(first);
    EXPECT_TRUE(gone.expired()) << "a tree goes with its session";
}

TEST(FakeSftp, TheHomeListsTheShopWithItsModesAndSizes)
{
    MemorySftpBrowser tree(QStringLiteral("/home/ops"), 0ms);
    seedDemoFileTree(tree, QStringLiteral("/home/ops"));
    struct Row {
        const char* name;
        bool folder;
        bool link;
        quint32 mode;
        const char* modified;
    };
    const std::vector<Row> rows{
        {".ssh", true, false, 0700, "2026-05-24T10:00:00Z"},
        {".bashrc", false, false, 0644, "2025-11-25T10:00:00Z"},
        {".profile", false, false, 0644, "2025-11-25T10:00:00Z"},
        {".env", false, false, 0600, "2026-09-09T10:00:00Z"},
        {"compose.yaml", false, false, 0644, "2026-09-09T10:00:00Z"},
        {"deploy.sh", false, false, 0755, "2026-08-22T10:00:00Z"},
        {"Makefile", false, false, 0644, "2026-07-23T10:00:00Z"},
        {"logs", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"backups", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"releases", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"current", false, true, 0777, "2026-09-21T10:00:00Z"},
        {"media", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"bin", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"data", true, false, 0755, "2026-09-21T10:00:00Z"},
        {"notes.txt", false, false, 0644, "2026-09-17T10:00:00Z"},
    };
    const std::vector<SftpEntry> listing = test::waitForTask(tree.list(QStringLiteral("/home/ops")));
    ASSERT_EQ(listing.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<SftpEntry> entry = test::waitForTask(tree.stat(QStringLiteral("/home/ops/") + row.name, false));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->isDirectory, row.folder);
        EXPECT_EQ(entry->isLink, row.link);
        EXPECT_EQ(entry->mode, std::optional<quint32>(row.mode));
        EXPECT_EQ(entry->uid, std::optional<quint32>(1000));
        EXPECT_EQ(entry->modified, std::optional<UtcTime>(at(row.modified)));
    }
    EXPECT_EQ(test::waitForTask(tree.realPath(QStringLiteral("/home/ops/current"))), QStringLiteral("/home/ops/releases/2026-09-19-1"));
    EXPECT_EQ(test::waitForTask(tree.list(QStringLiteral("/home/ops/releases"))).size(), 4u);
    EXPECT_TRUE(test::waitForTask(tree.list(QStringLiteral("/home/ops/releases/2026-09-03-1"))).empty());
    EXPECT_EQ(test::waitForTask(tree.list(QStringLiteral("/home/ops/releases/2026-09-19-1/public"))).size(), 5u);
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/home/ops/releases/2026-09-19-1/scripts/warm-cache.py")))->mode,
              std::optional<quint32>(0755));
}

TEST(FakeSftp, TheSystemAroundTheHomeBelongsToRoot)
{
    MemorySftpBrowser tree(QStringLiteral("/home/ops"), 0ms);
    seedDemoFileTree(tree, QStringLiteral("/home/ops"));
    for (const char* path : {"/bin", "/etc", "/opt", "/srv", "/usr", "/var", "/etc/nginx", "/etc/hosts", "/etc/nginx/nginx.conf"}) {
        SCOPED_TRACE(path);
        const std::optional<SftpEntry> entry = test::waitForTask(tree.stat(QString::fromLatin1(path)));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->uid, std::optional<quint32>(0));
        EXPECT_EQ(entry->gid, std::optional<quint32>(0));
    }
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/etc")))->modified, std::optional<UtcTime>(at("2026-03-05T10:00:00Z")));
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/etc/nginx")))->modified, std::optional<UtcTime>(at("2026-09-21T10:00:00Z")));
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/home")))->uid, std::optional<quint32>(1000));
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/home/ops/.ssh/authorized_keys")))->mode, std::optional<quint32>(0600));
}

TEST(FakeSftp, GeneratedFilesHaveTheirPatterns)
{
    MemorySftpBrowser tree(QStringLiteral("/home/ops"), 0ms);
    seedDemoFileTree(tree, QStringLiteral("/home/ops"));
    const QByteArray dump = test::waitForTask(tree.download(QStringLiteral("/home/ops/backups/db-2026-09-20.sql.gz")));
    ASSERT_EQ(dump.size(), 2048);
    EXPECT_EQ(static_cast<quint8>(dump[2046]), 38);
    EXPECT_EQ(static_cast<quint8>(dump[2047]), 39);
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/home/ops/backups/db-2026-09-20.sql.gz")))->mode,
              std::optional<quint32>(0640));
    const QByteArray hero = test::waitForTask(tree.download(QStringLiteral("/home/ops/releases/2026-09-19-1/public/hero.jpg")));
    ASSERT_EQ(hero.size(), 1024);
    EXPECT_EQ(static_cast<quint8>(hero[100]), (7 * 100) % 255);

    const QString log = QString::fromUtf8(test::waitForTask(tree.download(QStringLiteral("/home/ops/logs/access.log"))));
    EXPECT_FALSE(log.endsWith(QLatin1Char('\n')));
    const QStringList lines = log.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 400);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("192.0.2.0 - - [21/Sep/2026:09:00:00 +0000] \"GET /api/orders?page=0")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\" 200 800")));
    EXPECT_EQ(lines[399], QStringLiteral("192.0.2.149 - - [21/Sep/2026:09:06:39 +0000] \"GET /api/orders?page=3 HTTP/1.1\" 200 1199"));
    EXPECT_EQ(test::waitForTask(tree.stat(QStringLiteral("/home/ops/logs/access.log")))->modified,
              std::optional<UtcTime>(at("2026-09-21T09:00:00Z")));
}

TEST(FakeSftp, EveryAnswerTakesFortyMilliseconds)
{
    FakeSftpBrowsers demo;
    auto session = sessionOf("s1", "ops@192.0.2.10:22");
    const std::shared_ptr<MemorySftpBrowser> tree = demo.fakeSftpServer(session);
    QElapsedTimer timer;
    timer.start();
    test::waitForTask(tree->stat(QStringLiteral("/home/ops/notes.txt")));
    EXPECT_GE(timer.elapsed(), 38) << "Qt timers may fire a little early";
}

TEST(FakeSftp, LocalFilesPickOneDumpAndSaveNothing)
{
    FakeLocalFiles files;
    const std::vector<LocalPickedFile> picked = test::waitForTask(files.pick());
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].name, QStringLiteral("dump-local.sql.gz"));
    ASSERT_EQ(picked[0].bytes.size(), 4096);
    EXPECT_EQ(static_cast<quint8>(picked[0].bytes[300]), 300 % 253);
    EXPECT_TRUE(test::waitForTask(files.save(QStringLiteral("x.txt"), "data")));
}

} // namespace
} // namespace qm
