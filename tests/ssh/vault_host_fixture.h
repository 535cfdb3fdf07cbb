/*
 * Starts an sshd, stores its key and address in a fresh vault, and builds a SessionManagerImpl
 * over both before each test. A derived fixture adjusts the services through tune(), which runs
 * before the manager exists. Tests then run commands through the manager and block until the task
 * ends.
 */
#pragma once

// A real vault file with the sshd fixture's key and one host, and a session manager over it.

#include "ssh/session_manager_impl.h"

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "vault/local_vault.h"

#include "resilient_session_fixture.h"
#include "support/test_files.h"
#include "support/vault_sessions.h"

#include <QTemporaryDir>

namespace qm::test {

using namespace std::chrono_literals;

const QString kHostId = QStringLiteral("5d0c2a7e-1f3b-4a55-8d59-0d8f2d3a7a11");
const QString kKeyId = QStringLiteral("1c7e8c55-56a2-4d0c-9d64-6a7f7e2a9b22");

class VaultHostTest : public ::testing::Test {
protected:
    // A failed assertion leaves only this method: the test body is skipped, but TearDown still
    // runs, possibly with no manager.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sshd.start()) << sshd.errorText().toStdString();
        vault = openTestVault(dir.path());
        createWithFixtureKey(*vault, sshd, kKeyId);
        putHost(sshd.host(), sshd.port());

        SessionManagerImpl::Services services;
        // The services take plain addresses of the fixture's members, so these must outlive the
        // manager.
        services.vault = vault.get();
        services.connector = &connector;
        services.log = &log;
        services.accountStatus = &account;
        services.deviceId = [] { return std::optional<QString>(); };
        services.deviceName = QStringLiteral("This laptop");
        // Short, so that unanswered handshakes end quickly.
        services.connectTimeout = 3s;
        // Last step before the services are moved away, so an override can replace any value set
        // above.
        tune(services);
        manager = std::make_unique<SessionManagerImpl>(std::move(services));
        // Answers each host key prompt with true and counts it, so a test can tell whether the
        // question was asked.
        manager->setHostKeyDecider([this](const HostKeyPrompt&) {
            ++prompts;
            return answer(true);
        });
    }

    void TearDown() override
    {
        if (manager) {
            waitForTask(manager->closeAll());
        }
        // Destroyed here, after its sessions are closed, while the vault, connector and log it
        // points to still exist.
        manager.reset();
    }

    virtual void tune(SessionManagerImpl::Services& services) { Q_UNUSED(services); }

    // Runs a command here as the fixture's sessions would; (exit code, standard output).
    std::pair<int, QString> local(const QString& command) { return sshd.runAsSessionUser(command); }

    // The id is fixed, so a second call replaces the host instead of adding one.
    void putHost(const QString& address, int port, const QString& keyId = kKeyId,
                 SessionPersistence persistence = SessionPersistence::none)
    {
        HostItem host;
        host.persistence = persistence;
        host.id = kHostId;
        host.label = QStringLiteral("fixture");
        host.address = address;
        host.port = port;
        host.username = sshd.user();
        host.sshKeyId = keyId;
        waitForTask(vault->upsert(VaultItem(host)));
    }

    void pinFixtureKey() { pinFixtureHostKey(*vault, sshd); }

    int pinCount() const { return int(vault->allOf<KnownHostItem>().size()); }

    CommandResult run(const QString& command, std::chrono::milliseconds timeout = 20s)
    {
        return waitForTask(manager->runCommand(kHostId, command, timeout));
    }

    // The code of the CommandRunException the task fails with ("" when it does not fail).
    template <typename T>
    QString codeOf(QCoro::Task<T> task)
    {
        try {
            waitForTask(std::move(task));
        } catch (const CommandRunException& error) {
            return error.code();
        }
        return QString();
    }

    // Members are destroyed in reverse order: the manager goes before what it uses, and the vault
    // before its folder.
    SshdServer sshd;
    QTemporaryDir dir;
    std::unique_ptr<LocalVault> vault;
    SysSshConnector connector;
    RecordingLog log;
    Observable<AccountStatus> account{AccountStatus::signedOut};
    std::unique_ptr<SessionManagerImpl> manager;
    int prompts = 0;
};

} // namespace qm::test
