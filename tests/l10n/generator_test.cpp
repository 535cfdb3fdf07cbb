// The catalogue generator refuses data that would give a wrong or incomplete catalogue.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The smallest English file that has each kind of message: a plain text, a placeholder, a plural
// with a second argument, and a select. The entries with '@' give the placeholder types. The other
// languages are checked against these keys, so a key added here must also go into the German and
// French samples below, and into the missing keys that they expect.
const char* const kTemplate = R"({
  "@@locale": "en",
  "hello": "Hello",
  "greet": "Hello {name}",
  "@greet": {"placeholders": {"name": {"type": "text"}}},
  "files": "{count, plural, =0 {no file} =1 {1 file} other {{count} files}} in {name}",
  "@files": {"placeholders": {"count": {"type": "integer"}, "name": {"type": "text"}}},
  "kind": "{kind, select, faceId {Face ID} other {Biometrics}}",
  "@kind": {"placeholders": {"kind": {"type": "text"}}}
})";

struct GeneratorRun {
    int exitCode;
    QString errors;
};

// Runs the generator as a separate process, with its output going to "out" inside the data
// directory. A test that checks whether output was written therefore needs a directory that no
// earlier run has used.
GeneratorRun generate(const QString& dataDir, const QString& languages)
{
    QProcess p;
    p.start(QStringLiteral(QM_PYTHON),
            {QStringLiteral(QM_L10N_GENERATOR), QStringLiteral("--data-dir"), dataDir,
             QStringLiteral("--out-dir"), dataDir + QStringLiteral("/out"), QStringLiteral("--languages"),
             languages});
    p.waitForFinished(60000);
    // A crash has no useful exit code. It is given as -1, which is neither the 0 nor the 1 that
    // the tests expect, so a crash is not taken for an orderly refusal.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

// ASSERT_TRUE works only in a function that returns void, and on failure it leaves this function,
// not the test that called it. The file is closed when f goes out of scope, so its text is on disk
// before the generator starts.
void write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

TEST(Generator, AcceptsCompleteData)
{
    QTemporaryDir dir;
    write(dir.filePath("app_en.json"), kTemplate);
    // The translation differs in form from the English on purpose: the placeholder comes first,
    // '#' stands for the count, and the plural uses "one" and has no text for zero. Such
    // differences must be accepted as long as the keys and the placeholder names agree.
    write(dir.filePath("app_de.json"), R"({
      "@@locale": "de",
      "hello": "Hallo",
      "greet": "{name}, hallo",
      "files": "{count, plural, one {eine Datei} other {# Dateien}} in {name}",
      "kind": "{kind, select, faceId {Face ID} other {Biometrie}}"
    })");
    const GeneratorRun run = generate(dir.path(), QStringLiteral("de,en"));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const char* name : {"app_localizations.h", "app_localizations.cpp", "app_localizations_de.cpp",
                             "app_localizations_en.cpp"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out/") + QString::fromLatin1(name)))) << name;
}

TEST(Generator, RejectsBadData)
{
    struct Case {
        const char* what;
        QByteArray german;   // app_de.json; empty: none
        QByteArray english;  // app_en.json; empty: the template
        QString expectedError;
    };
    // A piece of a JSON object, without its braces and without "files". Most German rows join it
    // to a "files" text of their own, so that the fault named in the row is the only one in the
    // data.
    const QByteArray good = R"("hello": "Hallo", "greet": "Hallo {name}", "kind": "{kind, select, other {B}}")";
    const std::vector<Case> cases{
        {"a language without its file", {}, {}, "no texts for 'de'"},
        {"a missing key",
         R"({"@@locale": "de", "hello": "Hallo", "greet": "Hallo {name}", "kind": "{kind, select, other {B}}"})",
         {}, "missing key(s): files"},
        {"an unknown key",
         R"({"@@locale": "de", "bye": "x", )" + good + R"(, "files": "{count} {name}"})", {},
         "unknown key(s): bye"},
        {"a placeholder the message does not take",
         R"({"@@locale": "de", )" + good + R"(, "files": "{count} {nmae}"})", {},
         "unknown placeholder 'nmae'"},
        {"a plural without other",
         R"({"@@locale": "de", )" + good + R"(, "files": "{count, plural, one {x}} {name}"})", {},
         "plural without an 'other' case"},
        {"a plural on a text",
         R"({"@@locale": "de", )" + good + R"(, "files": "{name, plural, other {x}} {count}"})", {},
         "plural needs an integer"},
        {"an unclosed placeholder",
         R"({"@@locale": "de", )" + good + R"(, "files": "{count {name}"})", {}, "files"},
        {"an unknown plural form",
         R"({"@@locale": "de", )" + good + R"(, "files": "{count, plural, =5 {x} other {y}} {name}"})", {},
         "unsupported plural form '=5'"},
        {"the wrong locale",
         R"({"@@locale": "fr", )" + good + R"(, "files": "{count} {name}"})", {}, "\"@@locale\" must be \"de\""},
        {"an English text that leaves out a parameter", {},
         R"({"@@locale": "en", "hello": "Hi", "greet": "Hello",
             "@greet": {"placeholders": {"name": {"type": "text"}}}})",
         "greet: the English text leaves out name"},
        {"a placeholder without a type", {},
         R"({"@@locale": "en", "greet": "Hello {name}", "@greet": {"placeholders": {"name": {}}}})",
         "placeholder 'name' has no type"},
        {"a key that cannot be a member", {},
         R"({"@@locale": "en", "delete": "Delete"})", "reserved name"},
    };
    for (const Case& c : cases) {
        // A new directory for each row, because the check at the end of the loop body requires
        // that "out" does not exist.
        QTemporaryDir dir;
        write(dir.filePath("app_en.json"), c.english.isEmpty() ? QByteArray(kTemplate) : c.english);
        if (!c.german.isEmpty())
            write(dir.filePath("app_de.json"), c.german);
        // German is asked for in each row, even where only the English file is at fault and there
        // is no app_de.json. The English error must be reported in those rows all the same.
        const GeneratorRun run = generate(dir.path(), QStringLiteral("de,en"));
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Python also exits with 1 after an uncaught exception, so the code alone would not show
        // that the data was refused for the expected reason.
        EXPECT_TRUE(run.errors.contains(c.expectedError)) << c.what << ": " << run.errors.toStdString();
        EXPECT_FALSE(QDir(dir.filePath("out")).exists()) << c.what << ": wrote output";
    }
}

// After a merge adds keys to the template, one run names every key that each language lacks, and
// the listing tool gives the same keys with their English texts.
TEST(Generator, ListsEveryMissingKeyOfEveryLanguage)
{
    QTemporaryDir dir;
    write(dir.filePath("app_en.json"), kTemplate);
    // German lacks two keys, and French has all of them and one too many. A single run has to
    // report both languages and not stop at the first.
    write(dir.filePath("app_de.json"), R"({"@@locale": "de", "hello": "Hallo", "kind": "{kind, select, other {B}}"})");
    write(dir.filePath("app_fr.json"), R"({"@@locale": "fr", "hello": "Bonjour", "greet": "Bonjour {name}",
      "files": "{count} {name}", "kind": "{kind, select, other {B}}", "gone": "x"})");
    const GeneratorRun run = generate(dir.path(), QStringLiteral("de,en,fr"));
    EXPECT_EQ(run.exitCode, 1);
    for (const char* line : {"app_de.json: 2 missing key(s): greet, files", "  missing greet", "  missing files",
                             "app_fr.json: 1 unknown key(s): gone", "missing_keys.py"})
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(line))) << line << ": " << run.errors.toStdString();

    QProcess tool;
    // The listing tool is looked up beside the generator script, so the two must stay in the same
    // directory.
    tool.start(QStringLiteral(QM_PYTHON), {QFileInfo(QStringLiteral(QM_L10N_GENERATOR)).dir().filePath("missing_keys.py"),
                                          QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--english")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    const QString listed = QString::fromUtf8(tool.readAllStandardOutput());
    // Fields are separated by tabs: language, key, English text, then the placeholders as
    // name:type joined by commas. A key that the template does not have is given as the language,
    // the word "unknown" and the key. The comparison is exact, so the order of the lines counts as
    // well.
    EXPECT_EQ(listed, QStringLiteral("de\tgreet\tHello {name}\tname:text\n"
                                     "de\tfiles\t{count, plural, =0 {no file} =1 {1 file} other {{count} files}} in "
                                     "{name}\tcount:integer,name:text\n"
                                     "fr\tunknown\tgone\n"));

    // Once complete, the tool says nothing and succeeds.
    write(dir.filePath("app_de.json"), R"({"@@locale": "de", "hello": "Hallo", "greet": "Hallo {name}",
      "files": "{count} {name}", "kind": "{kind, select, other {B}}"})");
    // Naming "de" limits the listing to German. The French file in the same directory still has
    // its unknown key, which would otherwise be listed. The process object can be started again
    // because its first run has ended.
    tool.start(QStringLiteral(QM_PYTHON), {QFileInfo(QStringLiteral(QM_L10N_GENERATOR)).dir().filePath("missing_keys.py"),
                                          QStringLiteral("--data-dir"), dir.path(), QStringLiteral("de")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
}

TEST(Generator, RejectsABadAliasTable)
{
    QTemporaryDir dir;
    write(dir.filePath("app_en.json"), kTemplate);
    // The alias points at "helo", while the template has "hello". Only English is asked for, so no
    // absent translation adds an error of its own.
    write(dir.filePath("aliases.json"), R"({"aliases": {"salute": "helo"}})");
    const GeneratorRun run = generate(dir.path(), QStringLiteral("en"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("unknown target 'helo'"))) << run.errors.toStdString();
}

} // namespace
