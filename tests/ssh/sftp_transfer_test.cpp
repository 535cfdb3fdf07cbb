#include "ssh/sys_ssh_transport.h"
#include "support/sshd_server.h"
#include "support/tcp_proxy.h"
#include "support/wait_task.h"
#include "support/resident_memory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace qm {
namespace {

// Streaming keeps resident memory flat. AddressSanitizer keeps freed blocks in a quarantine of
// up to 256 MiB, so under it the bound only rules out holding the whole file.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kResidentBound = 360ll * 1024 * 1024;
#else
constexpr qint64 kResidentBound = 64ll * 1024 * 1024;
#endif

using namespace std::chrono_literals;
using test::SshdServer;

using test::residentBytes;

QByteArray sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

class SftpTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    std::unique_ptr<SshTransport> connect(quint16 port = 0)
    {
        return test::waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}},
            {sshd.host(), port != 0 ? port : sshd.port(), sshd.user()}, 10s,
            [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
    }
    // The sha256 of a remote file as the host's own tool gives it.
    QByteArray remoteSha256(SshTransport& transport, const QString& path)
    {
        const SshExecResult r = test::waitForTask(transport.exec(QStringLiteral("sha256sum '%1'").arg(path)));
        return r.stdoutText.section(QLatin1Char(' '), 0, 0).toLatin1();
    }
    // Names in a remote folder (hidden ones too).
    QStringList remoteNames(SftpClient& sftp, const QString& folder)
    {
        QStringList names;
        for (const SftpClientEntry& e : test::waitForTask(sftp.list(folder))) {
            names << e.name;
        }
        names.sort();
        return names;
    }

    SshdServer sshd;
    SysSshConnector connector;
    QTemporaryDir local;
};

// Large files both ways, streamed: the bytes arrive whole and in order (checked against the
// host's own checksum), progress comes in several steps up to the size, and memory does not
// grow with the file.
TEST_F(SftpTransferTest, LargeFilesStreamBothWaysWithFlatMemory)
{
    constexpr qint64 kSize = 384ll * 1024 * 1024 + 12345; // not a multiple of any request size
    auto transport = connect();
    auto sftp = test::waitForTask(transport->openSftp());
    const QString home = test::waitForTask(sftp->home());
    const QString remote = home + QStringLiteral("/big.bin");
    test::waitForTask(transport->exec(QStringLiteral("head -c %1 /dev/urandom > '%2'").arg(kSize).arg(remote), std::nullopt, 60s));
    const QByteArray expected = remoteSha256(*transport, remote);
    ASSERT_EQ(expected.size(), 64);

    const QString target = local.filePath(QStringLiteral("big.bin"));
    const qint64 before = residentBytes();
    std::vector<std::pair<quint64, quint64>> progress;
    test::waitForTask(sftp->downloadToFile(remote, target, [&](quint64 done, quint64 total) {
        progress.emplace_back(done, total);
    }));
    const qint64 grown = residentBytes() - before;
    EXPECT_LT(grown, kResidentBound) << "resident memory grew by " << grown;
    EXPECT_EQ(sha256OfFile(target), expected);
    EXPECT_EQ(QFileInfo(target).size(), kSize);
    ASSERT_GT(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), std::make_pair(quint64(kSize), quint64(kSize)));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")})
        << "no temporary file is left";

    const QString back = home + QStringLiteral("/back.bin");
    progress.clear();
    const qint64 beforeUpload = residentBytes();
    test::waitForTask(sftp->uploadFromFile(target, back, [&](quint64 done, quint64 total) {
        progress.emplace_back(done, total);
    }));
    EXPECT_LT(residentBytes() - beforeUpload, kResidentBound);
    EXPECT_EQ(remoteSha256(*transport, back), expected);
    ASSERT_GT(progress.size(), 2u);
    EXPECT_EQ(progress.back(), std::make_pair(quint64(kSize), quint64(kSize)));
    // The connection's other channels still work on the same connection afterwards.
    EXPECT_EQ(test::waitForTask(transport->exec(QStringLiteral("echo still"))).stdoutText, QStringLiteral("still\n"));
}

// In-memory transfers go the same way; edge sizes around the request size, an empty file,
// a file replaced in place (keeping its permissions), and errors for missing files.
TEST_F(SftpTransferTest, BytesEdgeSizesReplaceAndErrors)
{
    auto transport = connect();
    auto sftp = test::waitForTask(transport->openSftp());
    const QString home = test::waitForTask(sftp->home());
    const QString folder = home + QStringLiteral("/edge");
    test::waitForTask(sftp->mkdir(folder));
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(255 * 1024 - 1), qsizetype(255 * 1024),
                                 qsizetype(255 * 1024 + 1), qsizetype(3 * 1024 * 1024 + 7)}) {
        SCOPED_TRACE(size);
        QByteArray payload(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            payload[i] = char((i * 131) ^ (i >> 9));
        }
        const QString path = folder + QStringLiteral("/f.bin");
        test::waitForTask(sftp->upload(path, payload));
        EXPECT_EQ(test::waitForTask(sftp->download(path)), payload);
        const QString localPath = local.filePath(QStringLiteral("f.bin"));
        test::waitForTask(sftp->downloadToFile(path, localPath));
        QFile file(localPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), payload);
    }
    EXPECT_EQ(remoteNames(*sftp, folder), QStringList{QStringLiteral("f.bin")}) << "no temporary file is left";

    test::waitForTask(sftp->chmod(folder + QStringLiteral("/f.bin"), 0600));
    test::waitForTask(sftp->upload(folder + QStringLiteral("/f.bin"), QByteArray("replaced")));
    EXPECT_EQ(test::waitForTask(sftp->download(folder + QStringLiteral("/f.bin"))), QByteArray("replaced"));
    EXPECT_EQ(test::waitForTask(sftp->stat(folder + QStringLiteral("/f.bin"))).permissions, 0600u);

    EXPECT_THROW(test::waitForTask(sftp->download(folder + QStringLiteral("/missing"))), SshChannelException);
    EXPECT_THROW(test::waitForTask(sftp->downloadToFile(folder + QStringLiteral("/missing"), local.filePath("m"))),
                 SshChannelException);
    EXPECT_FALSE(QFile::exists(local.filePath("m")));
    EXPECT_THROW(test::waitForTask(sftp->uploadFromFile(local.filePath("absent"), folder + QStringLiteral("/x"))),
                 SshChannelException);
    EXPECT_THROW(test::waitForTask(sftp->upload(home + QStringLiteral("/no/such/folder/x"), QByteArray("x"))),
                 SshChannelException);
    EXPECT_EQ(remoteNames(*sftp, folder), QStringList{QStringLiteral("f.bin")});
    // The client is still good for other requests after the failures.
    EXPECT_EQ(test::waitForTask(sftp->stat(folder + QStringLiteral("/f.bin"))).size, 8u);
}

// A link dropped in the middle of a transfer fails it with a clear error and leaves nothing
// under the final name, in either direction.
TEST_F(SftpTransferTest, DroppedLinkLeavesNoFinalFile)
{
    constexpr qint64 kSize = 96ll * 1024 * 1024;
    auto direct = connect();
    auto directSftp = test::waitForTask(direct->openSftp());
    const QString home = test::waitForTask(directSftp->home());
    const QString remote = home + QStringLiteral("/source.bin");
    test::waitForTask(direct->exec(QStringLiteral("head -c %1 /dev/urandom > '%2'").arg(kSize).arg(remote), std::nullopt, 60s));
    const QString localSource = local.filePath(QStringLiteral("source.bin"));
    test::waitForTask(directSftp->downloadToFile(remote, localSource));

    struct Case {
        const char* name;
        bool download;
    };
    for (const Case& c : {Case{"download", true}, Case{"upload", false}}) {
        SCOPED_TRACE(c.name);
        test::TcpProxy proxy(sshd.host(), sshd.port());
        auto transport = connect(proxy.port());
        auto sftp = test::waitForTask(transport->openSftp());
        const QString target = c.download ? local.filePath(QStringLiteral("target.bin"))
                                          : home + QStringLiteral("/target.bin");
        bool dropped = false;
        const auto dropHalfway = [&](quint64 done, quint64 total) {
            if (!dropped && done > 0 && done < total) {
                dropped = true;
                proxy.dropAll();
            }
        };
        QString error;
        try {
            if (c.download) {
                test::waitForTask(sftp->downloadToFile(remote, target, dropHalfway));
            } else {
                test::waitForTask(sftp->uploadFromFile(localSource, target, dropHalfway));
            }
        } catch (const SshChannelException& e) {
            error = e.message();
        }
        EXPECT_TRUE(dropped);
        EXPECT_FALSE(error.isEmpty()) << "the transfer reports its failure";
        if (c.download) {
            EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("source.bin")})
                << "neither the final nor a temporary file";
        } else {
            EXPECT_FALSE(remoteNames(*directSftp, home).contains(QStringLiteral("target.bin")));
        }
    }
}

// An upload over an existing file, on servers with and without the one-step rename: the old
// file holds its name until the new one takes it, the new one keeps the old permission bits
// (the server's umask would drop group write), and when no rename works at all the old content
// stays and nothing else is left in the folder.
TEST(SftpTransferReplaceTest, ReplacingKeepsTheOldFileUntilTheNewOneHasItsName)
{
    struct Case {
        const char* name;
        const char* denied;
        bool replaces;
    };
    for (const Case& c : {Case{"one-step rename", "", true},
                          Case{"one-step rename refused", "posix-rename", true},
                          Case{"every rename refused", "posix-rename,rename", false}}) {
        SCOPED_TRACE(c.name);
        SshdServer::Options options;
        options.sftpDeniedRequests = QString::fromLatin1(c.denied);
        SshdServer sshd(options);
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        SysSshConnector connector;
        auto transport = test::waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {sshd.host(), sshd.port(), sshd.user()}, 10s,
            [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
        auto sftp = test::waitForTask(transport->openSftp());
        const QString folder = test::waitForTask(sftp->home()) + QStringLiteral("/replace");
        test::waitForTask(sftp->mkdir(folder));
        const QString path = folder + QStringLiteral("/notes.txt");
        // Made by the host's shell: a server that refuses every rename cannot upload it.
        const SshExecResult made = test::waitForTask(
            transport->exec(QStringLiteral("printf 'old content' > '%1' && chmod 775 '%1'").arg(path)));
        ASSERT_EQ(made.exitCode, 0) << made.stderrText.toStdString();

        bool failed = false;
        try {
            test::waitForTask(sftp->upload(path, QByteArray("new content")));
        } catch (const SshChannelException&) {
            failed = true;
        }
        EXPECT_EQ(failed, !c.replaces);
        EXPECT_EQ(test::waitForTask(sftp->download(path)), c.replaces ? QByteArray("new content") : QByteArray("old content"));
        EXPECT_EQ(test::waitForTask(sftp->stat(path)).permissions, 0775u);
        QStringList names;
        for (const SftpClientEntry& e : test::waitForTask(sftp->list(folder))) {
            names << e.name;
        }
        EXPECT_EQ(names, QStringList{QStringLiteral("notes.txt")}) << "no temporary or set-aside file is left";
    }
}

} // namespace
} // namespace qm
