/*
 * Maps a file to an editor language id by looking at the start of its text first and at its name
 * second. detect() reduces a path to its lowercase last part, tries the shebang, the modelines and
 * the markup opening of the text, then the exact name, name patterns and the extension, and ends
 * at "plaintext". The step that first finds an id decides, so the order of the steps is part of
 * the behaviour. The lookup tables are built on first use and then only read, and of() adds the
 * display name to the id that was found.
 */
#include "editor/language_detection.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace qm {

namespace {

using Table = QHash<QString, QString>;

// Each id with the names (or extensions, interpreters, modes) that map to it.
Table invert(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> rows)
{
    // A key listed twice keeps the id of the later row, because QHash::insert replaces the value.
    // Rows are written by id, but lookups go from key to id.
    Table table;
    for (const auto& [id, keys] : rows) {
        for (const char* key : keys) {
            table.insert(QString::fromUtf8(key), QString::fromUtf8(id));
        }
    }
    return table;
}

const Table& displayNames()
{
    // Built once, at the first call, and shared afterwards. This table also decides what isKnown()
    // accepts and what all() returns, so a new language mode needs a row here as well as in the
    // detection tables.
    static const Table table = [] {
        Table t;
        const std::initializer_list<std::pair<const char*, const char*>> rows = {
            {"plaintext", "Texte"}, {"apache", "Apache"}, {"bash", "Shell"}, {"c", "C"}, {"cmake", "CMake"},
            {"cpp", "C++"}, {"csharp", "C#"}, {"css", "CSS"}, {"dart", "Dart"}, {"diff", "Diff"},
            {"django", "Django"}, {"dockerfile", "Dockerfile"}, {"dos", "Batch"}, {"elixir", "Elixir"},
            {"erlang", "Erlang"}, {"go", "Go"}, {"gradle", "Gradle"}, {"graphql", "GraphQL"},
            {"groovy", "Groovy"}, {"handlebars", "Handlebars"}, {"haskell", "Haskell"}, {"http", "HTTP"},
            {"ini", "INI / TOML"}, {"java", "Java"}, {"javascript", "JavaScript"}, {"json", "JSON"},
            {"kotlin", "Kotlin"}, {"latex", "LaTeX"}, {"less", "Less"}, {"lua", "Lua"},
            {"makefile", "Makefile"}, {"markdown", "Markdown"}, {"nginx", "Nginx"}, {"nix", "Nix"},
            {"objectivec", "Objective-C"}, {"ocaml", "OCaml"}, {"perl", "Perl"}, {"pgsql", "PostgreSQL"},
            {"php", "PHP"}, {"powershell", "PowerShell"}, {"properties", "Properties / .env"},
            {"protobuf", "Protobuf"}, {"python", "Python"}, {"r", "R"}, {"ruby", "Ruby"}, {"rust", "Rust"},
            {"scala", "Scala"}, {"scss", "SCSS"}, {"sql", "SQL"}, {"swift", "Swift"}, {"twig", "Twig"},
            {"typescript", "TypeScript"}, {"vim", "Vim script"}, {"vue", "Vue"}, {"xml", "XML / HTML"},
            {"yaml", "YAML"},
        };
        for (const auto& [id, name] : rows) {
            t.insert(QString::fromUtf8(id), QString::fromUtf8(name));
        }
        return t;
    }();
    return table;
}

const Table& exactNames()
{
    // Keys must be lowercase, since detect() lowercases the name before the lookup. They are tried
    // before the extension, which lets "cargo.lock" be ini although the extension "lock" means
    // json, and "nginx.conf" be nginx although "conf" means ini.
    static const Table table = invert({
        {"apache", {"httpd.conf", "apache2.conf", ".htaccess"}},
        {"bash", {".bashrc", ".bash_profile", ".bash_aliases", ".profile", ".zshrc", ".zprofile", ".zshenv", ".tmux.conf",
                  "crontab"}},
        {"cmake", {"cmakelists.txt"}},
        {"dockerfile", {"dockerfile", "containerfile"}},
        {"go", {"go.mod"}},
        {"groovy", {"jenkinsfile"}},
        {"ini", {".editorconfig", "cargo.lock"}},
        {"json", {"composer.lock", "package-lock.json"}},
        {"makefile", {"makefile", "gnumakefile"}},
        {"markdown", {"readme", "changelog"}},
        {"nginx", {"nginx.conf", "mime.types"}},
        {"plaintext", {".htpasswd", ".gitignore", ".gitattributes", ".dockerignore", "sshd_config", "ssh_config", "config",
                       "authorized_keys", "known_hosts", "hosts", "fstab", "passwd", "go.sum", "license"}},
        {"properties", {".env", ".env.example", ".env.local", ".env.production", ".npmrc", ".yarnrc"}},
        {"ruby", {"vagrantfile", "gemfile", "rakefile", "podfile", "fastfile", "appfile", "brewfile"}},
        {"vim", {".vimrc"}},
        {"yaml", {"pubspec.lock", "procfile"}},
    });
    return table;
}

const Table& extensions()
{
    // Keys are lowercase and carry no dot. An extension shared by several languages can have one
    // id here: "h" gives c, and a C++ header of that name needs a modeline such as "vim: ft=cpp"
    // to be taken as cpp.
    static const Table table = invert({
        {"bash", {"sh", "bash", "zsh", "ksh", "fish"}},
        {"c", {"c", "h"}},
        {"cmake", {"cmake"}},
        {"cpp", {"cc", "cpp", "cxx", "hpp", "hh"}},
        {"csharp", {"cs"}},
        {"css", {"css"}},
        {"dart", {"dart"}},
        {"diff", {"diff", "patch"}},
        {"dos", {"bat", "cmd"}},
        {"elixir", {"ex", "exs"}},
        {"erb", {"erb"}},
        {"erlang", {"erl"}},
        {"go", {"go"}},
        {"gradle", {"gradle"}},
        {"graphql", {"graphql", "gql"}},
        {"groovy", {"groovy"}},
        {"handlebars", {"hbs", "handlebars"}},
        {"haskell", {"hs"}},
        {"http", {"http"}},
        // desktop entries are INI files.
        {"ini", {"toml", "ini", "cfg", "conf", "editorconfig", "service", "timer", "socket", "desktop"}},
        {"java", {"java"}},
        {"javascript", {"js", "mjs", "cjs", "jsx"}},
        {"json", {"json", "json5", "jsonc", "arb", "webmanifest", "lock"}},
        {"kotlin", {"kt", "kts"}},
        {"latex", {"tex", "bib"}},
        {"less", {"less"}},
        {"lua", {"lua"}},
        {"makefile", {"mk", "mak"}},
        {"markdown", {"md", "markdown", "mdx"}},
        {"nix", {"nix"}},
        {"objectivec", {"mm", "m"}},
        {"ocaml", {"ml", "mli"}},
        {"perl", {"pl", "pm"}},
        {"pgsql", {"psql", "pgsql"}},
        {"php", {"php", "phtml", "inc"}},
        {"plaintext", {"pbxproj", "rst", "txt", "text", "log", "csv", "tsv"}},
        {"powershell", {"ps1", "psm1"}},
        {"properties", {"properties", "env"}},
        {"protobuf", {"proto"}},
        {"python", {"py", "pyw", "pyi"}},
        {"r", {"r"}},
        {"ruby", {"rb", "rake", "gemspec"}},
        {"rust", {"rs"}},
        {"scala", {"scala"}},
        {"scss", {"scss", "sass"}},
        {"sql", {"sql"}},
        {"swift", {"swift"}},
        {"twig", {"twig"}},
        {"typescript", {"ts", "tsx", "mts"}},
        {"vim", {"vim"}},
        {"vue", {"vue"}},
        {"xml", {"html", "htm", "xhtml", "xml", "xsl", "xsd", "svg", "plist", "entitlements", "storyboard", "xib", "csproj",
                 "svelte"}},
        {"yaml", {"yaml", "yml"}},
        // Site configuration kept beside a web root, such as site.htaccess.
        {"apache", {"htaccess"}},
    });
    return table;
}

const Table& interpreters()
{
    // Program names are compared with their case kept, unlike file names and modeline modes, which
    // is why "Rscript" has its capital letter.
    static const Table table = invert({
        {"bash", {"bash", "sh", "zsh", "ksh", "dash", "fish"}},
        {"python", {"python", "python3", "python2"}},
        {"javascript", {"node", "nodejs"}},
        {"typescript", {"deno", "bun"}},
        {"php", {"php"}},
        {"ruby", {"ruby"}},
        {"perl", {"perl"}},
        {"dart", {"dart"}},
        {"lua", {"lua"}},
        {"powershell", {"pwsh"}},
        {"r", {"Rscript"}},
    });
    return table;
}

const Table& modelineModes()
{
    // Keys are lowercase because fromModelines() lowercases the captured mode. They are the names
    // that editors use for a mode, so some differ from the ids: "make" gives makefile and "dosini"
    // gives ini.
    static const Table table = invert({
        {"bash", {"sh", "shell", "zsh"}},
        {"python", {"python"}},
        {"ruby", {"ruby"}},
        {"perl", {"perl"}},
        {"php", {"php"}},
        {"yaml", {"yaml"}},
        {"json", {"json"}},
        {"javascript", {"javascript", "js"}},
        {"typescript", {"typescript"}},
        {"ini", {"dosini", "toml", "conf"}},
        {"nginx", {"nginx"}},
        {"apache", {"apache"}},
        {"dockerfile", {"dockerfile"}},
        {"makefile", {"make"}},
        {"markdown", {"markdown"}},
        {"xml", {"xml", "html"}},
        {"css", {"css"}},
        {"sql", {"sql"}},
        {"lua", {"lua"}},
        {"go", {"go"}},
        {"rust", {"rust"}},
        {"c", {"c"}},
        {"cpp", {"cpp"}},
        {"java", {"java"}},
        {"kotlin", {"kotlin"}},
        {"swift", {"swift"}},
        {"dart", {"dart"}},
        {"vim", {"vim"}},
        {"plaintext", {"text"}},
    });
    return table;
}

QString lastSlashPart(const QString& text)
{
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? text : text.mid(slash + 1);
}

// Takes the program from the "#!" line and looks it up, first as written and then without its
// version. None means that the line is no shebang or names a program outside the table, and
// fromHead() then goes on to the modelines.
std::optional<QString> fromShebang(const QString& firstLine)
{
    const QString& line = firstLine;
    qsizetype start = 0;
    while (start < line.size() && line.at(start).isSpace()) {
        ++start;
    }
    if (!QStringView(line).mid(start).startsWith(QLatin1String("#!"))) {
        return std::nullopt;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = line.mid(start + 2).trimmed().split(blanks, Qt::SkipEmptyParts);
    // A line with nothing but "#!" has no words, and first() must not be called on an empty list.
    if (words.isEmpty()) {
        return std::nullopt;
    }
    QString program = lastSlashPart(words.first());
    // env starts another program, so that program decides. Options are passed over:
    // "#!/usr/bin/env -S node" gives "node". If options are all that follows, the name stays empty
    // and matches nothing.
    if (program == QLatin1String("env") && words.size() >= 2) {
        program.clear();
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (!words.at(i).startsWith(QLatin1Char('-'))) {
                program = lastSlashPart(words.at(i));
                break;
            }
        }
    }
    const Table& table = interpreters();
    if (const auto hit = table.constFind(program); hit != table.constEnd()) {
        return *hit;
    }
    // Removes a version at the end: "python3.11" is not in the table, but "python" is. The name as
    // written is tried first, so a key that ends in a digit can still match.
    static const QRegularExpression version(QStringLiteral("[0-9.]+$"));
    QString bare = program;
    bare.remove(version);
    if (const auto hit = table.constFind(bare); hit != table.constEnd()) {
        return *hit;
    }
    return std::nullopt;
}

std::optional<QString> fromModelines(const QStringList& lines)
{
    // Matches lines such as "# vim: set ft=yaml:" and captures "yaml". The editor name with its
    // colon must come before the option, so an "ft=" elsewhere in ordinary text is not taken for a
    // modeline.
    static const QRegularExpression vim(
        QStringLiteral("\\b(?:vim?|ex):.*?\\b(?:ft|filetype|syntax|syn)\\s*=\\s*([A-Za-z0-9_+-]+)"));
    // The "mode:" part may be left out: "-*- python -*-" and "-*- mode: python -*-" both capture
    // "python".
    static const QRegularExpression emacs(QStringLiteral("-\\*-\\s*(?:mode:\\s*)?([A-Za-z0-9_+-]+)"));
    const Table& table = modelineModes();
    for (const QString& line : lines) {
        for (const QRegularExpression* form : {&vim, &emacs}) {
            const QRegularExpressionMatch match = form->match(line);
            if (!match.hasMatch()) {
                continue;
            }
            // A mode that is not in the table does not end the search; the other form and the
            // later lines still get their turn.
            if (const auto hit = table.constFind(match.captured(1).toLower()); hit != table.constEnd()) {
                return *hit;
            }
        }
    }
    return std::nullopt;
}

// Looks at how the first line begins, after any blanks. HTML gets the id "xml" because one mode
// serves both. The doctype is compared without regard to case, while the other openings must be in
// lowercase.
std::optional<QString> fromMarkup(const QString& firstLine)
{
    qsizetype start = 0;
    while (start < firstLine.size() && firstLine.at(start).isSpace()) {
        ++start;
    }
    const QStringView line = QStringView(firstLine).mid(start);
    if (line.startsWith(QLatin1String("<?xml"))) {
        return QStringLiteral("xml");
    }
    if (line.startsWith(QLatin1String("<?php"))) {
        return QStringLiteral("php");
    }
    if (line.startsWith(QLatin1String("<!doctype html"), Qt::CaseInsensitive) || line.startsWith(QLatin1String("<html"))) {
        return QStringLiteral("xml");
    }
    return std::nullopt;
}

std::optional<QString> fromHead(const QString& head)
{
    // The two-character break comes first in the pattern, so a Windows line end splits once and
    // does not leave an empty line that would use up one of the five lines kept below.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = head.split(breaks);
    if (lines.size() > 5) {
        lines.resize(5);
    }
    // split() returns at least one element, even for text without a line break, so first() is
    // valid here and in the markup test below.
    if (auto id = fromShebang(lines.first())) {
        return id;
    }
    // The modelines come before the markup test, so a file that opens with "<?xml" and names
    // another known mode in its first five lines gets that mode.
    if (auto id = fromModelines(lines)) {
        return id;
    }
    return fromMarkup(lines.first());
}

// Expects the lowercase last part of a path. The steps run from the most specific to the least,
// and none is returned when even the extension is unknown.
std::optional<QString> fromName(const QString& lower)
{
    if (const auto hit = exactNames().constFind(lower); hit != exactNames().constEnd()) {
        return *hit;
    }
    // Catches variants that the exact table does not list, such as ".env.staging", whose extension
    // "staging" would say nothing.
    if (lower.startsWith(QLatin1String(".env."))) {
        return QStringLiteral("properties");
    }
    // The word may stand at either end: "dockerfile.dev" and "api.dockerfile" both match.
    if (lower.startsWith(QLatin1String("dockerfile.")) || lower.endsWith(QLatin1String(".dockerfile"))) {
        return QStringLiteral("dockerfile");
    }
    if (lower.startsWith(QLatin1String("makefile."))) {
        return QStringLiteral("makefile");
    }
    if (lower.endsWith(QLatin1String(".blade.php"))) {
        return QStringLiteral("php");
    }
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    // A dot at the very end leaves no extension to look up. A dot at the start counts, so a file
    // called ".yml" is yaml. Only the part after the last dot is used: "data.json.txt" is looked
    // up as "txt".
    if (dot >= 0 && dot < lower.size() - 1) {
        if (const auto hit = extensions().constFind(lower.mid(dot + 1)); hit != extensions().constEnd()) {
            return *hit;
        }
    }
    return std::nullopt;
}

} // namespace

namespace LanguageDetection {

DetectedLanguage detect(const QString& name, const std::optional<QString>& head)
{
    const QString lower = lastSlashPart(name).toLower();
    // With no head, an empty one or one without a known mark, the name decides. A file "notes.txt"
    // that starts with "#!/bin/sh" is bash, though its name alone would give plaintext.
    if (head && !head->isEmpty()) {
        if (auto id = fromHead(*head)) {
            return of(*id);
        }
    }
    return of(fromName(lower).value_or(QStringLiteral("plaintext")));
}

DetectedLanguage of(const QString& id)
{
    // The second argument is the fallback of the lookup, so an id without a row becomes its own
    // display name.
    return DetectedLanguage{id, displayNames().value(id, id)};
}

bool isKnown(const QString& id)
{
    return displayNames().contains(id);
}

std::vector<DetectedLanguage> all()
{
    std::vector<DetectedLanguage> out;
    // Both ends of the loop come from the same static table; iterators of two separate copies
    // could not be compared.
    for (auto it = displayNames().constBegin(); it != displayNames().constEnd(); ++it) {
        out.push_back(DetectedLanguage{it.key(), it.value()});
    }
    return out;
}

} // namespace LanguageDetection

} // namespace qm
