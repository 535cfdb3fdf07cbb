#pragma once

// A real vault in a temporary folder that holds the sshd fixture's key and hosts on it, and the
// services of a session manager over that vault.

#include "platform/fake_secure_storage.h"
#include "platform/local_authentication.h"
#include "ssh/session_manager_impl.h"
#include "support/sshd_server.h"
#include "support/wait_task.h"
#include "vault/file_vault_store.h"
#include "vault/local_vault.h"

#include <memory>
#include <optional>

namespace qm::test {

// The vault file in `folder`, read (none yet: still to be created).
inline std::unique_ptr<LocalVault> openTestVault(const QString& folder)
{
    auto vault = std::make_unique<LocalVault>(
        QStringLiteral("test-box"),
        std::make_shared<SecureQuickUnlockStore>(std::make_shared<FakeSecureStorage>(),
                                                 std::make_shared<FakeLocalAuthentication>()),
        QStringLiteral("Unlock"), std::make_shared<FileVaultStore>(folder));
    waitForTask(vault->init());
    return vault;
}

// Creates the vault and stores the fixture's client key in it under `keyId`.
inline void createWithFixtureKey(LocalVault& vault, const SshdServer& sshd, const QString& keyId)
{
    waitForTask(vault.create(QStringLiteral("correct horse battery staple")));
    SshKeyItem key;
    key.id = keyId;
    key.label = QStringLiteral("fixture");
    key.privateKey = sshd.clientPrivateKey();
    key.publicKey = sshd.clientPublicKey();
    waitForTask(vault.upsert(VaultItem(key)));
}

// Pins the fixture's Ed25519 host key in the vault, as a first contact the user trusted would.
inline void pinFixtureHostKey(LocalVault& vault, const SshdServer& sshd)
{
    KnownHostItem pin;
    pin.id = vault.newId();
    pin.address = sshd.host();
    pin.port = sshd.port();
    pin.keyType = QStringLiteral("ssh-ed25519");
    pin.fingerprintSha256 = sshd.hostKeyFingerprint();
    waitForTask(vault.upsert(VaultItem(pin)));
}

// A host on the fixture that logs in as its user with `keyId`.
inline HostItem fixtureHost(const SshdServer& sshd, const QString& id, const QString& label, std::optional<QString> keyId)
{
    HostItem host;
    host.id = id;
    host.label = label;
    host.address = sshd.host();
    host.port = sshd.port();
    host.username = sshd.user();
    host.sshKeyId = std::move(keyId);
    return host;
}

// Session manager services over `vault` (hosts touched and last paths read there), with local
// terminals from `spawner`.
inline SessionManagerImpl::Services vaultSessionServices(LocalVault& vault, SshConnector& connector,
                                                         ConnectivityNetworkMonitor& network, ConnectionLog& log,
                                                         Observable<AccountStatus>& account, PluginPtySpawner& spawner,
                                                         std::optional<QString> deviceId = std::nullopt)
{
    SessionManagerImpl::Services services;
    services.vault = &vault;
    LocalVault* held = &vault;
    services.touchHost = [held](QString hostId, std::optional<UtcTime> at, std::optional<HostPath> path) {
        return held->touchHost(std::move(hostId), at, std::move(path));
    };
    services.lastPathOf = [held](const QString& hostId) { return held->lastPathOf(hostId); };
    services.connector = &connector;
    services.network = &network;
    services.log = &log;
    services.accountStatus = &account;
    services.deviceId = [deviceId] { return deviceId; };
    services.deviceName = QStringLiteral("This laptop");
    services.spawner = &spawner;
    services.localTerminalTitle = QStringLiteral("This device");
    services.persistenceHint = QStringLiteral("[hint]");
    return services;
}

} // namespace qm::test
