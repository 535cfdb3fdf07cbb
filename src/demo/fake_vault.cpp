#include "demo/fake_vault.h"

#include "core/contracts/exceptions.h"
#include "core/crypto/recovery_key.h"
#include "core/json.h"
#include "demo/fake_data.h"
#include "vault/vault_ids.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qm {

namespace {

using namespace std::chrono_literals;

template <typename Items>
void seedAll(FakeVaultRepository& vault, Items items)
{
    for (auto& item : items) {
        vault.seedItem(std::move(item));
    }
}

QString randomCharacters(int count)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out += alphabet.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(alphabet.size())));
    }
    return out;
}

QString newFormattedRecoveryKey()
{
    return formatRecoveryKey(newRecoveryKey());
}

} // namespace

FakeVaultRepository::FakeVaultRepository(std::shared_ptr<SessionClock> clock) : clock_(std::move(clock))
{
    seedAll(*this, fakeGroups());
    seedAll(*this, fakeKeys());
    seedAll(*this, fakeIdentities());
    seedAll(*this, fakeHosts());
    seedAll(*this, fakeSnippets());
    seedAll(*this, fakeForwards());
    seedAll(*this, fakeKnownHosts());
    seedAll(*this, fakeLiveSessions());
    seedAll(*this, fakeKeptSessions());
    const UtcTime updated =
        fromMillisSinceEpoch(QDateTime(QDate(2026, 9, 20), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
    seedItem(defaultSettings(updated));
}

SettingsItem FakeVaultRepository::defaultSettings(UtcTime updatedAt)
{
    SettingsItem settings;
    settings.id = kSettingsId;
    settings.updatedAt = updatedAt;
    return settings;
}

std::shared_ptr<const SettingsItem> FakeVaultRepository::settings() const
{
    for (const ItemPtr& item : all()) {
        if (auto settings = kindOf<SettingsItem>(item)) {
            return settings;
        }
    }
    return nullptr;
}

QString FakeVaultRepository::newId()
{
    return VaultIds::random();
}

std::vector<VaultRepository::ItemPtr> FakeVaultRepository::all() const
{
    return status_.value() == VaultStatus::unlocked ? items_ : std::vector<ItemPtr>{};
}

VaultRepository::ItemPtr FakeVaultRepository::find(const QString& id) const
{
    if (status_.value() != VaultStatus::unlocked) {
        return nullptr;
    }
    for (const ItemPtr& item : items_) {
        if (itemId(*item) == id) {
            return item;
        }
    }
    return nullptr;
}

QCoro::Task<> FakeVaultRepository::wait(std::chrono::milliseconds delay)
{
    co_await sleepOn(*clock_, delay);
}

void FakeVaultRepository::requireUnlocked() const
{
    if (status_.value() != VaultStatus::unlocked) {
        throw VaultException(VaultError::locked);
    }
}

void FakeVaultRepository::put(ItemPtr item)
{
    const QString& id = itemId(*item);
    for (ItemPtr& stored : items_) {
        if (itemId(*stored) == id) {
            stored = std::move(item);
            return;
        }
    }
    items_.push_back(std::move(item));
}

void FakeVaultRepository::applyQuickUnlockMode(const ItemPtr& item)
{
    if (const auto* settings = std::get_if<SettingsItem>(item.get())) {
        quickUnlockMode_ = settings->quickUnlockMode;
    }
}

VaultItem FakeVaultRepository::seedItem(VaultItem item)
{
    auto stored = std::make_shared<const VaultItem>(item);
    applyQuickUnlockMode(stored);
    put(std::move(stored));
    return item;
}

void FakeVaultRepository::driveStatus(VaultStatus status)
{
    status_.set(status);
    bump();
}

QCoro::Task<> FakeVaultRepository::upsert(ItemPtr item)
{
    requireUnlocked();
    applyQuickUnlockMode(item);
    put(std::move(item));
    bump();
    co_return;
}

QCoro::Task<> FakeVaultRepository::remove(const QString& id)
{
    requireUnlocked();
    std::erase_if(items_, [&](const ItemPtr& item) { return itemId(*item) == id; });
    bump();
    co_return;
}

QCoro::Task<QString> FakeVaultRepository::create(const QString& masterPasswordRef)
{
    auto self = shared_from_this();
    const QString masterPassword = masterPasswordRef;
    co_await wait(700ms);
    masterPassword_ = masterPassword;
    status_.set(VaultStatus::unlocked);
    bump();
    recoveryKey_ = newFormattedRecoveryKey();
    const QString key = *recoveryKey_;
    co_return key;
}

QCoro::Task<> FakeVaultRepository::unlock(const QString& masterPasswordRef)
{
    auto self = shared_from_this();
    const QString masterPassword = masterPasswordRef;
    status_.set(VaultStatus::unlocking);
    co_await wait(600ms);
    if (masterPassword != masterPassword_) {
        status_.set(VaultStatus::locked);
        throw VaultException(VaultError::wrongPassword);
    }
    status_.set(VaultStatus::unlocked);
    bump();
}

QString FakeVaultRepository::normalizeRecoveryKey(const QString& text)
{
    QString out;
    for (const QChar c : text.toUpper()) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            continue;
        }
        if (c == QLatin1Char('O')) {
            out += QLatin1Char('0');
        } else if (c == QLatin1Char('I') || c == QLatin1Char('L')) {
            out += QLatin1Char('1');
        } else {
            out += c;
        }
    }
    return out;
}

QCoro::Task<> FakeVaultRepository::unlockWithRecoveryKey(const QString& recoveryKeyRef)
{
    auto self = shared_from_this();
    const QString recoveryKey = recoveryKeyRef;
    parseRecoveryKey(recoveryKey);
    status_.set(VaultStatus::unlocking);
    co_await wait(600ms);
    if (recoveryKey_ && normalizeRecoveryKey(*recoveryKey_) != normalizeRecoveryKey(recoveryKey)) {
        status_.set(VaultStatus::locked);
        throw VaultException(VaultError::wrongPassword);
    }
    status_.set(VaultStatus::unlocked);
    bump();
}

QCoro::Task<bool> FakeVaultRepository::unlockWithBiometrics()
{
    auto self = shared_from_this();
    if (status_.value() == VaultStatus::unlocked) {
        co_return true;
    }
    if (quickUnlockMode_ == QuickUnlockMode::off) {
        co_return false;
    }
    status_.set(VaultStatus::unlocking);
    co_await wait(400ms);
    status_.set(VaultStatus::unlocked);
    bump();
    co_return true;
}

QCoro::Task<bool> FakeVaultRepository::unlockAutomatically()
{
    auto self = shared_from_this();
    if (status_.value() == VaultStatus::unlocked) {
        co_return true;
    }
    if (quickUnlockMode_ != QuickUnlockMode::automatic) {
        co_return false;
    }
    status_.set(VaultStatus::unlocking);
    co_await wait(250ms);
    status_.set(VaultStatus::unlocked);
    bump();
    co_return true;
}

QCoro::Task<> FakeVaultRepository::lock()
{
    status_.set(VaultStatus::locked);
    co_return;
}

QCoro::Task<QuickUnlockInfo> FakeVaultRepository::quickUnlockInfo()
{
    co_return QuickUnlockInfo{true, QuickUnlockKind::touchId, true, quickUnlockMode_};
}

QCoro::Task<bool> FakeVaultRepository::setQuickUnlockMode(QuickUnlockMode mode)
{
    auto self = shared_from_this();
    requireUnlocked();
    const auto current = settings();
    const UtcTime now = nowUtc();
    const SettingsItem next = (current ? *current : defaultSettings(now)).copyWith(mode, now);
    auto upserted = upsert(VaultItem(next));
    co_await upserted;
    if (mode == QuickUnlockMode::authenticator) {
        co_await wait(400ms);
    }
    co_return true;
}

QCoro::Task<> FakeVaultRepository::changeMasterPassword(const QString& currentPasswordRef, const QString& newPasswordRef,
                                                        PasswordChangeOptions)
{
    auto self = shared_from_this();
    const QString currentPassword = currentPasswordRef;
    const QString newPassword = newPasswordRef;
    co_await wait(500ms);
    if (currentPassword != masterPassword_) {
        throw VaultException(VaultError::wrongPassword);
    }
    masterPassword_ = newPassword;
}

QCoro::Task<> FakeVaultRepository::resetMasterPasswordAfterRecovery(const QString& newPasswordRef)
{
    auto self = shared_from_this();
    const QString newPassword = newPasswordRef;
    requireUnlocked();
    co_await wait(300ms);
    masterPassword_ = newPassword;
}

QCoro::Task<QString> FakeVaultRepository::rotateRecoveryKey()
{
    auto self = shared_from_this();
    requireUnlocked();
    co_await wait(500ms);
    recoveryKey_ = newFormattedRecoveryKey();
    const QString key = *recoveryKey_;
    co_return key;
}

QCoro::Task<QByteArray> FakeVaultRepository::exportEncrypted(const QString&)
{
    auto self = shared_from_this();
    requireUnlocked();
    co_await wait(600ms);
    static const QByteArray salt("quillmere-demo!!");
    Json kdf = Json::object();
    kdf["algo"] = "argon2id";
    kdf["m"] = 65536;
    kdf["t"] = 3;
    kdf["p"] = 1;
    kdf["salt"] = salt.toBase64().toStdString();
    Json file = Json::object();
    file["format"] = "quillmere-export";
    file["version"] = 1;
    file["kdf"] = kdf;
    const QByteArray payload = QStringLiteral("fake sealed payload of %1 items").arg(items_.size()).toUtf8();
    file["payload"] = payload.toBase64().toStdString();
    co_return dumpJson(file);
}

QCoro::Task<int> FakeVaultRepository::importEncrypted(const QByteArray& fileRef, const QString& passphraseRef)
{
    auto self = shared_from_this();
    const QByteArray file = fileRef;
    const QString passphrase = passphraseRef;
    requireUnlocked();
    co_await wait(600ms);
    if (passphrase == kWrongExportPassphrase) {
        throw VaultException(VaultError::exportWrongPassphrase);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file);
    const std::optional<Json> json = utf8.hasError() ? std::nullopt : tryParseJson(file);
    if (json && json->is_object() && json->value("format", Json()) == "quillmere-export") {
        co_return kImportedItems;
    }
    throw VaultException(VaultError::unsupportedVersion);
}

QString FakeVaultRepository::exportSshConfig()
{
    QString out;
    for (const auto& host : allOf<HostItem>()) {
        out += QStringLiteral("Host ") + host->label + QLatin1Char('\n');
        out += QStringLiteral("    HostName ") + host->address + QLatin1Char('\n');
        if (host->port != 22) {
            out += QStringLiteral("    Port ") + QString::number(host->port) + QLatin1Char('\n');
        }
        std::optional<QString> user;
        if (host->identityId) {
            if (const auto identity = byId<IdentityItem>(*host->identityId); identity && !identity->username.isEmpty()) {
                user = identity->username;
            }
        }
        if (!user && host->username && !host->username->isEmpty()) {
            user = host->username;
        }
        if (user) {
            out += QStringLiteral("    User ") + *user + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

QCoro::Task<SshConfigImportResult> FakeVaultRepository::importSshConfig(const QString& text)
{
    requireUnlocked();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression notIdChars(QStringLiteral("[^a-z0-9]+"));
    struct Block {
        std::optional<QString> alias;
        std::optional<QString> hostName;
        int port = 22;
        std::optional<QString> user;
    };
    std::optional<Block> block;
    int count = 0;
    const auto finish = [&] {
        if (!block || !block->alias) {
            return;
        }
        HostItem host;
        host.id = QStringLiteral("h-import-") + block->alias->toLower().replace(notIdChars, QStringLiteral("-"));
        host.updatedAt = nowUtc();
        host.label = *block->alias;
        host.address = block->hostName.value_or(*block->alias);
        host.port = block->port;
        host.username = block->user;
        host.tags = {QStringLiteral("import")};
        put(std::make_shared<const VaultItem>(std::move(host)));
        ++count;
    };
    for (const QString& raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        QStringList words = line.split(whitespace);
        const QString keyword = words.takeFirst().toLower();
        const QString value = words.join(QLatin1Char(' '));
        if (keyword == QLatin1String("host")) {
            finish();
            block = Block{};
            if (!value.contains(QLatin1Char('*'))) {
                block->alias = value;
            }
        } else if (!block) {
            continue;
        } else if (keyword == QLatin1String("hostname")) {
            block->hostName = value;
        } else if (keyword == QLatin1String("port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            block->port = ok ? port : 22;
        } else if (keyword == QLatin1String("user")) {
            block->user = value;
        }
    }
    finish();
    if (count > 0) {
        bump();
    }
    co_return SshConfigImportResult{count, {}};
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> FakeVaultRepository::generateSshKey(SshKeyAlgorithm algorithm,
                                                                                    const QString& labelRef)
{
    auto self = shared_from_this();
    const QString label = labelRef;
    requireUnlocked();
    co_await wait(900ms);
    const QString type = algorithm == SshKeyAlgorithm::rsa     ? QStringLiteral("ssh-rsa")
                         : algorithm == SshKeyAlgorithm::ecdsa ? QStringLiteral("ecdsa-sha2-nistp256")
                                                               : QStringLiteral("ssh-ed25519");
    SshKeyItem key;
    key.id = newId();
    key.updatedAt = nowUtc();
    key.label = label;
    key.algorithm = algorithm;
    key.privateKey = QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") + randomCharacters(64) + QLatin1Char('\n') +
                     randomCharacters(64) + QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
    key.publicKey = type + QStringLiteral(" AAAA") + randomCharacters(60) + QLatin1Char(' ') + label;
    key.fingerprintSha256 = QStringLiteral("SHA256:") + randomCharacters(43);
    key.comment = label;
    key.createdOnDevice = QStringLiteral("Cet appareil");
    auto stored = std::make_shared<const VaultItem>(std::move(key));
    put(stored);
    bump();
    co_return kindOf<SshKeyItem>(stored);
}

QCoro::Task<std::shared_ptr<const SshKeyItem>> FakeVaultRepository::importSshKey(const QString& privateKeyRef,
                                                                                  const QString& labelRef,
                                                                                  std::optional<QString> passphrase)
{
    auto self = shared_from_this();
    // The caller's texts may be gone after the wait.
    const QString privateKey = privateKeyRef;
    const QString label = labelRef;
    requireUnlocked();
    co_await wait(500ms);
    if (!privateKey.contains(QLatin1String("PRIVATE KEY"))) {
        throw VaultException(VaultError::corrupted, QStringLiteral("not a private key"));
    }
    const bool rsa = privateKey.contains(QLatin1String("RSA"));
    SshKeyItem key;
    key.id = newId();
    key.updatedAt = nowUtc();
    key.label = label;
    key.algorithm = rsa ? SshKeyAlgorithm::rsa : SshKeyAlgorithm::ed25519;
    key.privateKey = privateKey;
    key.publicKey = (rsa ? QStringLiteral("ssh-rsa") : QStringLiteral("ssh-ed25519")) +
                    QStringLiteral(" AAAAImportedFakePublicKey ") + label;
    key.fingerprintSha256 = QStringLiteral("SHA256:ImportedFakeFingerprint") + QString::number(qHash(key.id), 16);
    key.passphrase = std::move(passphrase);
    key.comment = label;
    auto stored = std::make_shared<const VaultItem>(std::move(key));
    put(stored);
    bump();
    co_return kindOf<SshKeyItem>(stored);
}

} // namespace qm
