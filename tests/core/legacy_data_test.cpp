/*
 * Covers the move of user data from folders used under former names. candidates turns the current
 * support folder into an ordered list of older places, working on the path text alone. migrate
 * then takes the first candidate with a usable vault and copies its files into the data folder,
 * reporting which folder it used. The fixture builds two old folders and one current folder in a
 * temporary directory, so that each test only fills in the files it needs. A vault already in the
 * data folder means there is nothing to do.
 */
#include "core/legacy_data.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

TEST(LegacyDataCandidates, PlainSupportFolderGivesTheFormerNameSubfolders)
{
    // The path does not contain the current name, so there is nothing to replace and only the two
    // subfolders result. Order matters, as migrate prefers earlier entries.
    EXPECT_EQ(LegacyData::candidates(QStringLiteral("/home/u/.local/share")),
              (QStringList{QStringLiteral("/home/u/.local/share/tessivar"), QStringLiteral("/home/u/.local/share/corvisel")}));
}

TEST(LegacyDataCandidates, ApplicationIdFolderGivesTheFormerIdAndTheFormerNameVariants)
{
    const QString s = QStringLiteral("/home/u/.local/share/com.quillmere.app");
    // After the former id and the subfolders, each former name replaces the current one in the
    // path, and the result is tried with the former name and then the current name as its last
    // folder.
    EXPECT_EQ(LegacyData::candidates(s), (QStringList{
                                             QStringLiteral("/home/u/.local/share/com.quillmere.quillmere/quillmere"),
                                             s + QStringLiteral("/tessivar"),
                                             s + QStringLiteral("/corvisel"),
                                             QStringLiteral("/home/u/.local/share/com.tessivar.app/tessivar"),
                                             QStringLiteral("/home/u/.local/share/com.tessivar.app/quillmere"),
                                             QStringLiteral("/home/u/.local/share/com.corvisel.app/corvisel"),
                                             QStringLiteral("/home/u/.local/share/com.corvisel.app/quillmere"),
                                         }));
}

TEST(LegacyDataCandidates, TheCurrentNameInsideAnyPartGivesTheFormerNameVariants)
{
    // The replacement works on the text anywhere in the path, even inside a user folder such as
    // quillmere-user, and not just on the application id.
    EXPECT_EQ(LegacyData::candidates(QStringLiteral("/home/quillmere-user/data")),
              (QStringList{
                  QStringLiteral("/home/quillmere-user/data/tessivar"),
                  QStringLiteral("/home/quillmere-user/data/corvisel"),
                  QStringLiteral("/home/tessivar-user/data/tessivar"),
                  QStringLiteral("/home/tessivar-user/data/quillmere"),
                  QStringLiteral("/home/corvisel-user/data/corvisel"),
                  QStringLiteral("/home/corvisel-user/data/quillmere"),
              }));
}

class LegacyDataMigrate : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from it in declaration order.
    // Its destructor removes the whole tree.
    QTemporaryDir root;
    QString data = root.filePath(QStringLiteral("support/quillmere"));
    QString first = root.filePath(QStringLiteral("support/tessivar"));
    QString second = root.filePath(QStringLiteral("support/corvisel"));

    static void put(const QString& folder, const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString& folder, const QString& name)
    {
        QFile file(folder + QLatin1Char('/') + name);
        // The marker keeps a missing file distinct from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    LegacyDataReport migrate()
    {
        // Blocks until the coroutine has finished, so a test can look at the files straight away.
        // The list order gives first priority over second.
        return QCoro::waitFor(LegacyData::migrate({first, second}, data));
    }
};

TEST_F(LegacyDataMigrate, AnExistingVaultStopsEverything)
{
    put(data, QStringLiteral("vault.json"), "current");
    put(first, QStringLiteral("vault.json"), "old");
    put(first, QStringLiteral("connection_log.json"), "[]");
    EXPECT_EQ(migrate(), LegacyDataReport{});
    EXPECT_EQ(read(data, QStringLiteral("vault.json")), QByteArray("current"));
    // The log is not brought over on its own either, although the data folder has none.
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/connection_log.json")));
}

TEST_F(LegacyDataMigrate, SkipsAnEmptyVaultAndCopiesOnlyWhatTheChosenFolderHas)
{
    put(first, QStringLiteral("vault.json"), "");
    put(first, QStringLiteral("connection_log.json"), "[1]");
    put(second, QStringLiteral("vault.json"), "{\"v\":2}");
    // The empty vault rules out the first folder as a whole. Its log must not be paired with the
    // second folder's vault, so no log appears.
    EXPECT_EQ(migrate(), LegacyDataReport{second});
    EXPECT_EQ(read(data, QStringLiteral("vault.json")), QByteArray("{\"v\":2}"));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/connection_log.json")));
    // Copied, not moved.
    EXPECT_EQ(read(second, QStringLiteral("vault.json")), QByteArray("{\"v\":2}"));
}

TEST_F(LegacyDataMigrate, TheFirstCandidateWithAVaultWinsAndBothFilesComeThroughARename)
{
    put(first, QStringLiteral("vault.json"), "v1");
    put(first, QStringLiteral("connection_log.json"), "[\"log1\"]");
    put(second, QStringLiteral("vault.json"), "v2");
    put(data, QStringLiteral("vault.json.migrating"), "stale half copy");
    EXPECT_EQ(migrate(), LegacyDataReport{first});
    EXPECT_EQ(read(data, QStringLiteral("vault.json")), QByteArray("v1"));
    EXPECT_EQ(read(data, QStringLiteral("connection_log.json")), QByteArray("[\"log1\"]"));
    // The exact listing also proves that the stale .migrating file is gone and that no temporary
    // copy remains.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{QStringLiteral("connection_log.json"), QStringLiteral("vault.json")}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(data + QStringLiteral("/vault.json")).constData(), &info), 0);
    // The vault copy must be readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LegacyDataMigrate, AFailureBeforeTheVaultLeavesNoVaultAndAnEmptyReport)
{
    put(first, QStringLiteral("vault.json"), "v1");
    put(first, QStringLiteral("connection_log.json"), "[]");
    // Something in the way of the vault's temporary copy.
    QDir().mkpath(data + QStringLiteral("/vault.json.migrating/x"));
    EXPECT_EQ(migrate(), LegacyDataReport{});
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/vault.json")));
    // The log is copied before the vault. As the vault comes last, a failure leaves none behind,
    // and a later run is not stopped by the check for an existing vault.
    EXPECT_EQ(read(data, QStringLiteral("connection_log.json")), QByteArray("[]"));
}

TEST_F(LegacyDataMigrate, NothingToMigrate)
{
    EXPECT_EQ(migrate(), LegacyDataReport{});
    // With nothing to copy, not even the data folder is created.
    EXPECT_FALSE(QFileInfo::exists(data));
}

} // namespace
} // namespace qm
