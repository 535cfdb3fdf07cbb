/*
 * Checks two files from dist against the program: the desktop entry's MimeType list is read as
 * plain text, and the MIME package is compiled into a temporary tree whose globs file must then
 * name each extension VaultExportFile::readableExtensions() returns. It needs QM_PROJECT_DIR
 * defined by the build and update-mime-database on the PATH.
 */
#include "support/test_files.h"
#include "core/vault_export_file.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// The project's own files.
QString sourceFile(const QString& relative)
{
    return QDir(QStringLiteral(QM_PROJECT_DIR)).filePath(relative);
}

// The desktop entry claims the export type, and the type's package, compiled by the real
// update-mime-database, maps every readable export extension to it.
TEST(DesktopAssociation, ExportFilesOpenWithTheProgram)
{
    const QString entry = test::readText(sourceFile(QStringLiteral("dist/quillmere.desktop")));
    QString mimeLine;
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("MimeType="))) {
            // "MimeType=" is 9 characters long, so only the semicolon-separated value is kept.
            mimeLine = line.mid(9);
        }
    }
    const QStringList types = mimeLine.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-quillmere-export"))) << mimeLine.toStdString();
    EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/quillmere")));

    QTemporaryDir data;
    const QString packages = data.filePath(QStringLiteral("mime/packages"));
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(sourceFile(QStringLiteral("dist/quillmere-export.xml")),
                            packages + QStringLiteral("/quillmere-export.xml")));
    QProcess update;
    update.start(QStringLiteral("update-mime-database"), {data.filePath(QStringLiteral("mime"))});
    // This is also false when the tool could not be started, so a machine without it fails here.
    ASSERT_TRUE(update.waitForFinished(30000));
    ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
    const QString globs = test::readText(data.filePath(QStringLiteral("mime/globs")));
    for (const QString& extension : VaultExportFile::readableExtensions()) {
        // A globs line reads type:*.ext, so the extensions must come without a leading dot.
        EXPECT_TRUE(globs.contains(QStringLiteral("application/x-quillmere-export:*.") + extension))
            << extension.toStdString();
    }
}

} // namespace
} // namespace qm
