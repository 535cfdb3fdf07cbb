/*
 * Checks how exported vault files are recognised by name, address and content, how new ones are
 * named, and how a picked file is read from disk. Most tests run a table of inputs through one
 * static function. VaultFileOpens is the exception: it is a single shared object that keeps state
 * between tests, so its test empties it first and compares counts relative to the start. Reading
 * from disk is tried with real files in a temporary folder, including ones that must be refused.
 */
#include "core/vault_export_file.h"

#include "core/regular_file.h"

#include "support/test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The extension is the lower-cased text after the last dot of the last path part: "x.tar.gz" gives
// "gz", while the dot in "dir.v2/backup" belongs to the folder and gives nothing. A name that only
// starts or ends with a dot has no extension.
TEST(VaultExportFile, Extensions)
{
    struct Case {
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"backup.QE", "qe"},     {"dir.v2/backup", ""}, {".qe", ""},          {"backup.", ""},
        {"a\\b.Quillmere", "quillmere"}, {"x.tar.gz", "gz"}, {"/home/u/x.corvisel", "corvisel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VaultExportFile::extensionOf(QString::fromLatin1(c.name)), QString::fromLatin1(c.extension)) << c.name;
    }
    EXPECT_TRUE(VaultExportFile::isVaultFileName(QStringLiteral("old.tessivar")));
    EXPECT_FALSE(VaultExportFile::isVaultFileName(QStringLiteral("notes.txt")));
}

// Both the scheme and the decoded path count. "backup%2Eqe" passes because %2E is a dot, while the
// https address and the activation link fail on their scheme although their text ends in ".qe".
TEST(VaultExportFile, UrisOfFilesAndContentOnly)
{
    struct Case {
        const char* uri;
        bool vaultFile;
    };
    const Case cases[] = {
        {"file:///home/u/backup.qe", true},
        {"FILE:///home/u/My%20Backup.quillmere", true},
        {"content://provider/docs/backup.qe", true},
        {"file:///home/u/backup%2Eqe", true},
        {"https://example.org/backup.qe", false},
        {"quillmere://cli/activate?code=x.qe", false},
        {"file:///home/u/backup.qe.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VaultExportFile::isVaultFileUri(QUrl(QString::fromLatin1(c.uri))), c.vaultFile) << c.uri;
    }
}

TEST(VaultFileOpens, KeepsTheLatestAcceptedFileAndAnnouncesIt)
{
    auto& opens = VaultFileOpens::instance();
    // Drops a file that an earlier user of the shared instance may have left. The count is not
    // reset by this, so it is compared with its value at the start.
    opens.take();
    QList<QUrl> heard;
    auto subscription = opens.stream().listen([&](const QUrl& uri) { heard.append(uri); });
    const int before = opens.count();
    const QUrl first(QStringLiteral("file:///tmp/a.qe"));
    const QUrl second(QStringLiteral("file:///tmp/b.quillmere"));

    // Refused, so it is neither announced nor counted: the checks below find two addresses and a
    // count raised by two.
    EXPECT_FALSE(opens.add(QUrl(QStringLiteral("file:///tmp/a.txt"))));
    EXPECT_TRUE(opens.add(first));
    EXPECT_TRUE(opens.add(second));
    EXPECT_EQ(heard, (QList<QUrl>{first, second}));
    EXPECT_EQ(opens.count(), before + 2);
    // Only the newest file is held, although both were announced, and taking it leaves nothing for
    // a second take().
    EXPECT_EQ(opens.take(), second);
    EXPECT_EQ(opens.take(), std::nullopt);
}

// Spaces, leading dots and case are dropped first: "  .QE " becomes "qe". What is then not offered
// for new files falls back to "qe", including "tessivar", which is still accepted when opening old
// files.
TEST(VaultExportFile, NamesAndExtensionsOfNewFiles)
{
    struct Case {
        const char* text;
        const char* normalized;
    };
    const Case cases[] = {{"  .QE ", "qe"}, {"Quillmere", "quillmere"}, {"..quillmere", "quillmere"},
                          {"json", "qe"},   {"", "qe"},                 {"tessivar", "qe"}};
    for (const auto& c : cases) {
        EXPECT_EQ(VaultExportFile::normalizeExtension(QString::fromLatin1(c.text)), QString::fromLatin1(c.normalized))
            << c.text;
    }
    // Month and day are padded to two digits. The extension is normalised too, so "txt" below
    // turns into "qe".
    EXPECT_EQ(VaultExportFile::defaultFileName(QDate(2026, 3, 5), QStringLiteral("quillmere")),
              QStringLiteral("quillmere-2026-03-05.quillmere"));
    EXPECT_EQ(VaultExportFile::defaultFileName(QDate(2026, 11, 25), QStringLiteral("txt")),
              QStringLiteral("quillmere-2026-11-25.qe"));
    EXPECT_EQ(VaultExportFile::extensionOf(QStringLiteral("C:\\Users\\me\\backup.QE")), QStringLiteral("qe"));
}

TEST(VaultExportFile, LooksLikeExportOnlyWithinBoundsAndWithTheMarker)
{
    const QByteArray minimal = R"({"format":"corvisel-export"})";
    // Padded with spaces, which JSON allows after the document, so the content stays valid and
    // size alone decides: 28 bytes of JSON and 67108836 spaces make exactly 64 MiB, which is still
    // accepted.
    QByteArray limit = minimal;
    limit.append(QByteArray(VaultExportFile::maxBytes - minimal.size(), ' '));
    ASSERT_EQ(limit.size(), 64 * 1024 * 1024);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"empty", QByteArray(), false},
        {"array", "[]", false},
        {"without format", R"({"version":1})", false},
        {"format not text", R"({"format":1})", false},
        {"another format", R"({"format":"zip"})", false},
        {"not JSON", "quillmere-export", false},
        {"earlier marker", minimal, true},
        {"current marker", R"({"format":"quillmere-export","version":1})", true},
        {"64 MiB", limit, true},
        {"64 MiB + 1", limit + ' ', false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VaultExportFile::looksLikeExport(c.bytes), c.accepted) << c.what;
    }
}

TEST(VaultExportFile, ReadsFileAddressesOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("my backup.qe"));
    test::writeFile(path, "{\"format\":\"quillmere-export\"}");
    const auto picked = readVaultFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, QStringLiteral("my backup.qe"));
    EXPECT_EQ(picked->bytes, QByteArray("{\"format\":\"quillmere-export\"}"));

    // An address that is not a file gives an empty result, while a file address that cannot be
    // read throws, so a caller can tell the two apart.
    EXPECT_FALSE(readVaultFile(QUrl(QStringLiteral("content://provider/docs/backup.qe"))));
    EXPECT_THROW(readVaultFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.qe")))), FileReadException);
    // A link to an endless device, named like an export, is refused rather than read for ever.
    const QString zero = dir.filePath(QStringLiteral("zero.qe"));
    // A device such as /dev/zero reports a size of 0, so a size limit checked beforehand would let
    // it through; the kind of file has to be checked as well.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    EXPECT_THROW(readVaultFile(QUrl::fromLocalFile(zero)), FileReadException);
    // Nothing over the size of any export is read into memory.
    const QString huge = dir.filePath(QStringLiteral("huge.qe"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file by resize() avoids writing 64 MiB, and the inner scope closes it before
        // it is read.
        ASSERT_TRUE(file.resize(VaultExportFile::maxBytes + 1));
    }
    EXPECT_THROW(readVaultFile(QUrl::fromLocalFile(huge)), FileReadException);
}

} // namespace
} // namespace qm
