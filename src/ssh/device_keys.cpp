#include "ssh/device_keys.h"

#include "core/contracts/exceptions.h"
#include "core/log_categories.h"
#include "core/secret_bytes.h"
#include "core/utc_time.h"
#include "keys/ssh_keychain.h"
#include "ssh/authorized_keys.h"
#include "vault/vault_ids.h"

#include <QRegularExpression>

#include <QCoro/QCoroFuture>

#include <sodium.h>


namespace qm {

namespace {

bool isSeparator(QChar ch)
{
    return ch.isSpace() || ch.category() == QChar::Other_Control;
}

QString recordText(const Json& record, const char* key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? jsonString(*it) : QString();
}

} // namespace

QString DeviceKeyLines::line(const QString& publicKey, const QString& comment)
{
    const QString prefix = AuthorizedKeys::matchPrefix(AuthorizedKeys::normalizePublicKey(publicKey));
    return options() + QLatin1Char(' ') + prefix + QLatin1Char(' ') + comment;
}

std::optional<QString> DeviceKeyLines::deviceIdOfLine(const QString& line)
{
    static const QRegularExpression kId(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const std::optional<QString> comment = AuthorizedKeys::commentOfLine(line);
    if (!comment || !comment->startsWith(QStringLiteral("@quillmere "))) {
        return std::nullopt;
    }
    const QString last = comment->split(QLatin1Char(' '), Qt::SkipEmptyParts).constLast();
    if (!kId.match(last).hasMatch()) {
        return std::nullopt;
    }
    return last;
}

QString DeviceKeyLines::comment(const QString& deviceName, const QString& deviceId)
{
    QString name;
    bool inRun = false;
    for (const QChar ch : deviceName) {
        if (isSeparator(ch)) {
            if (!inRun) {
                name += QLatin1Char('-');
            }
            inRun = true;
        } else {
            name += ch;
            inRun = false;
        }
    }
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && name[start] == QLatin1Char('-')) {
        ++start;
    }
    while (end > start && name[end - 1] == QLatin1Char('-')) {
        --end;
    }
    name = name.mid(start, end - start);
    if (name.isEmpty()) {
        name = QStringLiteral("device");
    }
    return QStringLiteral("@quillmere ") + name + QLatin1Char(' ') + deviceId;
}

DeviceKeyKeeper::DeviceKeyKeeper(VaultRepository& vault, LocalDeviceKeyRecords& records, DeviceIdLookup deviceIdLookup,
                                 QString deviceName, Observable<AccountStatus>& accountStatus)
    : vault_(vault), records_(records), deviceIdLookup_(std::move(deviceIdLookup)), deviceName_(std::move(deviceName)),
      accountStatus_(accountStatus)
{
    statusSub_ = vault_.status().subscribe([this](const VaultStatus&) { react(); });
    accountSub_ = accountStatus_.subscribe([this](const AccountStatus&) { react(); });
}

std::optional<SshKeyItem> DeviceKeyKeeper::current() const
{
    return unlocked() ? current_ : std::nullopt;
}

std::optional<QString> DeviceKeyKeeper::deviceId() const
{
    auto id = deviceIdLookup_ ? deviceIdLookup_() : std::nullopt;
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

std::shared_ptr<const DeviceKeyItem> DeviceKeyKeeper::publishedFor(const QString& deviceId) const
{
    if (!unlocked()) {
        return nullptr;
    }
    return vault_.byId<DeviceKeyItem>(VaultIds::deviceKey(deviceId));
}

QCoro::Task<DeviceKeyKeeper::Result> DeviceKeyKeeper::ensure()
{
    Result result = co_await ensuring_.join([this] { return runEnsure(); });
    co_return result;
}

QCoro::Task<DeviceKeyKeeper::Result> DeviceKeyKeeper::runEnsure()
{
    const auto id = deviceId();
    if (!id || !unlocked()) {
        co_return std::nullopt;
    }
    // The keeper may be gone when a wait ends (the engine closing): then nothing more is touched.
    const std::weak_ptr<bool> alive = alive_;
    const QString deviceId = *id;
    const QString comment = DeviceKeyLines::comment(deviceName_, deviceId);
    std::optional<Json> record = co_await records_.readLocalDeviceKey(deviceId);
    if (alive.expired()) {
        co_return std::nullopt;
    }
    if (!record) {
        SshKeyMaterial pair = co_await SshKeychain::generate(SshKeyAlgorithm::ed25519, comment);
        if (alive.expired()) {
            wipe(pair.privateKey);
            co_return std::nullopt;
        }
        record = Json{{"private_key", pair.privateKey},
                      {"public_key", pair.publicKey},
                      {"fingerprint_sha256", pair.fingerprintSha256},
                      {"created_at", formatIsoUtc(nowUtc())}};
        wipe(pair.privateKey);
        co_await records_.writeLocalDeviceKey(deviceId, *record);
        if (alive.expired()) {
            co_return std::nullopt;
        }
    }
    SshKeyItem key;
    key.id = currentKeyId(deviceId);
    key.label = labelPrefix() + QLatin1Char(' ') + deviceName_;
    key.algorithm = SshKeyAlgorithm::ed25519;
    key.privateKey = recordText(*record, "private_key");
    key.publicKey = recordText(*record, "public_key");
    key.fingerprintSha256 = recordText(*record, "fingerprint_sha256");
    key.comment = comment;
    key.createdOnDevice = deviceName_;
    // The record held the private key in the clear; keep only the copy in the key.
    if (auto it = record->find("private_key"); it != record->end() && it->is_string()) {
        auto& text = it->get_ref<std::string&>();
        sodium_memzero(text.data(), text.size());
    }

    const auto published = publishedFor(deviceId);
    if (!published || published->publicKey != key.publicKey || published->deviceName != deviceName_) {
        DeviceKeyItem item;
        item.id = VaultIds::deviceKey(deviceId);
        item.updatedAt = nowUtc();
        item.deviceId = deviceId;
        item.deviceName = deviceName_;
        item.publicKey = key.publicKey;
        item.fingerprintSha256 = key.fingerprintSha256;
        co_await vault_.upsert(VaultItem(std::move(item)));
        if (alive.expired()) {
            wipe(key.privateKey);
            co_return std::nullopt;
        }
    }
    // Locked while we waited: hold nothing.
    if (!unlocked()) {
        wipe(key.privateKey);
        co_return std::nullopt;
    }
    current_ = key;
    listeners_.notify();
    co_return key;
}

void DeviceKeyKeeper::react()
{
    if (!unlocked()) {
        drop();
        return;
    }
    if (accountStatus_.value() != AccountStatus::signedIn) {
        return;
    }
    // Background upkeep; callers that need the key call ensure themselves.
    [](DeviceKeyKeeper* self) -> QCoro::Task<> {
        try {
            co_await self->ensure();
        } catch (...) {
            logCaughtFailure(lcSsh(), "device key upkeep");
        }
    }(this);
}

void DeviceKeyKeeper::drop()
{
    if (!current_) {
        return;
    }
    wipe(current_->privateKey);
    current_.reset();
    listeners_.notify();
}

} // namespace qm
