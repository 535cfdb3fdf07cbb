#pragma once

// A file browser on the real sshd fixture: a connection, one SFTP client and a fresh folder
// under the session user's home, removed again (read-only parts too) after each test.
#include "ssh/sys_sftp_browser.h"
#include "ssh/sys_ssh_transport.h"
#include "support/sftp_failure.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qm::test {

class SftpHostFixture : public ::testing::Test {
protected:
    explicit SftpHostFixture(QString folder, SshdServer::Options options = {})
        : sshd(std::move(options)), folder_(std::move(folder))
    {
    }

    void SetUp() override
    {
        using namespace std::chrono_literals;
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        transport = waitForTask(connector.connect(
            {std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}}, {sshd.host(), sshd.port(), sshd.user()}, 10s,
            [](QString, QString) -> QCoro::Task<bool> { co_return true; }));
        browser = std::make_shared<SysSftpBrowser>(waitForTask(transport->openSftp()));
        root = sshd.homeDir() + QLatin1Char('/') + folder_;
        sh(QStringLiteral("rm -rf '%1' && mkdir '%1'").arg(root));
    }
    void TearDown() override
    {
        if (transport) {
            sh(QStringLiteral("chmod -R u+rwx '%1' 2>/dev/null; rm -rf '%1'").arg(root));
        }
    }
    // Runs a command on the host as the session's user.
    SshExecResult sh(const QString& command)
    {
        using namespace std::chrono_literals;
        SshExecResult r = waitForTask(transport->exec(command, std::nullopt, 60s));
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << ": " << r.stderrText.toStdString();
        return r;
    }
    QString at(const char* name) const { return root + QLatin1Char('/') + QString::fromUtf8(name); }

    SshdServer sshd;
    SysSshConnector connector;
    std::unique_ptr<SshTransport> transport;
    std::shared_ptr<SysSftpBrowser> browser;
    QString root;

private:
    QString folder_;
};

} // namespace qm::test
