#include "core/regular_file.h"

#include "support/test_files.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace qm {
namespace {

constexpr qint64 kLimit = 1024;

TEST(RegularFile, OnlyRegularFilesWithinTheLimitAreRead)
{
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto sized = [](qint64 size) {
        return [size](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.resize(size);
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* code; // empty: read
    };
    const Case cases[] = {
        {"at-limit", sized(kLimit), ""},
        {"empty", sized(0), ""},
        {"one-over", sized(kLimit + 1), "too_large"},
        // Sparse: 8 GiB that must never be read into memory.
        {"huge", sized(8LL << 30), "too_large"},
        // Opening a FIFO for reading waits for a writer: refused before any open.
        {"fifo", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, "not_a_file"},
        // A link is followed to what it names: endless zeros, not a file.
        {"zero-link", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }, "not_a_file"},
        {"folder", [](const QString& path) { return QDir().mkpath(path); }, "not_a_file"},
        {"file-link", [&](const QString& path) { return QFile::link(at("at-limit"), path); }, ""},
        {"missing", [](const QString&) { return true; }, "unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(c.name);
        ASSERT_TRUE(c.make(path));
        try {
            const QByteArray bytes = readRegularFile(path, kLimit);
            EXPECT_STREQ(c.code, "");
            EXPECT_EQ(bytes.size(), QFileInfo(path).size());
        } catch (const FileReadException& e) {
            EXPECT_EQ(e.code(), QLatin1String(c.code));
        }
    }
}

TEST(RegularFile, ReadsInTheBackgroundAndCarriesTheRefusalBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config"));
    test::writeFile(path, "Host a\n");
    EXPECT_EQ(test::waitForTask(readRegularFileInBackground(path, kLimit)), QByteArray("Host a\n"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    try {
        test::waitForTask(readRegularFileInBackground(fifo, kLimit));
        ADD_FAILURE() << "a FIFO was read";
    } catch (const FileReadException& e) {
        EXPECT_EQ(e.code(), QLatin1String("not_a_file"));
        EXPECT_EQ(e.message(), fifo + QStringLiteral(" is not a regular file"));
    }
}

} // namespace
} // namespace qm
