#include "core/connection_log.h"

#include "core/json.h"
#include "support/wait.h"
#include "support/test_files.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Timers the test fires by hand.
struct ManualScheduler {
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };
    std::vector<Pending> pending;

    ConnectionLogImpl::Scheduler scheduler()
    {
        return [this](QObject*, std::chrono::milliseconds delay, std::function<void()> fire) {
            pending.push_back({delay, std::move(fire)});
        };
    }
    void fireAll()
    {
        auto due = std::exchange(pending, {});
        for (auto& p : due) {
            p.fire();
        }
    }
};

class ConnectionLogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("connection_log.json"));
    ManualScheduler timers;
    UtcTime now = fromMillisSinceEpoch(1772352900000); // 2026-03-01T08:15:00Z

    std::unique_ptr<ConnectionLogImpl> makeLog()
    {
        return std::make_unique<ConnectionLogImpl>(path, ConnectionLogImpl::Options{[this] { return now; }, timers.scheduler()});
    }
    std::unique_ptr<ConnectionLogImpl> loadLog()
    {
        auto log = makeLog();
        QCoro::waitFor(log->init());
        return log;
    }
};

TEST_F(ConnectionLogTest, KeepsTheNewestThousandAndShowsTheNewestFiveHundred)
{
    auto log = makeLog();
    for (int i = 0; i <= 1000; ++i) {
        log->add({.endpoint = QStringLiteral("e%1").arg(i), .event = QStringLiteral("connected")});
    }
    ASSERT_EQ(log->entries().size(), 1000);
    EXPECT_EQ(log->entries().front().endpoint, QStringLiteral("e1"));
    const auto recent = log->recent();
    ASSERT_EQ(recent.size(), 500);
    EXPECT_EQ(recent.front().endpoint, QStringLiteral("e1000"));
    EXPECT_EQ(recent.back().endpoint, QStringLiteral("e501"));
    EXPECT_EQ(log->revision().value(), 1001);
}

TEST_F(ConnectionLogTest, ABurstIsWrittenOnceOneSecondAfterTheFirstChange)
{
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected")});
    log->add({.endpoint = QStringLiteral("b"), .event = QStringLiteral("disconnected")});
    log->add({.endpoint = QStringLiteral("c"), .event = QStringLiteral("failed")});
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending.front().delay, 1000ms);
    EXPECT_FALSE(QFileInfo::exists(path));

    timers.fireAll();
    const auto json = parseJson(test::readAll(path));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[2]["endpoint"], "c");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next change schedules the next write.
    log->add({.endpoint = QStringLiteral("d"), .event = QStringLiteral("connected")});
    EXPECT_EQ(timers.pending.size(), 1u);
}

TEST_F(ConnectionLogTest, WritesAFreshFileAndRenamesItOverTheOldOne)
{
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected")});
    QCoro::waitFor(log->flush());
    const QByteArray before = test::readAll(path);
    // A second name for the old file: an in-place write would change what it shows.
    const QString link = dir.filePath(QStringLiteral("old"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    log->add({.endpoint = QStringLiteral("b"), .event = QStringLiteral("connected")});
    QCoro::waitFor(log->flush());
    EXPECT_EQ(test::readAll(link), before);
    EXPECT_EQ(parseJson(test::readAll(path)).size(), 2u);
}

TEST_F(ConnectionLogTest, FileFormat)
{
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("root@db:2222"), .event = QStringLiteral("connected")});
    now += std::chrono::microseconds(1500);
    log->add({.endpoint = QStringLiteral("root@db:2222"), .event = QStringLiteral("failed"),
              .hostId = QStringLiteral("h1"), .detail = QStringLiteral("Authorization: Bearer abc")});
    QCoro::waitFor(log->flush());
    EXPECT_EQ(test::readAll(path),
              QByteArray(R"([{"at":"2026-03-01T08:15:00.000Z","endpoint":"root@db:2222","event":"connected",)"
                         R"("host_id":null,"detail":null},)"
                         R"({"at":"2026-03-01T08:15:00.001500Z","endpoint":"root@db:2222","event":"failed",)"
                         R"("host_id":"h1","detail":"Authorization: [secret]"}])"));
    EXPECT_EQ(log->recent().front().detail, QStringLiteral("Authorization: [secret]"));
}

TEST_F(ConnectionLogTest, ReloadsWhatItWrote)
{
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected"), .hostId = QStringLiteral("h1")});
    log->add({.endpoint = QStringLiteral("b"), .event = QStringLiteral("failed"), .detail = QStringLiteral("timeout")});
    QCoro::waitFor(log->flush());

    auto reloaded = loadLog();
    EXPECT_EQ(reloaded->entries(), log->entries());
    EXPECT_EQ(reloaded->revision().value(), 1);
    EXPECT_TRUE(timers.pending.size() == 1u); // only the first log's own write was scheduled
}

TEST_F(ConnectionLogTest, NoFileStartsEmptyAtRevisionZero)
{
    auto log = loadLog();
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_EQ(log->revision().value(), 0);
}

TEST_F(ConnectionLogTest, MalformedEntriesAreSkippedAndTheFileIsKeptAside)
{
    const QByteArray original =
        R"([{"at":"2026-03-01T08:15:00.000Z","endpoint":"a","event":"connected"},)"
        R"({"at":"not a date","endpoint":"b","event":"connected","host_id":null,"detail":null},)"
        R"({"at":"2026-03-01T08:16:00.000Z","endpoint":"c","event":7},)"
        R"({"at":"2026-03-01T08:17:00.000Z","endpoint":"d","event":"failed","host_id":"h","detail":null}])";
    test::writeFile(path, original);
    auto log = loadLog();
    ASSERT_EQ(log->entries().size(), 2);
    EXPECT_EQ(log->entries()[0].endpoint, QStringLiteral("a"));
    EXPECT_EQ(log->entries()[1].hostId, QStringLiteral("h"));
    EXPECT_EQ(test::readAll(path + QStringLiteral(".bad")), original);

    // The copy is redacted too.
    test::writeFile(path, R"([{"at":"bad","endpoint":"a","event":"x","detail":"DB_PASSWORD=hunter2"}])");
    loadLog();
    EXPECT_EQ(test::readAll(path + QStringLiteral(".bad")),
              QByteArray(R"([{"at":"bad","endpoint":"a","event":"x","detail":"DB_PASSWORD=[secret]"}])"));
    EXPECT_EQ(log->revision().value(), 1);
}

TEST_F(ConnectionLogTest, AnUnreadableFileIsMovedAsideNotOverwritten)
{
    test::writeFile(path, "{not json");
    auto log = loadLog();
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_EQ(log->revision().value(), 1);
    log->add({.endpoint = QStringLiteral("new"), .event = QStringLiteral("connected")});
    timers.fireAll();
    EXPECT_EQ(parseJson(test::readAll(path)).size(), 1u);
    EXPECT_EQ(test::readAll(path + QStringLiteral(".bad")), QByteArray("{not json"));
}

TEST_F(ConnectionLogTest, OldSecretsAreRedactedOnLoadAndRewritten)
{
    test::writeFile(path, R"([{"at":"2026-03-01T08:15:00.000Z","endpoint":"a","event":"failed","host_id":null,)"
                    R"("detail":"key -----BEGIN OPENSSH PRIVATE KEY-----\nAAAA"}])");
    auto log = loadLog();
    EXPECT_EQ(log->entries().front().detail, QStringLiteral("key [secret]"));
    ASSERT_EQ(timers.pending.size(), 1u);
    timers.fireAll();
    EXPECT_FALSE(test::readAll(path).contains("AAAA"));
}

TEST_F(ConnectionLogTest, NoteAlwaysRecordsAnAssistantCommand)
{
    auto log = makeLog();
    log->note({.endpoint = QStringLiteral("me@h"), .event = QStringLiteral("connected"), .detail = QStringLiteral("ls")});
    EXPECT_EQ(log->recent().front().event, QStringLiteral("mcp_command"));
}

TEST_F(ConnectionLogTest, RenamesHostIdsOnlyWhenSomethingMatches)
{
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected"), .hostId = QStringLiteral("old")});
    log->add({.endpoint = QStringLiteral("b"), .event = QStringLiteral("connected")});
    timers.fireAll();
    const auto revision = log->revision().value();

    log->renameHostIds({});
    log->renameHostIds({{QStringLiteral("other"), QStringLiteral("x")}});
    EXPECT_EQ(log->revision().value(), revision);
    EXPECT_TRUE(timers.pending.empty());

    log->renameHostIds({{QStringLiteral("old"), QStringLiteral("new")}});
    EXPECT_EQ(log->entries()[0].hostId, QStringLiteral("new"));
    EXPECT_EQ(log->entries()[0].at, now);
    EXPECT_FALSE(log->entries()[1].hostId.has_value());
    EXPECT_EQ(log->revision().value(), revision + 1);
    EXPECT_EQ(timers.pending.size(), 1u);
}

TEST_F(ConnectionLogTest, ClearForgetsEverythingAndDeletesTheFiles)
{
    test::writeFile(path + QStringLiteral(".bad"), "old");
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected")});
    QCoro::waitFor(log->flush());
    QCoro::waitFor(log->clear());
    EXPECT_TRUE(log->recent().isEmpty());
    EXPECT_EQ(log->revision().value(), 2);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad")));
    // The write that was already due still runs, with nothing in it.
    timers.fireAll();
    EXPECT_EQ(test::readAll(path), QByteArray("[]"));
}

TEST_F(ConnectionLogTest, FlushCreatesTheFolder)
{
    path = dir.filePath(QStringLiteral("a/b/connection_log.json"));
    auto log = makeLog();
    log->add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected")});
    QCoro::waitFor(log->flush());
    EXPECT_TRUE(QFileInfo::exists(path));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("a/b"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConnectionLogTimer, WritesOnItsOwnAfterAChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("connection_log.json"));
    ConnectionLogImpl log(path);
    log.add({.endpoint = QStringLiteral("a"), .event = QStringLiteral("connected")});
    EXPECT_TRUE(log.flushPending());
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(path); }));
    EXPECT_FALSE(log.flushPending());
}

} // namespace
} // namespace qm
