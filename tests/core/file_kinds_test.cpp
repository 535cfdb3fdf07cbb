/*
 * Checks how a name, two type flags, an optional mode text and a detected language lead to a file
 * kind. The table test hands its own detector to classify, so it does not depend on which one is
 * installed. The last test leaves that argument out and goes through setLanguageDetector, whose
 * setting outlives a single call. The rows fix the precedence: link before directory, the image
 * table before the language, and execute bits for names that nothing else settles.
 */
#include "core/file_kinds.h"

#include <gtest/gtest.h>

#include <QHash>

namespace qm {
namespace {

// A few answers of the editor's language detection, enough to reach every language table.
QString fakeDetect(const QString& name)
{
    // Names missing here come back as plaintext, so server.log, notes.txt and data.xyz can be told
    // apart only by their extensions.
    static const QHash<QString, QString> byName = {
        {QStringLiteral("styles.scss"), QStringLiteral("scss")},
        {QStringLiteral("Dockerfile"), QStringLiteral("dockerfile")},
        {QStringLiteral(".bashrc"), QStringLiteral("bash")},
        {QStringLiteral("main.cpp"), QStringLiteral("cpp")},
        {QStringLiteral("config.yaml"), QStringLiteral("yaml")},
        {QStringLiteral("README.md"), QStringLiteral("markdown")},
        {QStringLiteral("logo.svg"), QStringLiteral("xml")},
        {QStringLiteral("app.conf"), QStringLiteral("ini")},
    };
    return byName.value(name, QStringLiteral("plaintext"));
}

// The first four fields go into classify and the last two are what it must return. An empty mode
// means that no permission text is passed.
struct Case {
    const char* name;
    bool dir;
    bool link;
    std::optional<const char*> mode;
    FileKind kind;
    bool hidden;
};

TEST(FileKindsTest, ClassifiesByFlagsExtensionLanguageAndMode)
{
    // For deploy, the final x of -rw-r--r-x alone makes it executable, while the capital S in
    // -rwSr--r-- means set-user-ID without execute and leaves it text. The entries . and .. begin
    // with a dot but do not count as hidden.
    const Case cases[] = {
        {".config", true, false, {}, FileKind::folder, true},
        {".config", false, true, {}, FileKind::symlink, true},
        {"linked-dir", true, true, {}, FileKind::symlink, false},
        {".", true, false, {}, FileKind::folder, false},
        {"..", true, false, {}, FileKind::folder, false},
        {"photo.JPG", false, false, {}, FileKind::image, false},
        {"logo.svg", false, false, {}, FileKind::image, false},  // image table before language
        {"song.flac", false, false, {}, FileKind::audio, false},
        {"clip.webm", false, false, {}, FileKind::video, false},
        {"backup.tar.gz", false, false, {}, FileKind::archive, false},
        {"release.key", false, false, {}, FileKind::document, false},
        {"libfoo.so", false, false, {}, FileKind::executable, false},
        {"styles.scss", false, false, {}, FileKind::style, false},
        {"Dockerfile", false, false, {}, FileKind::script, false},
        {".bashrc", false, false, {}, FileKind::script, true},
        {"main.cpp", false, false, {}, FileKind::code, false},
        {"config.yaml", false, false, {}, FileKind::data, false},
        {"README.md", false, false, {}, FileKind::markup, false},
        {"app.conf", false, false, {}, FileKind::data, false},  // language wins over plain data
        {"server.log", false, false, {}, FileKind::data, false},
        {"notes.txt", false, false, {}, FileKind::text, false},
        {"LICENSE", false, false, {}, FileKind::text, false},
        {"deploy", false, false, "-rwxr-xr-x", FileKind::executable, false},
        {"deploy", false, false, "-rw-r--r--", FileKind::text, false},
        {"deploy", false, false, "-rwSr--r--", FileKind::text, false},
        {"deploy", false, false, "-rw-r--r-x", FileKind::executable, false},
        {"deploy", false, false, "rwx", FileKind::text, false},  // too short to hold the bits
        {"data.xyz", false, false, {}, FileKind::other, false},
        {"data.xyz", false, false, "-rw-r-----", FileKind::other, false},
        {"data.xyz", false, false, "-rw-r-x---", FileKind::executable, false},
        {"archive.", false, false, {}, FileKind::text, false},  // a final dot is no extension
        {"", false, false, {}, FileKind::text, false},
    };
    for (const Case& c : cases) {
        // The pointer is read only when a mode is present; an absent mode must arrive as nullopt,
        // not as an empty string.
        const std::optional<QString> mode =
            c.mode ? std::optional<QString>(QString::fromLatin1(*c.mode)) : std::nullopt;
        const FileKindInfo info =
            FileKinds::classify(c.dir, c.link, mode, QString::fromUtf8(c.name), fakeDetect);
        EXPECT_EQ(enumName(info.kind), enumName(c.kind)) << c.name << " " << c.mode.value_or("");
        EXPECT_EQ(info.hidden, c.hidden) << c.name;
    }
}

TEST(FileKindsTest, ExtensionRules)
{
    // A leading dot marks a hidden name rather than an extension, and with several dots the last
    // one counts.
    EXPECT_EQ(FileKinds::extension(QStringLiteral(".bashrc")), QString());
    EXPECT_EQ(FileKinds::extension(QStringLiteral("archive.")), QString());
    EXPECT_EQ(FileKinds::extension(QStringLiteral("makefile")), QString());
    EXPECT_EQ(FileKinds::extension(QStringLiteral("backup.tar.gz")), QStringLiteral("gz"));
}

TEST(FileKindsTest, WithoutInstalledDetectorNamesArePlainText)
{
    FileKinds::setLanguageDetector({});
    // Without a detector main.cpp ends up like data.xyz: it has an extension, but neither a table
    // nor a language gives it a kind.
    EXPECT_EQ(FileKinds::classify(false, false, std::nullopt, QStringLiteral("main.cpp")).kind,
              FileKind::other);
    FileKinds::setLanguageDetector(fakeDetect);
    EXPECT_EQ(FileKinds::classify(false, false, std::nullopt, QStringLiteral("main.cpp")).kind,
              FileKind::code);
    // The detector is shared by the whole process, so it is cleared for tests that run later.
    FileKinds::setLanguageDetector({});
}

} // namespace
} // namespace qm
