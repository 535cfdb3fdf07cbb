#include "demo/fake_local_share.h"

#include "core/contracts/exceptions.h"
#include "demo/fake_data.h"

#include <QRegularExpression>

namespace qm {

namespace {
const QString kPlaceholderBody = QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIHF1aWxsbWVyZS1sb2NhbC1ob3N0LWtleS1kZW1v");

SshKeyItem placeholderKey(const QString& device)
{
    SshKeyItem key;
    key.id = QStringLiteral("key-quillmere-") + device;
    key.updatedAt = nowUtc();
    key.label = QStringLiteral("Quillmere ") + device;
    key.algorithm = SshKeyAlgorithm::ed25519;
    key.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n"
                                    "quillmere-demo-placeholder-not-a-key\n"
                                    "-----END OPENSSH PRIVATE KEY-----\n");
    const QString comment = QStringLiteral("@quillmere ") + device;
    key.publicKey = QStringLiteral("ssh-ed25519 ") + kPlaceholderBody + QLatin1Char(' ') + comment;
    key.fingerprintSha256 = QStringLiteral("SHA256:quillmere-local-host-key");
    key.comment = comment;
    key.createdOnDevice = device;
    return key;
}
} // namespace

QString fakeComputerName()
{
    return QStringLiteral("mbp-atelier");
}

FakeLocalShareActions::FakeLocalShareActions(bool shared, std::shared_ptr<VaultRepository> vault,
                                             std::function<void(VaultItem)> seedItem)
    : vault_(std::move(vault)), seedItem_(std::move(seedItem))
{
    LocalShareInfo info;
    info.state = shared ? LocalShareState::shared : LocalShareState::notShared;
    info.multiplexer = ActivePersistence::screen;
    info.hostId = kLocalHostId;
    info.hostname = fakeComputerName();
    info.username = fakeFirstName();
    info.addresses = {kLanAddress, kTailscaleAddress};
    info_.set(info);
}

HostItem FakeLocalShareActions::hostItem() const
{
    HostItem host;
    host.id = kLocalHostId;
    host.updatedAt = nowUtc();
    host.label = fakeComputerName();
    host.address = kLanAddress;
    host.port = 22;
    host.paths = {HostPath{QStringLiteral("LAN"), kLanAddress, 22},
                  HostPath{QStringLiteral("Tailscale"), kTailscaleAddress, 22},
                  HostPath{QStringLiteral("mDNS"), fakeComputerName() + QStringLiteral(".local"), 22}};
    host.username = fakeFirstName();
    host.persistence = SessionPersistence::screen;
    return host;
}

void FakeLocalShareActions::seedHost()
{
    if (vault_->status().value() != VaultStatus::unlocked || vault_->byId<HostItem>(kLocalHostId)) {
        return;
    }
    if (seedItem_) {
        seedItem_(VaultItem(hostItem()));
    }
}

QCoro::Task<bool> FakeLocalShareActions::installMultiplexer()
{
    LocalShareInfoChanges changes;
    changes.multiplexer = ActivePersistence::tmux;
    info_.set(info_.value().copyWith(changes));
    co_return true;
}

QCoro::Task<> FakeLocalShareActions::refresh()
{
    co_return;
}

std::optional<SshKeyItem> FakeLocalShareActions::ownKey() const
{
    const QString label = QStringLiteral("Quillmere ") + fakeComputerName();
    for (const auto& key : vault_->allOf<SshKeyItem>()) {
        if (key->label == label) {
            return *key;
        }
    }
    return std::nullopt;
}

QString FakeLocalShareActions::linePreview(const std::optional<SshKeyItem>& key) const
{
    const std::optional<SshKeyItem> chosen = key ? key : ownKey();
    QString line = QStringLiteral("ssh-ed25519 <new key>");
    if (chosen) {
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        line = chosen->publicKey.trimmed().split(whitespace, Qt::SkipEmptyParts).mid(0, 2).join(QLatin1Char(' '));
    }
    return line + QStringLiteral(" @quillmere ") + fakeComputerName();
}

QCoro::Task<> FakeLocalShareActions::authorize(std::optional<QString> keyId)
{
    if (info_.value().state == LocalShareState::sshdOff) {
        throw VaultException(VaultError::localSshdUnavailable);
    }
    std::optional<SshKeyItem> key;
    if (keyId) {
        if (const auto stored = vault_->byId<SshKeyItem>(*keyId)) {
            key = *stored;
        }
    } else {
        key = ownKey();
    }
    if (!key) {
        key = placeholderKey(fakeComputerName());
    }
    if (!vault_->find(key->id)) {
        const std::shared_ptr<VaultRepository> vault = vault_;
        VaultItem item(*key);
        co_await vault->upsert(std::move(item));
    }
    const QString line = linePreview(key);
    if (!authorizedLines_.contains(line)) {
        authorizedLines_.push_back(line);
    }
    LocalShareInfoChanges changes;
    changes.state = LocalShareState::shared;
    changes.keyId = key->id;
    changes.clearError = true;
    info_.set(info_.value().copyWith(changes));
}

QCoro::Task<> FakeLocalShareActions::revoke()
{
    if (const auto keyId = info_.value().keyId) {
        if (const auto key = vault_->byId<SshKeyItem>(*keyId)) {
            authorizedLines_.removeAll(linePreview(*key));
        }
    }
    LocalShareInfoChanges changes;
    changes.state = LocalShareState::notShared;
    changes.clearKey = true;
    info_.set(info_.value().copyWith(changes));
    co_return;
}

QCoro::Task<> FakeLocalShareActions::goOffline()
{
    co_return;
}

QCoro::Task<bool> FakeLocalShareActions::openRemoteLoginSettings()
{
    co_return true;
}

} // namespace qm
