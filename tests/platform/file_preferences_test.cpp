/*
 * Exercises the preference store through its file: values written by one FilePreferences are read
 * back by another on the same path, so only what reached the disk counts. Further cases put
 * damaged or foreign content in place before opening the store, or make writing impossible, and
 * then compare memory and disk. Missing or wrongly typed values come back as none, while a failed
 * write throws PreferencesException.
 */
#include "platform/file_preferences.h"
#include "platform/platform_errors.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

class FilePreferencesTest : public ::testing::Test {
protected:
    // A fresh folder for each test, deleted with the fixture, so no test sees another's file.
    QTemporaryDir dir;
    QString path() const { return FilePreferences::defaultPath(dir.path()); }
};

TEST_F(FilePreferencesTest, ValuesKeepTheirTypeAcrossRestartsInAnOwnerOnlyFile)
{
    {
        // The block ends this store before the file is looked at, so the second one can rely on
        // nothing but the disk.
        FilePreferences prefs(path());
        prefs.setValue(QStringLiteral("qm.appThemeId"), QStringLiteral("nord"));
        prefs.setValue(QStringLiteral("quillmere.window.sized"), true);
        prefs.setValue(QStringLiteral("count"), qint64(42));
        prefs.setValue(QStringLiteral("size"), 14.0);
        prefs.setValue(QStringLiteral("gone"), QStringLiteral("x"));
        prefs.remove(QStringLiteral("gone"));
        prefs.remove(QStringLiteral("never-there"));
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask removes the file type bits from st_mode; what is left must be read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const FilePreferences again(path());
    // The keys come back sorted, not in the order they were written.
    EXPECT_EQ(again.keys(), (QStringList{"count", "qm.appThemeId", "quillmere.window.sized", "size"}));
    EXPECT_EQ(again.string(QStringLiteral("qm.appThemeId")), QStringLiteral("nord"));
    EXPECT_EQ(again.boolean(QStringLiteral("quillmere.window.sized")), true);
    EXPECT_EQ(again.value(QStringLiteral("count")), PrefValue(qint64(42)));
    // 14.0 stays a decimal number, not a whole one.
    EXPECT_EQ(again.value(QStringLiteral("size")), PrefValue(14.0));
    // Typed reads of another type give none.
    EXPECT_EQ(again.string(QStringLiteral("count")), std::nullopt);
    EXPECT_EQ(again.boolean(QStringLiteral("qm.appThemeId")), std::nullopt);
    EXPECT_EQ(again.value(QStringLiteral("gone")), std::nullopt);
}

TEST_F(FilePreferencesTest, FirstWriteMakesAMissingDataFolderOwnerOnly)
{
    // Neither support nor quillmere exists yet, so the first write has to create both levels.
    const QString folder = dir.filePath(QStringLiteral("support/quillmere"));
    FilePreferences prefs(FilePreferences::defaultPath(folder));
    prefs.setValue(QStringLiteral("qm.localeCode"), QStringLiteral("de"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(FilePreferences(prefs.path()).string(QStringLiteral("qm.localeCode")), QStringLiteral("de"));
}

TEST_F(FilePreferencesTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // Last: well-formed but larger than the store ever writes, set aside unread.
    const QByteArray huge = "{\"k\": \"" + QByteArray(FilePreferences::kMaxFileBytes, 'x') + "\"}";
    // A broken object, two valid JSON values that are no object, an empty file, and one whose
    // quotes, key and braces take it nine bytes past kMaxFileBytes.
    const QList<QByteArray> damaged{"{not json", "[1, 2]", "\"text\"", "", huge};
    for (const QByteArray& content : damaged) {
        SCOPED_TRACE(content.left(40).toStdString());
        // Clears the previous round's copy, so the comparison below can only match what this round
        // moved aside.
        QFile::remove(path() + QStringLiteral(".bad"));
        test::writeFile(path(), content);

        FilePreferences prefs(path());
        EXPECT_TRUE(prefs.keys().isEmpty());
        EXPECT_EQ(test::readAll(path() + QStringLiteral(".bad")), content);
        prefs.setValue(QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(FilePreferences(path()).string(QStringLiteral("k")), QStringLiteral("v"));
    }
}

TEST_F(FilePreferencesTest, ValuesOfForeignTypesAreSkippedOthersKept)
{
    // A single unusable value costs only its own key; the file as a whole is not treated as
    // damaged, and a and e remain.
    test::writeFile(path(), R"({"a": "text", "b": null, "c": [1], "d": {"x": 1}, "e": false})");
    const FilePreferences prefs(path());
    EXPECT_EQ(prefs.keys(), (QStringList{"a", "e"}));
    EXPECT_EQ(prefs.boolean(QStringLiteral("e")), false);
}

TEST_F(FilePreferencesTest, FailedWriteChangesNeitherMemoryNorFile)
{
    FilePreferences prefs(path());
    prefs.setValue(QStringLiteral("kept"), QStringLiteral("1"));
    const QByteArray before = test::readAll(path());

    // A folder where the file should be makes every replacement fail, also for root.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    // Opening the store on a folder does not throw; the error appears with the first write.
    FilePreferences blocked(dir.filePath(QStringLiteral("sub")));
    try {
        blocked.setValue(QStringLiteral("k"), QStringLiteral("v"));
        FAIL() << "write into a folder path succeeded";
    } catch (const PreferencesException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("write_failed"));
    }
    // The value must not be visible in memory either, or the program would act on a setting that
    // is lost at the next start.
    EXPECT_EQ(blocked.value(QStringLiteral("k")), std::nullopt);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());

    MemoryPreferences memory;
    memory.setValue(QStringLiteral("a"), true);
    // The in-memory store keeps the same rule: a refused remove throws and leaves the value
    // readable.
    memory.failWritesWith(QStringLiteral("write_failed"));
    EXPECT_THROW(memory.remove(QStringLiteral("a")), PreferencesException);
    EXPECT_EQ(memory.boolean(QStringLiteral("a")), true);
    EXPECT_EQ(test::readAll(path()), before);
}

} // namespace
} // namespace qm
