#pragma once

// Turns vault items into what a connection needs: the session spec, the credentials in the order
// they are offered, the pinned-host-key check, and the vault-backed parts of a session's
// environment. Everything is read from the vault at the moment of the call; nothing is cached.

#include "core/contracts/vault_repository.h"
#include "ssh/session_spec.h"

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class VaultSessionSource {
public:
    // The path last used for a host (kept per device by the local vault), or none.
    using LastPathLookup = std::function<std::optional<HostPath>(const QString& hostId)>;
    // This install's device key while it is held, or none.
    using DeviceKeyLookup = std::function<std::optional<SshKeyItem>()>;

    VaultSessionSource(VaultRepository& vault, LastPathLookup lastPathOf, DeviceKeyLookup deviceKey);

    bool unlocked() const;

    // The host's user name, else its identity's (possibly empty), else none.
    std::optional<QString> usernameOf(const HostItem& host) const;
    // Throws VaultException "corrupted" ("host has no username") without a user name.
    SessionSpec specOf(const HostItem& host) const;
    // Throws VaultException "locked" while locked, and "locked" ("host removed") for an unknown host.
    SshCredentials credentialsOf(const QString& hostId) const;
    // In the "my devices" group, or named by a device presence.
    bool isDeviceHost(const HostItem& host) const;
    // The host-key check of one-shot connections: some access path has a pin of exactly this key
    // type and fingerprint. Never asks and never pins.
    bool pinnedMatches(const SessionSpec& spec, const QString& keyType, const QString& fingerprintSha256) const;

    std::optional<SnippetItem> snippetById(const QString& id) const;
    std::vector<PortForwardItem> portForwardsOf(const QString& hostId) const;
    // The host's current access paths while unlocked and the host has several, else none.
    std::optional<std::vector<HostPath>> livePathsOf(const QString& hostId) const;
    // Yes while the vault is not unlocked; else the synced setting, yes when there is none.
    bool closeKeepsSession() const;

    // Fills the environment's vault-backed members (host keys, vault status, snippets, forwards,
    // live paths, close-keeps-session). The source must outlive the environment.
    void fillEnvironment(SessionEnvironment& environment) const;

    VaultRepository& vault() const { return vault_; }

private:
    VaultRepository& vault_;
    LastPathLookup lastPathOf_;
    DeviceKeyLookup deviceKey_;
};

// Pinned host keys, kept as known-host items in the vault.
class VaultHostKeyStore final : public HostKeyStore {
public:
    explicit VaultHostKeyStore(VaultRepository& vault) : vault_(vault) {}
    std::shared_ptr<const KnownHostItem> pinned(const QString& address, int port) const override;
    QCoro::Task<> pin(KnownHostItem item) override;

private:
    VaultRepository& vault_;
};

// The link manager's view of vault hosts.
class VaultLinkHosts {
public:
    explicit VaultLinkHosts(const VaultSessionSource& source) : source_(source), hostKeys_(source.vault()) {}

    std::shared_ptr<const HostItem> host(const QString& id) const;
    std::optional<QString> usernameOf(const HostItem& host) const { return source_.usernameOf(host); }
    std::shared_ptr<const KnownHostItem> pinned(const QString& address, int port) const
    {
        return hostKeys_.pinned(address, port);
    }
    SshCredentials credentialsOf(const QString& hostId) const { return source_.credentialsOf(hostId); }
    // Empty while the vault is locked.
    std::vector<SshKeyItem> keysOf(const QString& hostId) const;
    // Confirm before the in-app agent signs: no when unset or locked.
    bool agentConfirm() const;
    // May a link install an ephemeral key: yes when unset or locked.
    bool ephemeralKeyAllowed() const;

private:
    const VaultSessionSource& source_;
    VaultHostKeyStore hostKeys_;
};

} // namespace qm
