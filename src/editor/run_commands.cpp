#include "editor/run_commands.h"

#include "core/shell_quote.h"

#include <QHash>

namespace qm {

namespace {

// A command: the text before the file, whether the file follows, and the text after it.
struct Row {
    const char* before;
    bool takesFile;
    const char* after;
};

// Programs that build a binary write it into a folder of their own, never a fixed name in the
// shared /tmp that another account could plant or swap.
const QHash<QString, Row>& runRows()
{
    static const QHash<QString, Row> rows{
        {QStringLiteral("python"), {"python3 ", true, ""}},
        {QStringLiteral("javascript"), {"node ", true, ""}},
        {QStringLiteral("typescript"), {"npx tsx ", true, ""}},
        {QStringLiteral("php"), {"php ", true, ""}},
        {QStringLiteral("bash"), {"bash ", true, ""}},
        {QStringLiteral("dart"), {"dart run ", true, ""}},
        {QStringLiteral("go"), {"go run ", true, ""}},
        {QStringLiteral("ruby"), {"ruby ", true, ""}},
        {QStringLiteral("perl"), {"perl ", true, ""}},
        {QStringLiteral("lua"), {"lua ", true, ""}},
        {QStringLiteral("r"), {"Rscript ", true, ""}},
        {QStringLiteral("swift"), {"swift ", true, ""}},
        {QStringLiteral("kotlin"), {"kotlinc -script ", true, ""}},
        {QStringLiteral("java"), {"java ", true, ""}},
        {QStringLiteral("rust"), {"cargo run", false, ""}},
        {QStringLiteral("c"), {"d=$(mktemp -d) && cc ", true, " -o \"$d/quillmere_run\" && \"$d/quillmere_run\""}},
        {QStringLiteral("cpp"), {"d=$(mktemp -d) && c++ ", true, " -o \"$d/quillmere_run\" && \"$d/quillmere_run\""}},
        {QStringLiteral("elixir"), {"elixir ", true, ""}},
        {QStringLiteral("haskell"), {"runghc ", true, ""}},
        {QStringLiteral("groovy"), {"groovy ", true, ""}},
        {QStringLiteral("powershell"), {"pwsh ", true, ""}},
        {QStringLiteral("makefile"), {"make", false, ""}},
        {QStringLiteral("sql"), {"mysql < ", true, ""}},
        {QStringLiteral("pgsql"), {"psql -f ", true, ""}},
    };
    return rows;
}

const QHash<QString, Row>& debugRows()
{
    static const QHash<QString, Row> rows{
        {QStringLiteral("python"), {"python3 -m pdb ", true, ""}},
        {QStringLiteral("javascript"), {"node inspect ", true, ""}},
        {QStringLiteral("typescript"), {"node --inspect-brk --import tsx ", true, ""}},
        {QStringLiteral("php"), {"php -dxdebug.mode=debug -dxdebug.start_with_request=yes ", true, ""}},
        {QStringLiteral("bash"), {"bash -x ", true, ""}},
        {QStringLiteral("dart"), {"dart run --pause-isolates-on-start --enable-vm-service ", true, ""}},
        {QStringLiteral("go"), {"dlv debug", false, ""}},
        {QStringLiteral("ruby"), {"ruby -rdebug ", true, ""}},
        {QStringLiteral("perl"), {"perl -d ", true, ""}},
        // The binary is named after the working folder, which may hold blanks.
        {QStringLiteral("rust"), {"rust-lldb \"target/debug/$(basename \"$PWD\")\"", false, ""}},
        {QStringLiteral("c"), {"d=$(mktemp -d) && cc -g ", true, " -o \"$d/quillmere_dbg\" && lldb \"$d/quillmere_dbg\""}},
        {QStringLiteral("cpp"), {"d=$(mktemp -d) && c++ -g ", true, " -o \"$d/quillmere_dbg\" && lldb \"$d/quillmere_dbg\""}},
        {QStringLiteral("elixir"), {"iex ", true, ""}},
        {QStringLiteral("lua"), {"lua -i ", true, ""}},
    };
    return rows;
}

std::optional<QString> commandOf(const QHash<QString, Row>& rows, const QString& languageId, const QString& path)
{
    const auto row = rows.constFind(languageId);
    if (row == rows.constEnd()) {
        return std::nullopt;
    }
    QString command = QString::fromUtf8(row->before);
    if (row->takesFile) {
        command += shellQuote(path) + QString::fromUtf8(row->after);
    }
    return command;
}

} // namespace

namespace RunCommands {

std::optional<QString> run(const QString& languageId, const QString& path)
{
    return commandOf(runRows(), languageId, path);
}

std::optional<QString> debug(const QString& languageId, const QString& path)
{
    return commandOf(debugRows(), languageId, path);
}

std::optional<QString> runner(const QString& languageId)
{
    // The compilers are named for what they are, not for the folder set-up that comes first.
    if (languageId == QLatin1String("c")) {
        return QStringLiteral("cc");
    }
    if (languageId == QLatin1String("cpp")) {
        return QStringLiteral("c++");
    }
    const std::optional<QString> command = run(languageId, QStringLiteral("x"));
    if (!command) {
        return std::nullopt;
    }
    return command->section(QLatin1Char(' '), 0, 0);
}

} // namespace RunCommands

} // namespace qm
