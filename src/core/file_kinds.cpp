/*
 * Sorts a directory entry into one `FileKind` by a fixed sequence of tests in which the first
 * match wins: link, folder, known extension, detected language, then the fallbacks for plain data,
 * plain text and the execute bit. The detector is shared by the whole process:
 * `setLanguageDetector` stores it, and the shorter `classify` hands it to the longer one, which
 * can also be called with a detector of its own. The word tables are built once, on first use, and
 * hold lower-case entries, so names are lower-cased before a lookup.
 */
#include "core/file_kinds.h"

#include <QSet>

#include <initializer_list>
#include <utility>

namespace qm {
namespace {

using Table = QSet<QString>;

Table table(std::initializer_list<const char*> entries)
{
    Table t;
    for (const char* e : entries) {
        t.insert(QString::fromLatin1(e));
    }
    return t;
}

// Extension tables, tested in this order before the language detection.
const std::pair<FileKind, Table>& extensionTable(int i)
{
    static const std::pair<FileKind, Table> tables[] = {
        {FileKind::image, table({"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "icns",
                                 "tiff", "tif", "heic", "avif", "psd", "ai"})},
        {FileKind::audio, table({"mp3", "wav", "flac", "aac", "ogg", "oga", "m4a", "wma", "aiff",
                                 "opus", "mid", "midi"})},
        {FileKind::video,
         table({"mp4", "mov", "mkv", "avi", "webm", "m4v", "wmv", "mpg", "mpeg", "flv"})},
        {FileKind::archive,
         table({"zip", "gz", "tgz", "bz2", "tbz", "xz", "txz", "zst", "7z", "rar", "tar", "lz",
                "lz4", "br", "deb", "rpm", "apk", "aab", "ipa", "dmg", "iso", "jar", "war"})},
        {FileKind::document,
         table({"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf",
                "pages", "numbers", "key", "epub"})},
        {FileKind::executable, table({"so", "dylib", "dll", "exe", "bin", "o", "a", "class", "pyc",
                                      "wasm", "appimage"})},
    };
    return tables[i];
}
// Must equal the number of rows in `tables`: a smaller value skips the last rows, a larger one
// reads past the array.
constexpr int extensionTableCount = 6;

const Table& plainData()
{
    static const Table t = table({"csv", "tsv", "log", "lock", "sqlite", "db", "db3", "sqlite3",
                                  "ndjson", "jsonl", "plist", "conf", "cfg", "cnf"});
    return t;
}

// Holds whole file names as well as extensions, because `classify` looks up both: "notes.txt"
// matches by "txt", "LICENSE" by its full lower-cased name.
const Table& plainText()
{
    static const Table t =
        table({"txt", "text", "nfo", "readme", "license", "authors", "changelog", "todo"});
    return t;
}

// Any language not listed here counts as code, so a new data, markup, style or script language has
// to be added to its table to get that kind.
FileKind kindOfLanguage(const QString& language)
{
    static const Table scripts =
        table({"bash", "powershell", "dos", "makefile", "dockerfile", "cmake", "gradle", "vim"});
    static const Table data =
        table({"json", "yaml", "ini", "properties", "sql", "pgsql", "graphql", "protobuf", "csv",
               "nginx", "apache", "http", "diff"});
    static const Table markup = table({"xml", "markdown", "latex", "handlebars", "twig", "django"});
    static const Table styles = table({"css", "scss", "less"});
    if (scripts.contains(language)) {
        return FileKind::script;
    }
    if (data.contains(language)) {
        return FileKind::data;
    }
    if (markup.contains(language)) {
        return FileKind::markup;
    }
    if (styles.contains(language)) {
        return FileKind::style;
    }
    return FileKind::code;
}

// Starts as an empty function, which `classify` tests for before calling it.
FileKinds::LanguageDetector& installedDetector()
{
    static FileKinds::LanguageDetector detector;
    return detector;
}

bool hasExecuteBit(const std::optional<QString>& mode)
{
    // An ls-style text such as "-rwxr-xr-x" has ten characters, with the execute positions at 3, 6
    // and 9; the length check keeps `at(9)` in range.
    if (!mode || mode->size() <= 9) {
        return false;
    }
    // Only a lower-case "x" is an execute bit; "s", "t", "S" and "T" without one are not.
    return mode->at(3) == u'x' || mode->at(6) == u'x' || mode->at(9) == u'x';
}

} // namespace

QString FileKinds::extension(const QString& lowerName)
{
    const qsizetype dot = lowerName.lastIndexOf(u'.');
    // "archive.tar.gz" gives "gz". ".bashrc" has its dot at 0 and "name." at the end, so both give
    // nothing, as does a name without a dot, where the index is -1.
    if (dot <= 0 || dot == lowerName.size() - 1) {
        return {};
    }
    return lowerName.mid(dot + 1);
}

void FileKinds::setLanguageDetector(LanguageDetector detector)
{
    installedDetector() = std::move(detector);
}

FileKindInfo FileKinds::classify(bool isDirectory, bool isLink, const std::optional<QString>& mode,
                                 const QString& name)
{
    return classify(isDirectory, isLink, mode, name, installedDetector());
}

FileKindInfo FileKinds::classify(bool isDirectory, bool isLink, const std::optional<QString>& mode,
                                 const QString& name, const LanguageDetector& detectLanguage)
{
    FileKindInfo info;
    // Set before the early returns, so links and folders carry it too.
    info.hidden = name.startsWith(u'.') && name != u"." && name != u"..";
    // Tested before the directory flag, so an entry with both flags set is shown as a link.
    if (isLink) {
        info.kind = FileKind::symlink;
        return info;
    }
    if (isDirectory) {
        info.kind = FileKind::folder;
        return info;
    }
    const QString lower = name.toLower();
    const QString ext = extension(lower);
    if (!ext.isEmpty()) {
        // Runs before the detector, so "logo.svg" stays an image even if the detector would name a
        // markup language for it.
        for (int i = 0; i < extensionTableCount; ++i) {
            const auto& [kind, exts] = extensionTable(i);
            if (exts.contains(ext)) {
                info.kind = kind;
                return info;
            }
        }
    }
    if (detectLanguage) {
        // The detector gets the name in its original case, unlike the tables.
        const QString language = detectLanguage(name);
        if (!language.isEmpty() && language != u"plaintext") {
            info.kind = kindOfLanguage(language);
            return info;
        }
    }
    // Reached when no language was found. "app.log" becomes data; "README" becomes text even with
    // an execute bit, since names are tested before the mode; "run" with "-rwxr-xr-x" becomes
    // executable. Of the rest, an unknown extension gives other and no extension gives text.
    if (!ext.isEmpty() && plainData().contains(ext)) {
        info.kind = FileKind::data;
    } else if ((!ext.isEmpty() && plainText().contains(ext)) || plainText().contains(lower)) {
        info.kind = FileKind::text;
    } else if (hasExecuteBit(mode)) {
        info.kind = FileKind::executable;
    } else if (!ext.isEmpty()) {
        info.kind = FileKind::other;
    } else {
        info.kind = FileKind::text;
    }
    return info;
}

} // namespace qm
