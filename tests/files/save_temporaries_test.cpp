// The record of the temporaries that saves make on hosts, in a data folder: what a copy of the
// program that has ended left is swept, and nothing that was not on record, nothing read through
// a link or from a folder others may write, and never more than the record's bound.

#include "files/memory_sftp_browser.h"
#include "files/save_temporaries.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

const QString kHost = QStringLiteral("ana@files.example:22");

QByteArray recordLine(const QString& host, const QString& path)
{
    return QStringLiteral(R"({"host":"%1","path":"%2","at":1}
)")
        .arg(host, path)
        .toUtf8();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SaveTemporariesTest : public ::testing::Test {
protected:
    SaveTemporariesTest()
    {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    bool has(const QString& path) { return test::waitForTask(tree->stat(path, false)).has_value(); }
    void addFiles(const QStringList& paths)
    {
        for (const QString& path : paths) {
            tree->addFile(path, QByteArray("x"), MemorySftpBrowser::referenceTime());
        }
    }
    QStringList recordFiles() const { return QDir(folder).entryList({QStringLiteral("*.records")}, QDir::Files | QDir::System); }

    QTemporaryDir data;
    QString folder = QDir(data.path()).filePath(QStringLiteral("save-temporaries"));
    std::shared_ptr<MemorySftpBrowser> tree = std::make_shared<MemorySftpBrowser>(QStringLiteral("/home/ana"), 0ms);
};

// A copy that ended mid-save left its file; among its lines some are damaged or name what is not
// ours. Files that are not records, or that are links, are never read.
TEST_F(SaveTemporariesTest, OnlyTemporariesOnRecordOfACopyThatEndedAreRemoved)
{
    const QString ours = QStringLiteral("/home/ana/a.txt.quillmere-tmp-1k2");
    const QString userFile = QStringLiteral("/home/ana/a.txt");
    const QString throughLink = QStringLiteral("/home/ana/b.txt.quillmere-tmp-2k2");
    const QString notRecords = QStringLiteral("/home/ana/c.txt.quillmere-tmp-3k2");
    const QString otherHost = QStringLiteral("/home/ana/d.txt.quillmere-tmp-4k2");
    addFiles({ours, userFile, throughLink, notRecords, otherHost});
    writeFile(QDir(folder).filePath(QStringLiteral("ended1.records")),
              QByteArray("\x01\xff garbage\n") + recordLine(kHost, userFile) + recordLine(QString(), ours)
                  + recordLine(kHost, ours) + recordLine(QStringLiteral("bo@elsewhere:22"), otherHost)
                  + QByteArray("{\"host\":\"") + kHost.toUtf8() + QByteArray("\",\"pa"));
    const QString outside = QDir(data.path()).filePath(QStringLiteral("planted"));
    writeFile(outside, recordLine(kHost, throughLink));
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("linked.records"))));
    writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), recordLine(kHost, notRecords));

    const auto records = std::make_shared<SaveTemporaries>(folder);
    EXPECT_EQ(records->staleOn(kHost), QStringList{ours});
    EXPECT_EQ(test::waitForTask(SaveTemporaries::sweep(records, tree, kHost)), 1);
    EXPECT_FALSE(has(ours));
    for (const QString& kept : {userFile, throughLink, notRecords, otherHost}) {
        EXPECT_TRUE(has(kept)) << kept.toStdString();
    }
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("ended1.records")))) << "taken over";
    EXPECT_TRUE(QFile::exists(outside));
    // The other host's record is this copy's now, for that host's next connection.
    EXPECT_EQ(SaveTemporaries(folder).staleOn(QStringLiteral("bo@elsewhere:22")), QStringList())
        << "held by the copy that runs";
    EXPECT_EQ(records->staleOn(QStringLiteral("bo@elsewhere:22")), QStringList{otherHost});
}

// The partial file that writing a temporary went through goes with it; the partial files of
// anything else stay.
TEST_F(SaveTemporariesTest, ACutTemporarysPartialFileGoesWithIt)
{
    const QString temporary = QStringLiteral("/home/ana/a.txt.quillmere-tmp-1k2");
    const QStringList others{QStringLiteral("/home/ana/.a.txt.9z.part"), QStringLiteral("/home/ana/.a.txt.quillmere-tmp-7.9z.part"),
                             QStringLiteral("/home/ana/.a.txt.quillmere-tmp-1k2.9z.part.keep")};
    addFiles(QStringList{temporary, QStringLiteral("/home/ana/.a.txt.quillmere-tmp-1k2.9z.part")} + others);
    const auto records = std::make_shared<SaveTemporaries>(folder);
    records->begin(kHost, temporary);
    records->leave(temporary);
    EXPECT_EQ(test::waitForTask(SaveTemporaries::sweep(records, tree, kHost)), 2);
    EXPECT_FALSE(has(temporary));
    EXPECT_FALSE(has(QStringLiteral("/home/ana/.a.txt.quillmere-tmp-1k2.9z.part")));
    for (const QString& kept : others) {
        EXPECT_TRUE(has(kept)) << kept.toStdString();
    }
}

// A records folder another user could write, or a link, would let them name what is removed:
// then nothing is read or written there, and the records last for this run only.
TEST_F(SaveTemporariesTest, ARecordsFolderOthersControlIsNeitherReadNorWritten)
{
    const QString temporary = QStringLiteral("/home/ana/a.txt.quillmere-tmp-1k2");
    const QString elsewhere = QDir(data.path()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    struct Case {
        const char* name;
        std::function<QString()> make;
    } cases[] = {
        {"writable by others",
         [&] {
             ::chmod(QFile::encodeName(folder).constData(), 0777);
             return folder;
         }},
        {"a link",
         [&] {
             const QString link = QDir(data.path()).filePath(QStringLiteral("linked"));
             QFile::link(elsewhere, link);
             return link;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = c.make();
        writeFile(QDir(at).filePath(QStringLiteral("ended1.records")), recordLine(kHost, temporary));
        const auto records = std::make_shared<SaveTemporaries>(at);
        EXPECT_EQ(records->staleOn(kHost), QStringList());
        records->begin(kHost, QStringLiteral("/home/ana/b.txt.quillmere-tmp-5"));
        records->leave(QStringLiteral("/home/ana/b.txt.quillmere-tmp-5"));
        EXPECT_EQ(records->staleOn(kHost), QStringList{QStringLiteral("/home/ana/b.txt.quillmere-tmp-5")});
        EXPECT_EQ(QDir(at).entryList({QStringLiteral("*.records")}, QDir::Files), QStringList{QStringLiteral("ended1.records")});
    }
}

// However many saves a cut left, the file stays bounded; a save in progress keeps its record.
TEST_F(SaveTemporariesTest, TheRecordIsBoundedAndASaveInProgressKeepsItsPlace)
{
    const auto records = std::make_shared<SaveTemporaries>(folder);
    const QString saving = QStringLiteral("/home/ana/long.txt.quillmere-tmp-0");
    records->begin(kHost, saving);
    for (int i = 1; i <= SaveTemporaries::kMaxRecords + 100; ++i) {
        const QString path = QStringLiteral("/home/ana/f.txt.quillmere-tmp-%1").arg(i, 0, 36);
        records->begin(kHost, path);
        records->leave(path);
    }
    const QStringList files = recordFiles();
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count('\n'), SaveTemporaries::kMaxRecords);
    EXPECT_TRUE(text.contains(saving.toUtf8()));
    EXPECT_TRUE(text.contains("f.txt.quillmere-tmp-" + QByteArray::number(SaveTemporaries::kMaxRecords + 100, 36)))
        << "the newest stays";
    EXPECT_FALSE(records->staleOn(kHost).contains(saving));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
}

} // namespace
} // namespace qm
