/*
 * Exercises the sshd fixture from outside, with a real ssh client, a plain TCP connect and the
 * system's id command. The first test logs in by key, compares the output and the server log, then
 * stops the server and shows that its port is dead while its folder remains. The second shows that
 * the password account comes with start() and goes with stop(). Values needed after stop() are
 * read while the server still runs.
 */
#include "support/sshd_server.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// False covers both a refused connect and two seconds without an answer. The wait needs no running
// event loop.
bool acceptsTcp(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(2000);
}

TEST(SshdServer, AcceptsAKeyLoginWithTheSystemClientAndIsGoneAfterStop)
{
    SshdServer sshd;
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    EXPECT_TRUE(sshd.hostKeyFingerprint().startsWith(QStringLiteral("SHA256:")));
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one '='; the
    // fingerprint carries the 43.
    EXPECT_FALSE(sshd.hostKeyFingerprint().endsWith(QLatin1Char('=')));
    EXPECT_NE(sshd.hostKeyFingerprint(), sshd.hostKeyFingerprint(QStringLiteral("ssh-rsa")));

    QProcess ssh;
    ssh.start(QStringLiteral("ssh"), sshd.sshArgs(QStringLiteral("echo over-ssh; id -un")));
    ASSERT_TRUE(ssh.waitForFinished(30000));
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString() << sshd.logText().toStdString();
    EXPECT_EQ(QString::fromUtf8(ssh.readAllStandardOutput()),
              QStringLiteral("over-ssh\n") + sshd.user() + QLatin1Char('\n'));
    // The client checked the host key against our known_hosts, so it must be the fixture's.
    EXPECT_TRUE(sshd.logText().contains(SshdServer::fingerprintOf(sshd.clientPublicKey())));

    const quint16 port = sshd.port();
    const QString folder = sshd.dir();
    sshd.stop();
    EXPECT_FALSE(sshd.isRunning());
    EXPECT_FALSE(acceptsTcp(port));
    EXPECT_TRUE(QFileInfo::exists(folder)) << "the folder lives until the fixture is dropped";
}

TEST(SshdServer, PasswordUserExistsOnlyWhileRunning)
{
    SshdServer sshd(SshdServer::Options{.passwordUser = true});
    ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
    const QString name = sshd.passwordUser();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_FALSE(sshd.password().isEmpty());
    QProcess id;
    id.start(QStringLiteral("id"), {name});
    id.waitForFinished();
    EXPECT_EQ(id.exitCode(), 0);
    sshd.stop();
    // The finished QProcess is started again, so exitCode() now belongs to the second lookup.
    id.start(QStringLiteral("id"), {name});
    id.waitForFinished();
    EXPECT_NE(id.exitCode(), 0);
}

} // namespace
} // namespace qm::test
