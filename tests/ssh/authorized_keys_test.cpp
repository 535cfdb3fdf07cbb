#include "ssh/authorized_keys.h"

#include "core/shell_quote.h"
#include "support/sshd_server.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

const QString kEd25519 = QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIGq7bFv0a1Jb3Rr3gq0kC7m0hM8b2pR4xkz2Qk9l8hS1");

TEST(AuthorizedKeys, ParsesLines)
{
    struct Case {
        const char* name;
        QString line;
        std::optional<AuthorizedKeyLine> expected;
    };
    const std::vector<Case> cases{
        {"options with a quoted command", QStringLiteral("command=\"echo a b\",no-pty ssh-ed25519 ") + kEd25519 + QStringLiteral(" me@laptop  work"),
         AuthorizedKeyLine{QStringLiteral("ssh-ed25519"), kEd25519, QStringLiteral("me@laptop work"),
                           QStringLiteral("command=\"echo a b\",no-pty")}},
        {"plain key with tabs", QStringLiteral("\tssh-rsa\tAAAAB3 ") ,
         AuthorizedKeyLine{QStringLiteral("ssh-rsa"), QStringLiteral("AAAAB3"), std::nullopt, std::nullopt}},
        {"security key with suffix", QStringLiteral("sk-ssh-ed25519@openssh.com AAAA c"),
         AuthorizedKeyLine{QStringLiteral("sk-ssh-ed25519@openssh.com"), QStringLiteral("AAAA"), QStringLiteral("c"), std::nullopt}},
        {"ecdsa", QStringLiteral("ecdsa-sha2-nistp256 AAAAE2"),
         AuthorizedKeyLine{QStringLiteral("ecdsa-sha2-nistp256"), QStringLiteral("AAAAE2"), std::nullopt, std::nullopt}},
        {"comment line", QStringLiteral("  # ssh-ed25519 AAAA"), std::nullopt},
        {"empty line", QStringLiteral("   "), std::nullopt},
        {"one word", QStringLiteral("ssh-ed25519"), std::nullopt},
        {"first two words are not key types", QStringLiteral("from=\"x\" no-pty ssh-ed25519 AAAA"), std::nullopt},
        {"capital key type", QStringLiteral("SSH-ED25519 AAAA"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AuthorizedKeys::parseLine(c.line), c.expected) << c.name;
    }
    const QString line = QStringLiteral("no-pty ssh-ed25519 AAAA a  b");
    EXPECT_EQ(AuthorizedKeys::keyPrefixOfLine(line), QStringLiteral("ssh-ed25519 AAAA"));
    EXPECT_EQ(AuthorizedKeys::commentOfLine(line), QStringLiteral("a b"));
    EXPECT_EQ(AuthorizedKeys::keyPrefixOfLine(QStringLiteral("#x")), std::nullopt);
    EXPECT_EQ(AuthorizedKeys::matchPrefix(QStringLiteral(" ssh-ed25519   AAAA c d")), QStringLiteral("ssh-ed25519 AAAA"));
}

TEST(AuthorizedKeys, NormalisesPublicKeys)
{
    const QString key = QStringLiteral("ssh-ed25519 ") + kEd25519 + QStringLiteral(" me");
    EXPECT_EQ(AuthorizedKeys::normalizePublicKey(key + QStringLiteral("\r\n")), key);
    struct Case {
        QString input;
        std::string message;
    };
    const std::vector<Case> cases{
        {QStringLiteral("ssh-ed25519 AAAA\nssh-ed25519 BBBB"), "public key must be a single line"},
        {QStringLiteral("ssh-ed25519\nAAAA"), "public key must be a single line"},
        {QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"), "not an OpenSSH public key line"},
        {QStringLiteral("ssh-ed25519 AAAA;rm"), "not an OpenSSH public key line"},
        {QString(), "not an OpenSSH public key line"},
    };
    for (const Case& c : cases) {
        try {
            AuthorizedKeys::installScript(c.input);
            ADD_FAILURE() << "accepted " << c.input.toStdString();
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.input.toStdString();
        }
    }
}

TEST(AuthorizedKeys, ReadsTheScriptsMarkers)
{
    struct Case {
        const char* name;
        QString out;
        QString err;
        std::optional<int> exit;
        InstallKeyResult expected;
    };
    const QString longError = QString(300, QLatin1Char('e'));
    const std::vector<Case> cases{
        {"installed", QStringLiteral("quillmere:installed\n"), {}, 0, {InstallKeyOutcome::installed, std::nullopt}},
        {"present after other text", QStringLiteral("motd\n  quillmere:present  \n"), {}, 0,
         {InstallKeyOutcome::alreadyPresent, std::nullopt}},
        {"error marker", QStringLiteral("quillmere:error: cannot write /h/.ssh/authorized_keys \n"), QStringLiteral("x"), 2,
         {InstallKeyOutcome::failed, QStringLiteral("cannot write /h/.ssh/authorized_keys")}},
        {"first marker decides", QStringLiteral("quillmere:error:a\nquillmere:installed"), {}, 0,
         {InstallKeyOutcome::failed, QStringLiteral("a")}},
        {"long standard error", {}, longError + QStringLiteral("\nsecond"), 1,
         {InstallKeyOutcome::failed, QString(160, QLatin1Char('e')) + QStringLiteral("...")}},
        {"exit code only", QStringLiteral("noise"), QStringLiteral("  "), 127, {InstallKeyOutcome::failed, QStringLiteral("exit 127")}},
        {"nothing at all", {}, {}, std::nullopt, {InstallKeyOutcome::failed, QStringLiteral("no answer from the host")}},
    };
    for (const Case& c : cases) {
        const InstallKeyResult result = AuthorizedKeys::parseInstallResult(c.out, c.err, c.exit);
        EXPECT_EQ(result, c.expected) << c.name << ": " << result.toString().toStdString();
    }
    EXPECT_EQ(cases[4].expected.message->size(), 163);
    EXPECT_EQ((InstallKeyResult{InstallKeyOutcome::failed, QStringLiteral("timeout")}).toString(),
              QStringLiteral("InstallKeyResult(failed, timeout)"));
    EXPECT_EQ(toString(InstallKeyOutcome::alreadyPresent), QStringLiteral("InstallKeyOutcome.alreadyPresent"));
}

// The install script run for real by a login shell on the sshd fixture.
class InstallScriptOnHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    struct Run {
        QString out;
        QString err;
        int exit = -1;
    };

    Run runScript(const QString& home, const QString& publicKey)
    {
        const QString command = QStringLiteral("HOME=") + shellQuote(home) + QStringLiteral(" sh -c ")
                                + shellQuote(AuthorizedKeys::installScript(publicKey));
        QProcess ssh;
        ssh.start(QStringLiteral("ssh"), sshd.sshArgs(command));
        EXPECT_TRUE(ssh.waitForFinished(30000));
        return {QString::fromUtf8(ssh.readAllStandardOutput()), QString::fromUtf8(ssh.readAllStandardError()),
                ssh.exitCode()};
    }

    bool loginWorks(const QString& keyPath)
    {
        QStringList args = sshd.sshArgs(QStringLiteral("echo in"));
        const qsizetype i = args.indexOf(QStringLiteral("-i"));
        if (i >= 0) {
            args[i + 1] = keyPath;
        } else {
            args.prepend(keyPath);
            args.prepend(QStringLiteral("-i"));
        }
        QProcess ssh;
        ssh.start(QStringLiteral("ssh"), args);
        ssh.waitForFinished(30000);
        return ssh.exitCode() == 0 && ssh.readAllStandardOutput() == "in\n";
    }

    test::SshdServer sshd;
};

TEST_F(InstallScriptOnHost, AddsTheKeyOnceToTheFixturesAuthorizedKeys)
{
    // The login user's own home: the fixture's sshd reads its ~/.ssh/authorized_keys.
    const QString home = sshd.homeDir();

    const QString keyPath = sshd.generateKey(QStringLiteral("installed"), QStringLiteral("ed25519"), {}, false, false);
    QFile pubFile(keyPath + QStringLiteral(".pub"));
    ASSERT_TRUE(pubFile.open(QIODevice::ReadOnly));
    const QString publicKey = QString::fromUtf8(pubFile.readAll());
    ASSERT_FALSE(loginWorks(keyPath)) << "the new key is not authorised yet";

    const Run first = runScript(home, publicKey);
    EXPECT_EQ(AuthorizedKeys::parseInstallResult(first.out, first.err, first.exit),
              (InstallKeyResult{InstallKeyOutcome::installed, std::nullopt}))
        << first.out.toStdString() << first.err.toStdString();
    EXPECT_TRUE(loginWorks(keyPath)) << sshd.logText().toStdString();

    // The same key with other options and comment is recognised by type and data.
    const QString variant = AuthorizedKeys::matchPrefix(publicKey) + QStringLiteral(" another comment's text");
    const Run second = runScript(home, variant);
    EXPECT_EQ(AuthorizedKeys::parseInstallResult(second.out, second.err, second.exit).outcome,
              InstallKeyOutcome::alreadyPresent);
    QFile keys(home + QStringLiteral("/.ssh/authorized_keys"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(keys.readAll()).count(AuthorizedKeys::matchPrefix(publicKey)), 1);
}

TEST_F(InstallScriptOnHost, CountsOnlyLinesThatAuthoriseTheKeyAsPresent)
{
    const QString key = QStringLiteral("ssh-ed25519 ") + kEd25519 + QStringLiteral(" mine");
    const QString prefix = AuthorizedKeys::matchPrefix(key);
    struct Case {
        const char* name;
        QString existing;
        InstallKeyOutcome expected;
    };
    const Case cases[] = {
        {"commented out", QStringLiteral("# ") + key + QLatin1Char('\n'), InstallKeyOutcome::installed},
        {"commented out after spaces", QStringLiteral(" \t#") + prefix + QLatin1Char('\n'),
         InstallKeyOutcome::installed},
        {"with options", QStringLiteral("no-pty,from=\"10.0.0.1\" ") + prefix + QStringLiteral(" other\n"),
         InstallKeyOutcome::alreadyPresent},
        {"after a comment line", QStringLiteral("# mine\n") + prefix + QLatin1Char('\n'),
         InstallKeyOutcome::alreadyPresent},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A home of the login user's own, holding the existing lines.
        const QString home = sshd.homeDir() + QStringLiteral("/home-") + QString::number(++n);
        QProcess seed;
        sshd.startAsSessionUser(seed, QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("mkdir -p \"$1/.ssh\" && cat > \"$1/.ssh/authorized_keys\""),
                                 QStringLiteral("sh"), home});
        seed.write(c.existing.toUtf8());
        seed.closeWriteChannel();
        ASSERT_TRUE(seed.waitForFinished(10000));
        ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();
        QFile keys(home + QStringLiteral("/.ssh/authorized_keys"));
        const Run run = runScript(home, key);
        EXPECT_EQ(AuthorizedKeys::parseInstallResult(run.out, run.err, run.exit).outcome, c.expected)
            << run.out.toStdString() << run.err.toStdString();
        ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
        const QString after = QString::fromUtf8(keys.readAll());
        keys.close();
        EXPECT_EQ(after, c.expected == InstallKeyOutcome::installed ? c.existing + key + QLatin1Char('\n') : c.existing);
    }
}

TEST_F(InstallScriptOnHost, KeyAfterALastLineWithoutItsLineBreakStandsOnItsOwnLine)
{
    // The user's own key as the file's last line, without a final line break (echo -n, an editor).
    const QString ownPath = sshd.generateKey(QStringLiteral("own"), QStringLiteral("ed25519"), {}, false, false);
    const QString ownLine = test::readText(ownPath + QStringLiteral(".pub")).trimmed();
    const QString file = sshd.homeDir() + QStringLiteral("/.ssh/authorized_keys");
    const auto [seeded, ignored] =
        sshd.runAsSessionUser(QStringLiteral("mkdir -p ~/.ssh && printf %s ") + shellQuote(ownLine) + QStringLiteral(" > ~/.ssh/authorized_keys"));
    ASSERT_EQ(seeded, 0);
    ASSERT_TRUE(loginWorks(ownPath)) << sshd.logText().toStdString();

    const QString newPath = sshd.generateKey(QStringLiteral("added"), QStringLiteral("ed25519"), {}, false, false);
    const QString newLine = test::readText(newPath + QStringLiteral(".pub")).trimmed();
    const Run run = runScript(sshd.homeDir(), newLine);
    EXPECT_EQ(AuthorizedKeys::parseInstallResult(run.out, run.err, run.exit).outcome, InstallKeyOutcome::installed)
        << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(test::readText(file), ownLine + QLatin1Char('\n') + newLine + QLatin1Char('\n'));
    EXPECT_TRUE(loginWorks(ownPath));
    EXPECT_TRUE(loginWorks(newPath));
}

TEST_F(InstallScriptOnHost, CreatesTheFolderAndFileOwnerOnlyAndReportsErrors)
{
    // A home the script has to create, owned by the login user.
    const QString home = sshd.homeDir() + QStringLiteral("/fresh-home");
    const QString key = QStringLiteral("ssh-ed25519 ") + kEd25519 + QStringLiteral(" it's mine");
    const Run run = runScript(home, key);
    EXPECT_EQ(AuthorizedKeys::parseInstallResult(run.out, run.err, run.exit).outcome, InstallKeyOutcome::installed)
        << run.out.toStdString() << run.err.toStdString();
    const QFileInfo folder(home + QStringLiteral("/.ssh"));
    const QFileInfo file(home + QStringLiteral("/.ssh/authorized_keys"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(folder.permissions() & (others | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(file.permissions() & (others | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner);
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), key + QLatin1Char('\n')) << "the quote in the comment is kept";

    // A home where ~/.ssh is a plain file cannot be prepared.
    QTemporaryDir broken;
    QFile blocker(broken.path() + QStringLiteral("/.ssh"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Run failed = runScript(broken.path(), key);
    const InstallKeyResult result = AuthorizedKeys::parseInstallResult(failed.out, failed.err, failed.exit);
    EXPECT_EQ(result.outcome, InstallKeyOutcome::failed);
    EXPECT_EQ(result.message, QStringLiteral("cannot prepare ") + broken.path() + QStringLiteral("/.ssh"));
    EXPECT_EQ(failed.exit, 2);
}

} // namespace
} // namespace qm
