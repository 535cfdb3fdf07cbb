#pragma once

// A real sshd on loopback and connections to it as its key user, for the links tests.

#include "ssh/sys_ssh_transport.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qm::test {

class LinkSshdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString(); }

    // A connection as sshd.user() with the fixture's client key, answering its forwarded agent
    // channels with `agent` when one is given.
    std::unique_ptr<SshTransport> connect(std::shared_ptr<SshAgentHandler> agent = nullptr)
    {
        SshCredentials credentials{std::nullopt, {{sshd.clientPrivateKey(), std::nullopt}}};
        return waitForTask(connector.connect(
            std::move(credentials), {sshd.host(), sshd.port(), sshd.user()}, std::chrono::seconds(10),
            [](QString, QString) -> QCoro::Task<bool> { co_return true; }, std::move(agent)));
    }

    SshExecResult exec(SshTransport& transport, const QString& command, std::optional<QString> input = std::nullopt)
    {
        return waitForTask(transport.exec(command, std::move(input), std::chrono::seconds(20)));
    }

    // An ssh command run on the "host" that logs in to the same sshd again.
    QString onwardSsh(const QString& options, const QString& command) const
    {
        return QStringLiteral("ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no "
                              "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR %1 -p %2 %3@127.0.0.1 %4")
            .arg(options)
            .arg(sshd.port())
            .arg(sshd.user(), command);
    }

    SshdServer sshd;
    SysSshConnector connector;
};

} // namespace qm::test
