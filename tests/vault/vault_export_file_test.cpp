#include "vault/vault_export_file.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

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
    opens.take();
    QList<QUrl> heard;
    auto subscription = opens.stream().listen([&](const QUrl& uri) { heard.append(uri); });
    const int before = opens.count();
    const QUrl first(QStringLiteral("file:///tmp/a.qe"));
    const QUrl second(QStringLiteral("file:///tmp/b.quillmere"));

    EXPECT_FALSE(opens.add(QUrl(QStringLiteral("file:///tmp/a.txt"))));
    EXPECT_TRUE(opens.add(first));
    EXPECT_TRUE(opens.add(second));
    EXPECT_EQ(heard, (QList<QUrl>{first, second}));
    EXPECT_EQ(opens.count(), before + 2);
    EXPECT_EQ(opens.take(), second);
    EXPECT_EQ(opens.take(), std::nullopt);
}

} // namespace
} // namespace qm
