#include "links/host_publisher.h"

#include "core/contracts/exceptions.h"
#include "keys/ssh_keychain.h"
#include "ssh/authorized_keys.h"
#include "ssh/device_keys.h"
#include "ssh/pty_spawner.h"
#include "ssh/relay_socket.h"
#include "vault/vault_ids.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>

#include <stdexcept>
#include <utility>

namespace qm {

namespace {

SessionPersistence persistenceOf(const std::optional<LocalMultiplexer>& multiplexer)
{
    if (!multiplexer) {
        return SessionPersistence::automatic;
    }
    return multiplexer->kind == ActivePersistence::screen ? SessionPersistence::screen : SessionPersistence::tmux;
}

QStringList linesOf(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

QSet<QString> presentPrefixes(const QString& text)
{
    QSet<QString> out;
    for (const QString& line : linesOf(text)) {
        if (const auto prefix = AuthorizedKeys::keyPrefixOfLine(line)) {
            out.insert(*prefix);
        }
    }
    return out;
}

} // namespace

std::optional<QString> safeKeyPrefix(const QString& publicKey)
{
    try {
        return AuthorizedKeys::matchPrefix(AuthorizedKeys::normalizePublicKey(publicKey));
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

namespace {

struct KnownGroupLabels {
    std::set<QString> labels{QStringLiteral("My devices"), QStringLiteral("Mes appareils")};
    std::vector<std::function<std::vector<QString>()>> pending;
};

KnownGroupLabels& knownGroupLabels()
{
    static KnownGroupLabels known;
    return known;
}

} // namespace

std::set<QString>& LocalHostPublisher::knownDevicesGroupLabels()
{
    KnownGroupLabels& known = knownGroupLabels();
    for (const auto& source : std::exchange(known.pending, {})) {
        for (const QString& label : source()) {
            known.labels.insert(label);
        }
    }
    return known.labels;
}

void LocalHostPublisher::addKnownDevicesGroupLabels(std::function<std::vector<QString>()> source)
{
    knownGroupLabels().pending.push_back(std::move(source));
}

LocalHostPublisher::LocalHostPublisher(Services services) : services_(std::move(services))
{
    LocalShareInfo initial;
    initial.state = LocalShareState::unsupported;
    initial.multiplexer = ActivePersistence::none;
    info_.set(initial);
    const auto onStatus = [this] {
        if (unlocked()) {
            refresh();
        }
    };
    vaultSub_ = services_.vault->status().subscribe([onStatus](const VaultStatus&) { onStatus(); });
    if (services_.accountStatus) {
        accountSub_ = services_.accountStatus->subscribe([onStatus](const AccountStatus&) { onStatus(); });
    }
}

LocalHostPublisher::~LocalHostPublisher()
{
    *alive_ = false;
    vaultSub_.cancel();
    accountSub_.cancel();
}

bool LocalHostPublisher::unlocked() const
{
    return services_.vault->status().value() == VaultStatus::unlocked;
}

std::optional<QString> LocalHostPublisher::deviceId() const
{
    auto id = services_.deviceId ? services_.deviceId() : std::nullopt;
    if (id && id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

QString LocalHostPublisher::localHostId() const
{
    const QString name = QStringLiteral("local-host/") + services_.facts->hostname() + QLatin1Char('/')
                         + services_.facts->username();
    return VaultIds::nameBased(VaultIds::idNamespace(), name.toUtf8());
}

ActivePersistence LocalHostPublisher::multiplexer() const
{
    return multiplexer_ ? multiplexer_->kind : ActivePersistence::none;
}

LocalShell LocalHostPublisher::localShell() const
{
    return services_.spawner ? services_.spawner->shell() : LocalShell{};
}

void LocalHostPublisher::publish(LocalShareInfo next)
{
    info_.set(std::move(next));
    listeners_.notify();
}

void LocalHostPublisher::publishError(const QString& code)
{
    LocalShareInfoChanges changes;
    changes.error = code;
    publish(info_.value().copyWith(changes));
}

// --- Refresh

QCoro::Task<> LocalHostPublisher::refresh()
{
    co_await refreshing_.join([this] { return publication(); });
}

QCoro::Task<> LocalHostPublisher::detectMultiplexer()
{
    multiplexerResolved_ = true;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    multiplexer_ = co_await LocalMultiplexer::detect(*facts);
}

QCoro::Task<> LocalHostPublisher::publication()
{
    const std::shared_ptr<bool> alive = alive_;
    if (!multiplexerResolved_) {
        co_await detectMultiplexer();
    }
    LocalShareInfo base;
    base.state = LocalShareState::unsupported;
    base.multiplexer = multiplexer();
    base.hostname = services_.facts->hostname();
    base.username = services_.facts->username();
    if (!unlocked()) {
        LocalShareInfo next = base;
        next.state = LocalShareState::notShared;
        next.error = info_.value().error;
        publish(next);
        co_return;
    }
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    const std::optional<LocalSshdInfo> probe = co_await facts->probeSshd();
    if (!*alive) {
        co_return;
    }
    sshdPort_ = probe ? std::optional<int>(probe->port) : std::nullopt;
    if (!probe) {
        LocalShareInfo next = base;
        next.state = LocalShareState::sshdOff;
        publish(next);
        co_return;
    }
    const QStringList addresses = co_await facts->ipv4Addresses();
    if (!*alive) {
        co_return;
    }
    HostItem host = co_await upsertHost(addresses, *probe);
    co_await absorbConflicts(host);

    std::set<QString> labels = knownDevicesGroupLabels();
    labels.insert(services_.groupLabel);
    const QString groupId = VaultIds::myDevicesGroupId();
    const auto groups = services_.vault->allOf<GroupItem>();
    for (const auto& group : groups) {
        if (group->id != groupId && labels.count(group->label) > 0) {
            co_await groupStep();
            break;
        }
    }
    co_await pinHostKey(host, *probe);
    Evaluation evaluation = co_await evaluate(host);

    const bool signedIn = services_.accountStatus && services_.accountStatus->value() == AccountStatus::signedIn;
    if (!evaluation.deviceMode && remoteAccess_ && signedIn) {
        try {
            co_await authorizeDevices();
        } catch (const VaultException& e) {
            publishError(e.code());
        }
        evaluation = co_await evaluate(host);
    } else if (evaluation.deviceMode) {
        const std::optional<QSet<QString>> active = co_await readActiveDevices();
        if (active) {
            try {
                co_await reconcile(*active);
            } catch (const VaultException&) {
                // The next refresh or tick tries again.
            }
            evaluation = co_await evaluate(host);
        }
    }
    if (!*alive) {
        co_return;
    }
    LocalShareInfo next = base;
    next.state = evaluation.shared ? LocalShareState::shared : LocalShareState::notShared;
    next.hostId = host.id;
    next.addresses = addresses;
    next.keyId = evaluation.keyId;
    publish(next);

    co_await beat(true);
    if (*alive && !presenceTimer_) {
        startPresenceTimer();
    }
}

std::vector<HostPath> LocalHostPublisher::accessPaths(const QStringList& addresses) const
{
    std::vector<HostPath> paths;
    for (const QString& address : addresses) {
        if (!SysLocalShare::isTailscaleAddress(address)) {
            paths.push_back(HostPath{QStringLiteral("LAN"), address, 22});
        }
    }
    paths.push_back(HostPath{QStringLiteral("mDNS"), services_.facts->hostname() + QStringLiteral(".local"), 22});
    if (remoteAccess_) {
        if (const auto id = deviceId()) {
            paths.push_back(HostPath{QStringLiteral("Relais"), RelayPaths::address(*id), 22});
        }
    }
    return paths;
}

QCoro::Task<HostItem> LocalHostPublisher::upsertHost(const QStringList& addresses, const LocalSshdInfo& probe)
{
    const UtcTime at = now();
    const std::vector<HostPath> paths = accessPaths(addresses);
    const SessionPersistence persistence = persistenceOf(multiplexer_);
    const QString id = localHostId();
    const auto existing = services_.vault->byId<HostItem>(id);
    if (!existing) {
        const std::optional<QString> groupId = co_await groupStep();
        HostItem host;
        host.id = id;
        host.updatedAt = at;
        host.label = services_.facts->hostname();
        host.address = paths.front().address;
        host.port = 22;
        host.paths = paths;
        host.groupId = groupId;
        host.username = probe.username;
        host.persistence = persistence;
        co_await services_.vault->upsert(VaultItem(host));
        co_return host;
    }
    if (existing->paths == paths && existing->address == paths.front().address && existing->port == 22
        && existing->username == probe.username && existing->persistence == persistence) {
        co_return *existing;
    }
    HostItemChanges changes;
    changes.updatedAt = at;
    changes.address = paths.front().address;
    changes.port = 22;
    changes.paths = paths;
    changes.username = probe.username;
    changes.persistence = persistence;
    HostItem copy = existing->copyWith(changes);
    co_await services_.vault->upsert(VaultItem(copy));
    co_return copy;
}

QCoro::Task<> LocalHostPublisher::absorbConflicts(const HostItem& host)
{
    QSet<QString> addresses;
    const std::vector<HostPath> hostPaths = host.accessPaths();
    for (const HostPath& path : hostPaths) {
        addresses.insert(path.address);
    }
    VaultRepository* vault = services_.vault;
    const auto hosts = vault->allOf<HostItem>();
    for (const auto& copy : hosts) {
        if (copy->id == host.id || !isConflictCopy(*copy) || copy->username != host.username) {
            continue;
        }
        bool shares = false;
        const std::vector<HostPath> copyPaths = copy->accessPaths();
        for (const HostPath& path : copyPaths) {
            shares = shares || addresses.contains(path.address);
        }
        if (!shares) {
            continue;
        }
        try {
            const auto lives = vault->allOf<LiveSessionItem>();
            for (const auto& live : lives) {
                if (live->hostId != copy->id) {
                    continue;
                }
                LiveSessionItem moved = *live;
                moved.hostId = host.id;
                if (moved.title == copy->label) {
                    moved.title = host.label;
                }
                moved.updatedAt = now();
                co_await vault->upsert(VaultItem(moved));
            }
            const auto presences = vault->allOf<DevicePresenceItem>();
            for (const auto& presence : presences) {
                if (presence->hostId == copy->id) {
                    co_await vault->remove(presence->id);
                }
            }
            co_await vault->remove(copy->id);
        } catch (const std::exception&) {
            // That copy stays for the next refresh.
        }
    }
}

bool LocalHostPublisher::elected() const
{
    const auto mine = deviceId();
    if (!mine) {
        return true;
    }
    const UtcTime at = now();
    for (const auto& presence : services_.vault->allOf<DevicePresenceItem>()) {
        if (presence->deviceId != *mine && presence->reachableAt(at) && presence->deviceId < *mine) {
            return false;
        }
    }
    return true;
}

QCoro::Task<std::optional<QString>> LocalHostPublisher::groupStep()
{
    VaultRepository* vault = services_.vault;
    const QString groupId = VaultIds::myDevicesGroupId();
    try {
        auto group = vault->byId<GroupItem>(groupId);
        std::set<QString> labels = knownDevicesGroupLabels();
        labels.insert(services_.groupLabel);
        if (!group) {
            GroupItem created;
            created.id = groupId;
            created.updatedAt = now();
            created.label = services_.groupLabel;
            created.color = GroupColor::graphite;
            created.sortOrder = 0;
            co_await vault->upsert(VaultItem(created));
        } else {
            labels.insert(group->label);
        }
        std::vector<std::shared_ptr<const GroupItem>> duplicates;
        const auto groups = vault->allOf<GroupItem>();
        for (const auto& other : groups) {
            if (other->id != groupId && labels.count(other->label) > 0) {
                duplicates.push_back(other);
            }
        }
        if (!duplicates.empty() && !elected()) {
            co_return groupId;
        }
        for (const auto& duplicate : duplicates) {
            const auto hosts = vault->allOf<HostItem>();
            for (const auto& host : hosts) {
                if (host->groupId == duplicate->id) {
                    HostItemChanges changes;
                    changes.groupId = groupId;
                    changes.updatedAt = now();
                    co_await vault->upsert(VaultItem(host->copyWith(changes)));
                }
            }
            co_await vault->remove(duplicate->id);
        }
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return groupId;
}

QCoro::Task<> LocalHostPublisher::pinHostKey(const HostItem& host, const LocalSshdInfo& probe)
{
    std::optional<QString> line;
    for (const QString& candidate : probe.hostKeyLines) {
        if (candidate.startsWith(QStringLiteral("ssh-ed25519 "))) {
            line = candidate;
            break;
        }
    }
    if (!line) {
        for (const QString& candidate : probe.hostKeyLines) {
            if (!candidate.trimmed().isEmpty()) {
                line = candidate;
                break;
            }
        }
    }
    if (!line) {
        co_return;
    }
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    const QStringList words = line->trimmed().split(kSpace, Qt::SkipEmptyParts);
    if (words.size() < 2) {
        co_return;
    }
    QString fingerprint;
    try {
        fingerprint = SshKeychain::fingerprintOfPublicLine(*line);
    } catch (const std::exception&) {
        co_return;
    }
    const QString keyType = words.first();
    const UtcTime at = now();
    VaultRepository* vault = services_.vault;
    const auto known = vault->allOf<KnownHostItem>();
    const auto hosts = vault->allOf<HostItem>();
    const std::vector<HostPath> hostPaths = host.accessPaths();
    for (const HostPath& path : hostPaths) {
        std::shared_ptr<const KnownHostItem> pin;
        for (const auto& item : known) {
            if (item->address == path.address && item->port == path.port) {
                pin = item;
                break;
            }
        }
        if (!pin) {
            KnownHostItem created;
            created.id = VaultIds::random();
            created.updatedAt = at;
            created.address = path.address;
            created.port = path.port;
            created.keyType = keyType;
            created.fingerprintSha256 = fingerprint;
            created.firstSeenAt = at;
            co_await vault->upsert(VaultItem(created));
            continue;
        }
        if (pin->keyType == keyType && pin->fingerprintSha256 == fingerprint) {
            continue;
        }
        // Another host at that address keeps its own pin: re-pinning it to this computer's key
        // would let this computer stand in for it.
        bool usedElsewhere = false;
        for (const auto& other : hosts) {
            if (other->id == host.id) {
                continue;
            }
            const std::vector<HostPath> otherPaths = other->accessPaths();
            for (const HostPath& otherPath : otherPaths) {
                usedElsewhere = usedElsewhere || otherPath.sameEndpoint(path);
            }
        }
        if (usedElsewhere) {
            continue;
        }
        KnownHostItem replaced = *pin;
        replaced.updatedAt = at;
        replaced.address = path.address;
        replaced.port = path.port;
        replaced.keyType = keyType;
        replaced.fingerprintSha256 = fingerprint;
        co_await vault->upsert(VaultItem(replaced));
    }
}

std::vector<SshKeyItem> LocalHostPublisher::keysOf(const HostItem& host) const
{
    std::vector<SshKeyItem> keys;
    const VaultRepository* vault = services_.vault;
    if (host.sshKeyId) {
        if (const auto key = vault->byId<SshKeyItem>(*host.sshKeyId)) {
            keys.push_back(*key);
        }
    }
    if (host.identityId) {
        if (const auto identity = vault->byId<IdentityItem>(*host.identityId); identity && identity->sshKeyId) {
            if (const auto key = vault->byId<SshKeyItem>(*identity->sshKeyId)) {
                keys.push_back(*key);
            }
        }
    }
    return keys;
}

std::optional<SshKeyItem> LocalHostPublisher::legacyKey() const
{
    if (!unlocked()) {
        return std::nullopt;
    }
    const QString hostname = services_.facts->hostname();
    const QString label = productWord() + QLatin1Char(' ') + hostname;
    for (const auto& key : services_.vault->allOf<SshKeyItem>()) {
        if (key->label == label && (!key->comment || *key->comment == authorizedComment(hostname))) {
            return *key;
        }
    }
    return std::nullopt;
}

QCoro::Task<LocalHostPublisher::Evaluation> LocalHostPublisher::evaluate(const HostItem& host) const
{
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    const QString text = co_await facts->readAuthorizedKeys();
    const QSet<QString> present = presentPrefixes(text);
    bool deviceLines = false;
    const QStringList lines = linesOf(text);
    for (const QString& line : lines) {
        deviceLines = deviceLines || DeviceKeyLines::deviceIdOfLine(line).has_value();
    }
    const std::optional<SshKeyItem> legacy = legacyKey();
    const std::optional<QString> legacyPrefix = legacy ? safeKeyPrefix(legacy->publicKey) : std::nullopt;
    const bool legacyPresent = legacyPrefix && present.contains(*legacyPrefix);
    std::optional<QString> chosen;
    const std::vector<SshKeyItem> hostKeys = keysOf(host);
    for (const SshKeyItem& key : hostKeys) {
        if (legacy && key.id == legacy->id) {
            continue;
        }
        const auto prefix = safeKeyPrefix(key.publicKey);
        if (prefix && present.contains(*prefix)) {
            chosen = key.id;
            break;
        }
    }
    Evaluation out;
    out.deviceMode = deviceLines || legacyPresent;
    out.keyId = chosen ? chosen : (legacyPresent ? std::optional<QString>(legacy->id) : std::nullopt);
    out.shared = out.deviceMode || chosen.has_value();
    co_return out;
}

// --- Sharing

QString LocalHostPublisher::authorizedLinePreview(const std::optional<SshKeyItem>& key) const
{
    if (key) {
        const auto prefix = safeKeyPrefix(key->publicKey);
        return DeviceKeyLines::options() + QLatin1Char(' ') + (prefix ? *prefix : key->publicKey.trimmed())
               + QLatin1Char(' ') + authorizedComment(services_.facts->hostname());
    }
    const std::optional<SshKeyItem> own = quillmereKey();
    const auto id = deviceId();
    const QString deviceName = services_.deviceName;
    if (own) {
        const QString comment = own->comment ? *own->comment : DeviceKeyLines::comment(deviceName, id.value_or(QString()));
        try {
            return DeviceKeyLines::line(own->publicKey, comment);
        } catch (const std::invalid_argument&) {
            // Shown as the placeholder below.
        }
    }
    return DeviceKeyLines::options() + QStringLiteral(" ssh-ed25519 <new key> ")
           + DeviceKeyLines::comment(deviceName, id ? *id : QStringLiteral("<device>"));
}

std::optional<SshKeyItem> LocalHostPublisher::quillmereKey() const
{
    if (!unlocked() || !services_.deviceKeys) {
        return std::nullopt;
    }
    return services_.deviceKeys->current();
}

QCoro::Task<std::optional<QSet<QString>>> LocalHostPublisher::readActiveDevices()
{
    if (services_.accountStatus && services_.accountStatus->value() == AccountStatus::signedIn) {
        if (!services_.activeDevices) {
            co_return std::nullopt;
        }
        try {
            QSet<QString> ids = co_await services_.activeDevices();
            co_return ids;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    if (const auto id = deviceId()) {
        QSet<QString> own;
        own.insert(*id);
        co_return own;
    }
    co_return std::nullopt;
}

QCoro::Task<> LocalHostPublisher::authorizeDevices()
{
    DeviceKeyKeeper* keeper = services_.deviceKeys;
    std::optional<SshKeyItem> own;
    if (keeper) {
        own = co_await keeper->ensure();
    }
    if (!own) {
        throw VaultException(VaultError::locked);
    }
    const std::optional<QSet<QString>> active = co_await readActiveDevices();
    QSet<QString> ids;
    if (active) {
        ids = *active;
    }
    if (const auto id = deviceId()) {
        ids.insert(*id);
    }
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    QString line;
    try {
        line = authorizedLinePreview(std::nullopt);
    } catch (const std::invalid_argument&) {
        throw VaultException(VaultError::locked);
    }
    co_await facts->appendAuthorizedKey(line);
    co_await reconcile(ids);
}

QCoro::Task<> LocalHostPublisher::reconcile(QSet<QString> ids)
{
    if (services_.deviceKeys) {
        const std::optional<SshKeyItem> ensured = co_await services_.deviceKeys->ensure();
        Q_UNUSED(ensured);
    }
    const auto mine = deviceId();
    if (!mine || !ids.contains(*mine)) {
        co_return;
    }
    lastActive_ = ids;
    QMap<QString, QString> wanted;
    const auto deviceKeys = services_.vault->allOf<DeviceKeyItem>();
    for (const auto& item : deviceKeys) {
        if (!ids.contains(item->deviceId)) {
            continue;
        }
        if (const auto prefix = safeKeyPrefix(item->publicKey)) {
            wanted.insert(item->deviceId, *prefix);
        }
    }
    const std::optional<SshKeyItem> legacy = legacyKey();
    const std::optional<QString> legacyPrefix = legacy ? safeKeyPrefix(legacy->publicKey) : std::nullopt;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    std::function<bool(const QString&)> stale = [wanted, legacyPrefix](const QString& line) {
        const std::optional<QString> prefix = AuthorizedKeys::keyPrefixOfLine(line);
        if (const auto device = DeviceKeyLines::deviceIdOfLine(line)) {
            const auto it = wanted.constFind(*device);
            return it == wanted.cend() || prefix != *it;
        }
        return legacyPrefix && prefix == legacyPrefix;
    };
    co_await facts->removeAuthorizedLines(std::move(stale));
    const QSet<QString> present = presentPrefixes(co_await facts->readAuthorizedKeys());
    for (const auto& item : deviceKeys) {
        const auto it = wanted.constFind(item->deviceId);
        if (it == wanted.cend() || present.contains(*it)) {
            continue;
        }
        QString line;
        try {
            line = DeviceKeyLines::line(item->publicKey, DeviceKeyLines::comment(item->deviceName, item->deviceId));
        } catch (const std::invalid_argument&) {
            continue;
        }
        co_await facts->appendAuthorizedKey(line);
    }
    if (legacy) {
        if (const auto host = services_.vault->byId<HostItem>(localHostId()); host && host->sshKeyId == legacy->id) {
            HostItemChanges changes;
            changes.clearSshKey = true;
            changes.updatedAt = now();
            co_await services_.vault->upsert(VaultItem(host->copyWith(changes)));
        }
    }
}

QCoro::Task<> LocalHostPublisher::reconcileDevices(QSet<QString> ids)
{
    if (!unlocked()) {
        co_return;
    }
    const auto host = services_.vault->byId<HostItem>(localHostId());
    if (!host) {
        co_return;
    }
    const HostItem published = *host;
    Evaluation evaluation = co_await evaluate(published);
    if (!evaluation.deviceMode) {
        co_return;
    }
    try {
        co_await reconcile(std::move(ids));
    } catch (const VaultException& e) {
        publishError(e.code());
        co_return;
    }
    evaluation = co_await evaluate(published);
    LocalShareInfoChanges changes;
    changes.state = evaluation.shared ? LocalShareState::shared : LocalShareState::notShared;
    changes.keyId = evaluation.keyId;
    changes.clearKey = !evaluation.keyId;
    publish(info_.value().copyWith(changes));
}

QCoro::Task<> LocalHostPublisher::authorize(std::optional<QString> keyId)
{
    if (!unlocked()) {
        throw VaultException(VaultError::locked);
    }
    co_await refresh();
    const auto host = services_.vault->byId<HostItem>(localHostId());
    if (!host || info_.value().state == LocalShareState::sshdOff) {
        throw VaultException(VaultError::localSshdUnavailable);
    }
    const HostItem published = *host;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    try {
        if (keyId) {
            const auto key = services_.vault->byId<SshKeyItem>(*keyId);
            if (!key) {
                throw std::invalid_argument("keyId: unknown key");
            }
            // A key that is not one clean public key line could carry line breaks into the file.
            if (!safeKeyPrefix(key->publicKey)) {
                throw std::invalid_argument("keyId: not an OpenSSH public key line");
            }
            co_await facts->appendAuthorizedKey(authorizedLinePreview(*key));
            if (published.sshKeyId != *keyId) {
                HostItemChanges changes;
                changes.sshKeyId = *keyId;
                changes.updatedAt = now();
                co_await services_.vault->upsert(VaultItem(published.copyWith(changes)));
            }
            LocalShareInfoChanges changes;
            changes.state = LocalShareState::shared;
            changes.keyId = *keyId;
            changes.clearError = true;
            publish(info_.value().copyWith(changes));
            co_return;
        }
        co_await authorizeDevices();
        const Evaluation evaluation = co_await evaluate(published);
        LocalShareInfoChanges changes;
        changes.state = evaluation.shared ? LocalShareState::shared : LocalShareState::notShared;
        changes.keyId = evaluation.keyId;
        changes.clearKey = !evaluation.keyId;
        changes.clearError = true;
        publish(info_.value().copyWith(changes));
    } catch (const VaultException& e) {
        publishError(e.code());
        throw;
    }
}

QCoro::Task<> LocalHostPublisher::revoke()
{
    if (!unlocked()) {
        throw VaultException(VaultError::locked);
    }
    QSet<QString> revoked;
    if (const auto host = services_.vault->byId<HostItem>(localHostId())) {
        const std::vector<SshKeyItem> hostKeys = keysOf(*host);
        for (const SshKeyItem& key : hostKeys) {
            if (const auto prefix = safeKeyPrefix(key.publicKey)) {
                revoked.insert(*prefix);
            }
        }
    }
    if (const auto legacy = legacyKey()) {
        if (const auto prefix = safeKeyPrefix(legacy->publicKey)) {
            revoked.insert(*prefix);
        }
    }
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    try {
        std::function<bool(const QString&)> shared = [revoked](const QString& line) {
            if (DeviceKeyLines::deviceIdOfLine(line)) {
                return true;
            }
            const auto prefix = AuthorizedKeys::keyPrefixOfLine(line);
            return prefix && revoked.contains(*prefix);
        };
        co_await facts->removeAuthorizedLines(std::move(shared));
    } catch (const VaultException& e) {
        publishError(e.code());
        throw;
    }
    LocalShareInfoChanges changes;
    changes.state = LocalShareState::notShared;
    changes.clearKey = true;
    changes.clearError = true;
    publish(info_.value().copyWith(changes));
}

QCoro::Task<> LocalHostPublisher::setRemoteAccess(bool on)
{
    if (remoteAccess_ == on) {
        co_return;
    }
    remoteAccess_ = on;
    co_await refresh();
}

// --- Presence

QCoro::Task<> LocalHostPublisher::beat(bool online)
{
    const std::optional<QString> hostId = info_.value().hostId;
    const std::optional<QString> id = deviceId();
    const bool signedIn = services_.accountStatus && services_.accountStatus->value() == AccountStatus::signedIn;
    if (!hostId || !id || !unlocked() || !signedIn) {
        co_return;
    }
    const UtcTime at = now();
    const QString presenceId = VaultIds::devicePresence(*id, *hostId);
    const auto existing = services_.vault->byId<DevicePresenceItem>(presenceId);
    if (existing && existing->online == online && at - existing->lastSeenAt < kPresenceRewrite) {
        co_return;
    }
    DevicePresenceItem item;
    item.id = presenceId;
    item.updatedAt = at;
    item.hostId = *hostId;
    item.deviceId = *id;
    item.deviceName = services_.deviceName;
    item.online = online;
    item.lastSeenAt = at;
    try {
        co_await services_.vault->upsert(VaultItem(item));
    } catch (const std::exception&) {
        // The next beat writes again.
    }
}

void LocalHostPublisher::startPresenceTimer()
{
    presenceTimer_ = std::make_unique<QTimer>();
    presenceTimer_->setInterval(services_.presenceInterval);
    QObject::connect(presenceTimer_.get(), &QTimer::timeout, [this] { tick(); });
    presenceTimer_->start();
}

QCoro::Task<> LocalHostPublisher::tick()
{
    const std::shared_ptr<bool> alive = alive_;
    co_await beat(true);
    if (!*alive || !lastActive_ || !unlocked()) {
        co_return;
    }
    try {
        co_await reconcileDevices(*lastActive_);
    } catch (const std::exception&) {
        // The next tick tries again.
    }
}

QCoro::Task<> LocalHostPublisher::goOffline()
{
    presenceTimer_.reset();
    co_await beat(false);
}

std::function<int()> LocalHostPublisher::sshPortSource(std::weak_ptr<const LocalHostPublisher> publisher)
{
    return [publisher = std::move(publisher)] {
        const auto held = publisher.lock();
        return held ? held->sshdPort().value_or(22) : 22;
    };
}

void LocalHostPublisher::resumePresence()
{
    if (!info_.value().hostId) {
        return;
    }
    beat(true);
    if (!presenceTimer_) {
        startPresenceTimer();
    }
}

// --- Kept local sessions

QCoro::Task<bool> LocalHostPublisher::killLocalSession(QString sessionId)
{
    if (!multiplexer_) {
        co_return false;
    }
    const LocalMultiplexer used = *multiplexer_;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    const bool killed = co_await used.kill(*facts, std::move(sessionId), localShell());
    co_return killed;
}

QCoro::Task<bool> LocalHostPublisher::hasOtherLocalClients(QString sessionId)
{
    if (!multiplexer_) {
        co_return false;
    }
    const LocalMultiplexer used = *multiplexer_;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    const bool others = co_await used.hasOtherClients(*facts, std::move(sessionId), localShell());
    co_return others;
}

QCoro::Task<std::vector<RemoteSessionInfo>> LocalHostPublisher::listLocalSessions()
{
    if (!multiplexer_) {
        co_return std::vector<RemoteSessionInfo>{};
    }
    const LocalMultiplexer used = *multiplexer_;
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    std::vector<RemoteSessionInfo> listed = co_await used.list(*facts, localShell());
    co_return listed;
}

QCoro::Task<bool> LocalHostPublisher::installMultiplexer()
{
    const std::shared_ptr<SysLocalShare> facts = services_.facts;
    co_await facts->installMultiplexer();
    multiplexerResolved_ = false;
    multiplexer_.reset();
    co_await refresh();
    co_return multiplexer_.has_value();
}

QCoro::Task<> LocalHostPublisher::resolveMultiplexer()
{
    if (!multiplexerResolved_) {
        co_await refresh();
    }
}

std::optional<LocalShell> LocalHostPublisher::attachShell(const QString& sessionId, int columns, int rows,
                                                          const LocalShell& shell) const
{
    if (!multiplexer_) {
        return std::nullopt;
    }
    return multiplexer_->attachCommand(sessionId, columns, rows, shell);
}

} // namespace qm
