#pragma once

// The vault item family: everything the user keeps in the vault is exactly one of fifteen kinds.
//
// `VaultItem` is a std::variant of the fifteen value structs, so the family is closed by the type
// system, items copy like values, and a list of mixed items is a plain std::vector<VaultItem>.
// Screens pick a kind with `std::get_if<HostItem>(&item)` or `itemsOf<HostItem>(list)`; the
// common fields are read with `itemId`, `itemUpdatedAt` and `itemType`. The variant's
// alternatives are in `VaultItemType` order, so `item.index()` is the type's value.
//
// Items are not compared with ==: two versions of an item are compared through their JSON form
// (`VaultItemCodec::structurallyEqual`). Only `HostPath` and `EditorFavorite` define equality.

#include "core/contracts/cli_policy.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "core/utc_time.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

enum class VaultItemType {
    host,
    group,
    identity,
    sshKey,
    snippet,
    portForward,
    knownHost,
    settings,
    liveSession,
    devicePresence,
    githubAccount,
    deviceKey,
    aiCredential,
    dbConnection,
    cliMachine,
};

// How terminal sessions on a host are kept on the server. `automatic` is stored as "auto".
enum class SessionPersistence { automatic, tmux, screen, none };
enum class SshKeyAlgorithm { ed25519, rsa, ecdsa };
enum class PortForwardKind { local, remote, dynamic };
enum class GroupColor { slate, blue, teal, violet, rose, orange, brown, graphite };
enum class QuickUnlockMode { off, authenticator, automatic };
enum class DbEngine { mysql, mariadb, postgres };

// An address "relay:<device id>" reaches one of the user's devices through the relay, not over the
// network.
inline bool isRelayAddress(const QString& address)
{
    return address.startsWith(QLatin1String("relay:"));
}

// An address as it is dialled and as ssh takes it: an IPv6 literal without the brackets that a
// "[address]:port" text puts around it ("[::1]" is "::1"); any other address as it is.
inline QString unbracketedAddress(const QString& address)
{
    if (address.size() > 2 && address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')) &&
        address.contains(QLatin1Char(':'))) {
        return address.mid(1, address.size() - 2);
    }
    return address;
}

// One way to reach a host. The label does not count for the endpoint, but does for equality.
struct HostPath {
    QString label; // empty for an unnamed path
    QString address;
    int port = 22;

    // "address:port", e.g. "10.0.0.5:22".
    QString key() const;
    bool sameEndpoint(const HostPath& other) const { return address == other.address && port == other.port; }
    // "HostPath(label, address:port)", the label part only when it is not empty.
    QString toString() const;

    // {"label", "address", "port"}.
    Json toJson() const;
    // Counts only an object whose "address" is a non-empty string; label else empty, port else 22.
    static std::optional<HostPath> fromJson(const Json& value);

    friend bool operator==(const HostPath&, const HostPath&) = default;
};

size_t qHash(const HostPath& path, size_t seed = 0) noexcept;

// A remote file pinned in the code editor; both fields non-empty.
struct EditorFavorite {
    QString hostId;
    QString path;

    QString key() const { return hostId + QLatin1Char(':') + path; }
    QString toString() const { return QStringLiteral("EditorFavorite(") + key() + QLatin1Char(')'); }

    friend bool operator==(const EditorFavorite&, const EditorFavorite&) = default;
};

size_t qHash(const EditorFavorite& favorite, size_t seed = 0) noexcept;

// Changes for `HostItem::copyWith`: a field left out keeps its value; the clear flags win.
struct HostItemChanges {
    std::optional<QString> id;
    std::optional<UtcTime> updatedAt;
    std::optional<QString> label;
    std::optional<QString> address;
    std::optional<int> port;
    std::optional<std::vector<HostPath>> paths;
    std::optional<QString> groupId;
    bool clearGroup = false;
    std::optional<QString> username;
    std::optional<QString> sshKeyId;
    bool clearSshKey = false;
    std::optional<SessionPersistence> persistence;
    std::optional<UtcTime> lastConnectedAt;
};

// A machine the user connects to.
struct HostItem {
    static constexpr VaultItemType kType = VaultItemType::host;
    QString id;
    UtcTime updatedAt{};
    QString label;
    QString address; // primary address; may be empty
    int port = 22;   // primary port
    std::vector<HostPath> paths; // empty when only the primary endpoint is known
    std::optional<QString> groupId;
    std::optional<QString> identityId;
    std::optional<QString> username;
    std::optional<QString> password; // secret
    std::optional<QString> sshKeyId;
    QStringList tags;
    SessionPersistence persistence = SessionPersistence::automatic;
    std::optional<QString> terminalPaletteId; // none: the application setting
    std::optional<QString> startupSnippetId;
    // Per-device state, filled by the vault; never part of the item's JSON.
    std::optional<UtcTime> lastConnectedAt;

    // The paths a connection tries, primary endpoint first.
    std::vector<HostPath> accessPaths() const;
    bool hasMultiplePaths() const { return accessPaths().size() > 1; }
    std::optional<HostPath> pathByKey(const QString& key) const;
    // identityId, password, tags, terminalPaletteId and startupSnippetId are always kept.
    HostItem copyWith(const HostItemChanges& changes) const;
};

struct GroupItemChanges {
    std::optional<QString> label;
    std::optional<GroupColor> color;
    bool clearColor = false;
    std::optional<int> sortOrder;
};

// A named group of hosts.
struct GroupItem {
    static constexpr VaultItemType kType = VaultItemType::group;
    QString id;
    UtcTime updatedAt{};
    QString label;
    std::optional<QString> parentId; // carried and preserved; nothing here sets it
    std::optional<GroupColor> color;
    std::optional<int> sortOrder; // none: not ordered

    GroupItem copyWith(UtcTime newUpdatedAt, const GroupItemChanges& changes = {}) const;
};

// Reusable login data.
struct IdentityItem {
    static constexpr VaultItemType kType = VaultItemType::identity;
    QString id;
    UtcTime updatedAt{};
    QString label;
    QString username;
    std::optional<QString> password; // secret
    std::optional<QString> sshKeyId;
};

struct SshKeyItem {
    static constexpr VaultItemType kType = VaultItemType::sshKey;
    QString id;
    UtcTime updatedAt{};
    QString label;
    SshKeyAlgorithm algorithm = SshKeyAlgorithm::ed25519;
    QString privateKey; // secret
    QString publicKey;  // authorized_keys form
    QString fingerprintSha256;
    std::optional<QString> passphrase; // secret
    std::optional<QString> comment;
    std::optional<QString> createdOnDevice; // none for imported keys
};

struct SnippetItem {
    static constexpr VaultItemType kType = VaultItemType::snippet;
    QString id;
    UtcTime updatedAt{};
    QString label;
    QString script;
    QStringList tags;
};

struct PortForwardItem {
    static constexpr VaultItemType kType = VaultItemType::portForward;
    QString id;
    UtcTime updatedAt{};
    QString label;
    QString hostId;
    PortForwardKind kind = PortForwardKind::local;
    QString bindAddress = QStringLiteral("127.0.0.1");
    int bindPort = 0;
    std::optional<QString> destinationAddress; // none for a dynamic forward
    std::optional<int> destinationPort;
};

// A pinned host key.
struct KnownHostItem {
    static constexpr VaultItemType kType = VaultItemType::knownHost;
    QString id;
    UtcTime updatedAt{};
    QString address;
    int port = 22;
    QString keyType;
    QString fingerprintSha256;
    UtcTime firstSeenAt{};
};

// The synced application settings; one per vault, under the fixed settings id.
struct SettingsItem {
    static constexpr VaultItemType kType = VaultItemType::settings;
    QString id;
    UtcTime updatedAt{};
    QString appThemeId = QStringLiteral("system");
    QString terminalPaletteId = QStringLiteral("quillmere");
    QString terminalFontFamily = QStringLiteral("JetBrains Mono");
    double terminalFontSize = 13;
    QString uiFontFamily = QStringLiteral("Geist");
    bool monoLigatures = true;
    int autoLockMinutes = 0;
    QuickUnlockMode quickUnlockMode = QuickUnlockMode::off;
    std::optional<QString> localeCode; // none: the system language
    bool linksEphemeralKeyAllowed = true;
    bool linksAgentConfirm = false;
    bool closeKeepsSession = true;
    std::vector<EditorFavorite> editorFavorites;

    SettingsItem copyWith(QuickUnlockMode mode, std::optional<UtcTime> newUpdatedAt = std::nullopt) const;
};

// A terminal session that runs, or is kept, on one of the user's devices.
struct LiveSessionItem {
    static constexpr VaultItemType kType = VaultItemType::liveSession;
    QString id;
    UtcTime updatedAt{};
    QString hostId;
    QString sessionId; // kept-session name: 12 characters of a-z and 2-7
    SessionPersistence persistence = SessionPersistence::tmux;
    QString deviceId;
    QString deviceName;
    QString title;
    UtcTime startedAt{};
    UtcTime lastSeenAt{}; // last heartbeat
    QStringList links;    // aliases of active session links
    std::optional<QString> address; // "address:port", only when the host has several paths
    std::optional<UtcTime> detachedAt;

    // The sessions worth showing: detached or seen in the last 30 minutes, one per device and
    // session (the latest heartbeat wins), newest first.
    static std::vector<LiveSessionItem> visible(const std::vector<LiveSessionItem>& items, UtcTime now);
};

// Heartbeat of one of the user's devices published as a host.
struct DevicePresenceItem {
    static constexpr VaultItemType kType = VaultItemType::devicePresence;
    QString id;
    UtcTime updatedAt{};
    QString hostId;
    QString deviceId;
    QString deviceName;
    bool online = true;
    UtcTime lastSeenAt{};

    // More than 150 s since the last heartbeat.
    bool isStale(UtcTime now) const;
    bool reachableAt(UtcTime now) const { return online && !isStale(now); }
};

// The public key of one of the user's devices.
struct DeviceKeyItem {
    static constexpr VaultItemType kType = VaultItemType::deviceKey;
    QString id;
    UtcTime updatedAt{};
    QString deviceId;
    QString deviceName;
    QString publicKey;
    QString fingerprintSha256;
};

struct AiCredentialItem {
    static constexpr VaultItemType kType = VaultItemType::aiCredential;
    QString id;
    UtcTime updatedAt{};
    QString provider;
    QString apiKey; // secret
    QString label;
};

struct GithubAccountItem {
    static constexpr VaultItemType kType = VaultItemType::githubAccount;
    QString id;
    UtcTime updatedAt{};
    QString login;
    QString token; // secret
    std::optional<QString> name;
    std::optional<QString> avatarUrl;
};

struct DbConnectionItem {
    static constexpr VaultItemType kType = VaultItemType::dbConnection;
    QString id;
    UtcTime updatedAt{};
    QString label;
    DbEngine engine = DbEngine::mysql;
    QString host;
    int port = 3306;
    QString username;
    QString password; // secret
    std::optional<QString> database;
    std::optional<QString> viaHostId; // host to tunnel through
    bool tls = false;
    QStringList tags;
};

struct CliMachineItemChanges {
    std::optional<QString> name;
    std::optional<CliPolicyData> policy;
    std::optional<bool> policyKnown;
    std::optional<std::map<QString, QString>> copies;
    std::optional<UtcTime> updatedAt;
};

// A paired CLI machine with its command policy; its id is derived from the machine id.
struct CliMachineItem {
    static constexpr VaultItemType kType = VaultItemType::cliMachine;
    QString id;
    UtcTime updatedAt{};
    QString machineId;
    QString name;
    QString machineKey; // base64 (secret)
    CliPolicyData policy;
    std::map<QString, QString> copies; // item id -> stamp of the copy on the machine
    bool policyKnown = false;          // whether the stored item carries a policy
    Json extra = Json::object();       // stored keys this version does not know, kept as they were

    // id, machineId, machineKey and extra are always kept.
    CliMachineItem copyWith(const CliMachineItemChanges& changes) const;
    // "CliMachineItem(<machineId>, key: redacted)".
    QString toString() const;
};

using VaultItem = std::variant<HostItem, GroupItem, IdentityItem, SshKeyItem, SnippetItem, PortForwardItem,
                               KnownHostItem, SettingsItem, LiveSessionItem, DevicePresenceItem, GithubAccountItem,
                               DeviceKeyItem, AiCredentialItem, DbConnectionItem, CliMachineItem>;

const QString& itemId(const VaultItem& item);
UtcTime itemUpdatedAt(const VaultItem& item);
VaultItemType itemType(const VaultItem& item);

// The items of one kind, in list order.
template <typename Kind>
std::vector<Kind> itemsOf(const std::vector<VaultItem>& items)
{
    std::vector<Kind> out;
    for (const auto& item : items) {
        if (const auto* k = std::get_if<Kind>(&item)) {
            out.push_back(*k);
        }
    }
    return out;
}

// Sync keeps the losing side of a conflict as a copy whose label ends with this suffix.
inline const QString kConflictSuffix = QStringLiteral(" (conflict)");
inline bool isConflictCopy(const HostItem& host) { return host.label.endsWith(kConflictSuffix); }

} // namespace qm

QM_ENUM_NAMES(qm::VaultItemType, {qm::VaultItemType::host, "host"}, {qm::VaultItemType::group, "group"},
              {qm::VaultItemType::identity, "identity"}, {qm::VaultItemType::sshKey, "ssh_key"},
              {qm::VaultItemType::snippet, "snippet"}, {qm::VaultItemType::portForward, "port_forward"},
              {qm::VaultItemType::knownHost, "known_host"}, {qm::VaultItemType::settings, "settings"},
              {qm::VaultItemType::liveSession, "live_session"},
              {qm::VaultItemType::devicePresence, "device_presence"},
              {qm::VaultItemType::githubAccount, "github_account"}, {qm::VaultItemType::deviceKey, "device_key"},
              {qm::VaultItemType::aiCredential, "ai_credential"}, {qm::VaultItemType::dbConnection, "db_connection"},
              {qm::VaultItemType::cliMachine, "cli_machine"});
QM_ENUM_NAMES(qm::SessionPersistence, {qm::SessionPersistence::automatic, "auto"},
              {qm::SessionPersistence::tmux, "tmux"}, {qm::SessionPersistence::screen, "screen"},
              {qm::SessionPersistence::none, "none"});
QM_ENUM_NAMES(qm::SshKeyAlgorithm, {qm::SshKeyAlgorithm::ed25519, "ed25519"}, {qm::SshKeyAlgorithm::rsa, "rsa"},
              {qm::SshKeyAlgorithm::ecdsa, "ecdsa"});
QM_ENUM_NAMES(qm::PortForwardKind, {qm::PortForwardKind::local, "local"}, {qm::PortForwardKind::remote, "remote"},
              {qm::PortForwardKind::dynamic, "dynamic"});
QM_ENUM_NAMES(qm::GroupColor, {qm::GroupColor::slate, "slate"}, {qm::GroupColor::blue, "blue"},
              {qm::GroupColor::teal, "teal"}, {qm::GroupColor::violet, "violet"}, {qm::GroupColor::rose, "rose"},
              {qm::GroupColor::orange, "orange"}, {qm::GroupColor::brown, "brown"},
              {qm::GroupColor::graphite, "graphite"});
QM_ENUM_NAMES(qm::QuickUnlockMode, {qm::QuickUnlockMode::off, "off"},
              {qm::QuickUnlockMode::authenticator, "authenticator"},
              {qm::QuickUnlockMode::automatic, "automatic"});
QM_ENUM_NAMES(qm::DbEngine, {qm::DbEngine::mysql, "mysql"}, {qm::DbEngine::mariadb, "mariadb"},
              {qm::DbEngine::postgres, "postgres"});
