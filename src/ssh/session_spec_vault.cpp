/*
 * Reads hosts, identities, keys, host-key pins and settings out of the vault and shapes them for a
 * session. A spec is made from a host already looked up, while credentials are found by host id.
 * Credentials and pin lookups throw while the vault is locked; the fingerprint check, the live
 * paths and the settings give a fixed answer instead. fillEnvironment binds the lookups into
 * callbacks, through which a running session goes on reading the vault's present state.
 */
#include "ssh/session_spec_vault.h"

#include "core/contracts/exceptions.h"
#include "vault/vault_ids.h"

namespace qm {

namespace {

// Any status other than unlocked counts as locked.
void requireUnlocked(VaultRepository& vault)
{
    if (vault.status().value() != VaultStatus::unlocked) {
        throw VaultException(VaultError::locked);
    }
}

} // namespace

VaultSessionSource::VaultSessionSource(VaultRepository& vault, LastPathLookup lastPathOf, DeviceKeyLookup deviceKey)
    : vault_(vault), lastPathOf_(std::move(lastPathOf)), deviceKey_(std::move(deviceKey))
{
}

bool VaultSessionSource::unlocked() const
{
    return vault_.status().value() == VaultStatus::unlocked;
}

std::optional<QString> VaultSessionSource::usernameOf(const HostItem& host) const
{
    // An empty name on the host counts as unset and falls through to the identity, whose name is
    // passed on even when empty. An identity that is gone from the vault gives none.
    if (host.username && !host.username->isEmpty()) {
        return host.username;
    }
    if (host.identityId) {
        if (auto identity = vault_.byId<IdentityItem>(*host.identityId)) {
            return identity->username;
        }
    }
    return std::nullopt;
}

SessionSpec VaultSessionSource::specOf(const HostItem& host) const
{
    const auto username = usernameOf(host);
    if (!username || username->isEmpty()) {
        throw VaultException(VaultError::corrupted, QStringLiteral("host has no username"));
    }
    SessionSpec spec;
    spec.endpoint = SshEndpoint{host.address, host.port, *username};
    spec.title = host.label.isEmpty() ? host.address : host.label;
    spec.hostId = host.id;
    spec.persistence = host.persistence;
    spec.terminalPaletteId = host.terminalPaletteId;
    spec.startupSnippetId = host.startupSnippetId;
    auto paths = host.accessPaths();
    // With a single path spec.paths stays empty, and SessionSpec::accessPaths then yields the
    // endpoint alone.
    if (paths.size() >= 2) {
        spec.paths = std::move(paths);
        // Calling an empty std::function would throw, so a source built without this lookup gives
        // no last path.
        spec.lastPath = lastPathOf_ ? lastPathOf_(host.id) : std::nullopt;
    }
    spec.deviceHost = isDeviceHost(host);
    return spec;
}

// Never returns null: the callers here dereference the result without a test.
std::shared_ptr<const HostItem> VaultSessionSource::requireHost(const QString& hostId) const
{
    requireUnlocked(vault_);
    auto host = vault_.byId<HostItem>(hostId);
    if (!host) {
        throw VaultException(VaultError::locked, QStringLiteral("host removed"));
    }
    return host;
}

// Collects the keys in the order they are offered: device key D, host key A and identity key B
// give D, A, B, and D is left out unless the host is one of the user's devices. Ids whose key is
// gone from the vault are skipped. A key named by both host and identity is listed twice.
std::vector<SshKeyItem> VaultSessionSource::offeredKeys(const HostItem& host) const
{
    QStringList keyIds;
    if (host.sshKeyId) {
        keyIds << *host.sshKeyId;
    }
    if (host.identityId) {
        if (const auto identity = vault_.byId<IdentityItem>(*host.identityId); identity && identity->sshKeyId) {
            keyIds << *identity->sshKeyId;
        }
    }
    std::vector<SshKeyItem> keys;
    for (const auto& id : keyIds) {
        if (const auto key = vault_.byId<SshKeyItem>(id)) {
            keys.push_back(*key);
        }
    }
    if (deviceKey_) {
        // isDeviceHost may have to scan the device presences, so it runs only when a key is held.
        if (auto deviceKey = deviceKey_(); deviceKey && isDeviceHost(host)) {
            keys.insert(keys.begin(), std::move(*deviceKey));
        }
    }
    return keys;
}

std::vector<SshKeyItem> VaultSessionSource::offeredKeysOf(const QString& hostId) const
{
    return offeredKeys(*requireHost(hostId));
}

SshCredentials VaultSessionSource::credentialsOf(const QString& hostId) const
{
    const auto host = requireHost(hostId);
    SshCredentials credentials;
    credentials.password = host->password;
    // The identity's password stands in only when the host has none set. One that is set but empty
    // still wins, unlike an empty user name.
    if (!credentials.password && host->identityId) {
        if (const auto identity = vault_.byId<IdentityItem>(*host->identityId)) {
            credentials.password = identity->password;
        }
    }
    for (const auto& key : offeredKeys(*host)) {
        credentials.keys.push_back(SshCredentialKey{key.privateKey, key.passphrase});
    }
    return credentials;
}

bool VaultSessionSource::isDeviceHost(const HostItem& host) const
{
    if (host.groupId && *host.groupId == VaultIds::myDevicesGroupId()) {
        return true;
    }
    for (const auto& presence : vault_.allOf<DevicePresenceItem>()) {
        if (presence->hostId == host.id) {
            return true;
        }
    }
    return false;
}

bool VaultSessionSource::pinnedMatches(const SessionSpec& spec, const QString& keyType,
                                       const QString& fingerprintSha256) const
{
    // Without this test a locked vault would make the lookup below throw instead of giving a plain
    // no.
    if (!unlocked()) {
        return false;
    }
    const VaultHostKeyStore store(vault_);
    for (const auto& path : spec.accessPaths()) {
        // Only the first pin of each address and port is compared, and a match on one path is
        // enough.
        const auto pin = store.pinned(path.address, path.port);
        if (pin && pin->keyType == keyType && pin->fingerprintSha256 == fingerprintSha256) {
            return true;
        }
    }
    return false;
}

std::optional<SnippetItem> VaultSessionSource::snippetById(const QString& id) const
{
    if (const auto snippet = vault_.byId<SnippetItem>(id)) {
        return *snippet;
    }
    return std::nullopt;
}

std::vector<PortForwardItem> VaultSessionSource::portForwardsOf(const QString& hostId) const
{
    std::vector<PortForwardItem> out;
    for (const auto& forward : vault_.allOf<PortForwardItem>()) {
        if (forward->hostId == hostId) {
            out.push_back(*forward);
        }
    }
    return out;
}

std::optional<std::vector<HostPath>> VaultSessionSource::livePathsOf(const QString& hostId) const
{
    if (!unlocked()) {
        return std::nullopt;
    }
    const auto host = vault_.byId<HostItem>(hostId);
    if (!host) {
        return std::nullopt;
    }
    auto paths = host->accessPaths();
    // The same limit as in specOf, where a lone path is not listed either.
    if (paths.size() <= 1) {
        return std::nullopt;
    }
    return paths;
}

bool VaultSessionSource::closeKeepsSession() const
{
    if (!unlocked()) {
        return true;
    }
    const auto settings = vault_.settings();
    return settings ? settings->closeKeepsSession : true;
}

void VaultSessionSource::fillEnvironment(SessionEnvironment& environment) const
{
    environment.hostKeys = std::make_shared<VaultHostKeyStore>(vault_);
    environment.vaultStatus = &vault_.status();
    // These callbacks hold this as a bare pointer and look things up when called, not now.
    environment.snippetById = [this](const QString& id) { return snippetById(id); };
    environment.portForwardsOf = [this](const QString& hostId) { return portForwardsOf(hostId); };
    environment.livePathsOf = [this](const QString& hostId) { return livePathsOf(hostId); };
    environment.closeKeepsSession = [this] { return closeKeepsSession(); };
}

std::shared_ptr<const KnownHostItem> VaultHostKeyStore::pinned(const QString& address, int port) const
{
    requireUnlocked(vault_);
    for (auto& known : vault_.allOf<KnownHostItem>()) {
        if (known->address == address && known->port == port) {
            return std::move(known);
        }
    }
    return nullptr;
}

QCoro::Task<> VaultHostKeyStore::pin(KnownHostItem item)
{
    co_await vault_.upsert(VaultItem(std::move(item)));
}

std::shared_ptr<const HostItem> VaultLinkHosts::host(const QString& id) const
{
    return source_.unlocked() ? source_.vault().byId<HostItem>(id) : nullptr;
}

std::vector<SshKeyItem> VaultLinkHosts::keysOf(const QString& hostId) const
{
    // Turns a locked vault into an empty list; an unknown host still throws, from requireHost.
    if (!source_.unlocked()) {
        return {};
    }
    return source_.offeredKeysOf(hostId);
}

bool VaultLinkHosts::agentConfirm() const
{
    if (!source_.unlocked()) {
        return false;
    }
    const auto settings = source_.vault().settings();
    return settings ? settings->linksAgentConfirm : false;
}

bool VaultLinkHosts::ephemeralKeyAllowed() const
{
    if (!source_.unlocked()) {
        return true;
    }
    const auto settings = source_.vault().settings();
    return settings ? settings->linksEphemeralKeyAllowed : true;
}

} // namespace qm
