/*
 * Checks how text is quoted for the shell, first against fixed strings and then by a round trip
 * through /bin/sh. throughShell prints what the shell makes of a word, and hostileNames supplies
 * texts full of shell syntax that must come back unchanged. Paths have a rule of their own: a
 * leading "~" or "~/" stands for the home folder, and the rest is quoted like any other text.
 */
#include "editor/git_clone.h"

#include "core/shell_quote.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(GitCloneQuote, Forms)
{
    EXPECT_EQ(GitClone::quote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    // Empty text still needs a pair of quotes, or the argument would vanish from the command line.
    EXPECT_EQ(GitClone::quote(QString()), QStringLiteral("''"));
    EXPECT_EQ(GitClone::quote(QStringLiteral("my repo")), QStringLiteral("'my repo'"));
    // Each quote turns into '\'' between the outer pair, so two quotes give ''\'''\'''.
    EXPECT_EQ(GitClone::quote(QStringLiteral("''")), QStringLiteral("''\\'''\\'''"));
    // The same routine everywhere.
    EXPECT_EQ(GitClone::quote(QStringLiteral("a'b c")), shellQuote(QStringLiteral("a'b c")));

    // The shell does not expand "~" inside quotes, hence "$HOME", in double quotes so that a blank
    // in it does not split the word. "~user" is no home folder here and stays literal.
    EXPECT_EQ(GitClone::shellPath(QStringLiteral("~")), QStringLiteral("\"$HOME\""));
    EXPECT_EQ(GitClone::shellPath(QStringLiteral("~/src/my repo")), QStringLiteral("\"$HOME\"/'src/my repo'"));
    EXPECT_EQ(GitClone::shellPath(QStringLiteral("/srv/app")), QStringLiteral("'/srv/app'"));
    EXPECT_EQ(GitClone::shellPath(QStringLiteral("~user/x")), QStringLiteral("'~user/x'"));
    EXPECT_EQ(GitClone::shellPath(QStringLiteral("~user")), QStringLiteral("'~user'"));
}

// What /bin/sh makes of a word: printf '%s' WORD, with HOME set.
QString throughShell(const QString& word, const QString& home)
{
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    sh.setProcessEnvironment(env);
    // printf repeats its format for each argument, so a word that fell apart shows extra bars: a b
    // would print "a|b|".
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + word});
    sh.waitForFinished(10000);
    return QString::fromUtf8(sh.readAllStandardOutput());
}

// The list is static, so the reference stays valid after the call.
const QStringList& hostileNames()
{
    static const QStringList names{
        QStringLiteral("plain"),
        QStringLiteral(""),
        QStringLiteral("two words"),
        QStringLiteral("it's"),
        QStringLiteral("'"),
        QStringLiteral("'''"),
        QStringLiteral("\"double\""),
        QStringLiteral("$(touch pwned)"),
        QStringLiteral("`touch pwned`"),
        QStringLiteral("$HOME ${PATH} $1 $@ $*"),
        QStringLiteral("a;touch pwned;b"),
        QStringLiteral("a && touch pwned || b | c"),
        QStringLiteral("* ? [a-z] ~ ~root"),
        QStringLiteral("back\\slash \\' \\\\"),
        QStringLiteral("-n"),
        QStringLiteral("--"),
        QStringLiteral("new\nline\ttab"),
        QStringLiteral("<in >out 2>&1"),
        QStringLiteral("#comment"),
        QStringLiteral("!history"),
        QStringLiteral("üñíçødé — 日本語"),
        QStringLiteral("'; touch pwned; echo '"),
    };
    return names;
}

TEST(GitCloneQuote, TheShellGetsEveryHostileTextBackAsOneWord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& name : hostileNames()) {
        EXPECT_EQ(throughShell(GitClone::quote(name), dir.path()), name + QLatin1Char('|')) << name.toStdString();
        // A path that does not start with "~/" stays exactly as typed.
        if (name != QLatin1String("~") && !name.startsWith(QLatin1String("~/"))) {
            EXPECT_EQ(throughShell(GitClone::shellPath(name), dir.path()), name + QLatin1Char('|')) << name.toStdString();
        }
        // Under "~/" the rest is one word after the home folder.
        EXPECT_EQ(throughShell(GitClone::shellPath(QStringLiteral("~/") + name), dir.path() + QStringLiteral("/x y")),
                  dir.path() + QStringLiteral("/x y/") + name + QLatin1Char('|'))
            << name.toStdString();
    }
    EXPECT_EQ(throughShell(GitClone::shellPath(QStringLiteral("~")), QStringLiteral("/home/a b")),
              QStringLiteral("/home/a b|"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    // throughShell sets no working directory, so a `touch pwned` that got executed would leave its
    // file here.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

} // namespace
} // namespace qm
