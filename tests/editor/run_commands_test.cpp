/*
 * Checks the shell commands that run and debug a file, first as text and then by executing them. A
 * table gives, per language id, the expected run command, debug command and runner program, all
 * for one awkward file name. Two further tests create real files with names full of shell syntax
 * and pass the run command to /bin/sh through runIn, which shows that the quoting holds in
 * practice and not just on paper.
 */
#include "editor/run_commands.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

// One language's expectations; std::nullopt means that no such command is offered, as for the
// debugger of "r" or for everything in "yaml".
struct Row {
    const char* id;
    std::optional<const char*> run;
    std::optional<const char*> debug;
    std::optional<const char*> runner;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row. A
// failing case is then shown by its language id.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.id;
}

class CommandTable : public ::testing::TestWithParam<Row> {};

// This overload and the next bring both sides of a comparison to one type. Optionals of const
// char* would compare addresses, not characters.
std::optional<std::string> text(const std::optional<QString>& value)
{
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

std::optional<std::string> text(const std::optional<const char*>& value)
{
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

TEST_P(CommandTable, RunDebugAndRunner)
{
    const Row& row = GetParam();
    const QString id = QString::fromUtf8(row.id);
    // The quote and the blank make each command that takes the path prove its quoting. Inside
    // single quotes a quote is written as '\'', so the word becomes 'it'\''s here.x'.
    const QString path = QStringLiteral("it's here.x");
    EXPECT_EQ(text(RunCommands::run(id, path)), text(row.run));
    EXPECT_EQ(text(RunCommands::debug(id, path)), text(row.debug));
    EXPECT_EQ(text(RunCommands::runner(id)), text(row.runner));
}

// Some commands leave the path out: "cargo run", "make" and "dlv debug" work on the project in the
// current folder. C and C++ build into a folder from mktemp -d, so no binary lands beside the
// source, and "&&" keeps a failed build from starting anything.
INSTANTIATE_TEST_SUITE_P(
    Languages, CommandTable,
    ::testing::Values(
        Row{"python", "python3 'it'\\''s here.x'", "python3 -m pdb 'it'\\''s here.x'", "python3"},
        Row{"javascript", "node 'it'\\''s here.x'", "node inspect 'it'\\''s here.x'", "node"},
        Row{"typescript", "npx tsx 'it'\\''s here.x'", "node --inspect-brk --import tsx 'it'\\''s here.x'", "npx"},
        Row{"php", "php 'it'\\''s here.x'",
            "php -dxdebug.mode=debug -dxdebug.start_with_request=yes 'it'\\''s here.x'", "php"},
        Row{"bash", "bash 'it'\\''s here.x'", "bash -x 'it'\\''s here.x'", "bash"},
        Row{"dart", "dart run 'it'\\''s here.x'",
            "dart run --pause-isolates-on-start --enable-vm-service 'it'\\''s here.x'", "dart"},
        Row{"go", "go run 'it'\\''s here.x'", "dlv debug", "go"},
        Row{"ruby", "ruby 'it'\\''s here.x'", "ruby -rdebug 'it'\\''s here.x'", "ruby"},
        Row{"perl", "perl 'it'\\''s here.x'", "perl -d 'it'\\''s here.x'", "perl"},
        Row{"lua", "lua 'it'\\''s here.x'", "lua -i 'it'\\''s here.x'", "lua"},
        Row{"r", "Rscript 'it'\\''s here.x'", std::nullopt, "Rscript"},
        Row{"swift", "swift 'it'\\''s here.x'", std::nullopt, "swift"},
        Row{"kotlin", "kotlinc -script 'it'\\''s here.x'", std::nullopt, "kotlinc"},
        Row{"java", "java 'it'\\''s here.x'", std::nullopt, "java"},
        Row{"rust", "cargo run", "rust-lldb \"target/debug/$(basename \"$PWD\")\"", "cargo"},
        Row{"c", "d=$(mktemp -d) && cc 'it'\\''s here.x' -o \"$d/quillmere_run\" && \"$d/quillmere_run\"",
            "d=$(mktemp -d) && cc -g 'it'\\''s here.x' -o \"$d/quillmere_dbg\" && lldb \"$d/quillmere_dbg\"", "cc"},
        Row{"cpp", "d=$(mktemp -d) && c++ 'it'\\''s here.x' -o \"$d/quillmere_run\" && \"$d/quillmere_run\"",
            "d=$(mktemp -d) && c++ -g 'it'\\''s here.x' -o \"$d/quillmere_dbg\" && lldb \"$d/quillmere_dbg\"", "c++"},
        Row{"elixir", "elixir 'it'\\''s here.x'", "iex 'it'\\''s here.x'", "elixir"},
        Row{"haskell", "runghc 'it'\\''s here.x'", std::nullopt, "runghc"},
        Row{"groovy", "groovy 'it'\\''s here.x'", std::nullopt, "groovy"},
        Row{"powershell", "pwsh 'it'\\''s here.x'", std::nullopt, "pwsh"},
        Row{"makefile", "make", std::nullopt, "make"},
        Row{"sql", "mysql < 'it'\\''s here.x'", std::nullopt, "mysql"},
        Row{"pgsql", "psql -f 'it'\\''s here.x'", std::nullopt, "psql"},
        Row{"yaml", std::nullopt, std::nullopt, std::nullopt},
        Row{"markdown", std::nullopt, std::nullopt, std::nullopt},
        Row{"plaintext", std::nullopt, std::nullopt, std::nullopt}));

// Runs a command in `folder` through /bin/sh; (exit code, standard output).
std::pair<int, QString> runIn(const QString& folder, const QString& command)
{
    QProcess sh;
    sh.setWorkingDirectory(folder);
    // The command is a single argument after -c, so the shell is the only one to split or expand
    // it.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // Allows up to 60 s, as the C test compiles in here.
    sh.waitForFinished(60000);
    return {sh.exitCode(), QString::fromUtf8(sh.readAllStandardOutput())};
}

// Builds and runs a C file with a hostile name the way the run panel does, in a folder with a
// blank.
TEST(RunCommands, CBuildsIntoAPrivateFolderAndRuns)
{
    // Machines without cc skip the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("cc")).isEmpty()) {
        GTEST_SKIP() << "no C compiler";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("my project"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // If the name were expanded, $(touch pwned) would leave a file "pwned" in the working folder;
    // the last check looks for it.
    const QString name = QStringLiteral("it's $(touch pwned) here.c");
    QFile source(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("#include <stdio.h>\nint main(void) { puts(\"hello from c\"); return 0; }\n");
    // Closing flushes the source to disk before the compiler opens it.
    source.close();

    // The name is relative, so the command works only with `folder` as the working directory.
    const auto [code, out] = runIn(folder, *RunCommands::run(QStringLiteral("c"), name));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, QStringLiteral("hello from c\n"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

TEST(RunCommands, AScriptWithAHostileNameRunsAsOneWord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Holds a blank, a semicolon, both kinds of quote, a variable and a command substitution.
    // Unquoted, it would split into words and commands.
    const QString name = QStringLiteral("a b;'c'\"$HOME\"`id`.sh");
    QFile script(dir.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("echo \"ran $0\"\n");
    script.close();
    // The script needs no execute permission, since bash gets it as a file to read.
    const auto [code, out] = runIn(dir.path(), *RunCommands::run(QStringLiteral("bash"), name));
    EXPECT_EQ(code, 0);
    // bash sets $0 to the script argument as received, so the output repeats the name exactly as
    // the shell passed it on.
    EXPECT_EQ(out, QStringLiteral("ran ") + name + QLatin1Char('\n'));
}

} // namespace
} // namespace qm
