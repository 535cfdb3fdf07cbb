/*
 * Keeps the vault key as Base64 text in the system's secure storage and hands it back, either
 * after the user is verified or, in automatic mode, without a prompt. The key entry alone decides
 * whether quick unlock is on; the mode entry decides how the key is released. Both read paths go
 * through `storedMode`, which first moves entries left under older names, and then share `readKey`
 * for decoding. `enable` and `disable` pass storage failures on, while the queries and reads turn
 * them into "off" or no key.
 */
#include "vault/quick_unlock_store.h"

#include "core/contracts/exceptions.h"
#include "platform/platform_errors.h"

#include <exception>

namespace qm {

namespace {

QString keyEntry()
{
    return QLatin1String(QuickUnlockEntries::key);
}

QString modeEntry()
{
    return QLatin1String(QuickUnlockEntries::mode);
}

// Where no secure storage is given: every call fails the way a missing keyring does.
class NoSecureStorage final : public SecureStorage {
public:
    // The `co_return` is never reached but makes the body a coroutine, so the exception arrives
    // through the returned task like that of a real storage.
    QCoro::Task<std::optional<QString>> read(QString) override { unavailable(); co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { unavailable(); co_return; }
    QCoro::Task<void> remove(QString) override { unavailable(); co_return; }

private:
    [[noreturn]] static void unavailable()
    {
        throw SecureStorageException(QStringLiteral("unavailable"), QStringLiteral("no secure storage"));
    }
};

} // namespace

SecureQuickUnlockStore::SecureQuickUnlockStore(std::shared_ptr<SecureStorage> storage,
                                               std::shared_ptr<LocalAuthentication> auth)
    : storage_(storage ? std::move(storage) : std::make_shared<NoSecureStorage>()),
      auth_(auth ? std::move(auth) : std::make_shared<UnavailableLocalAuthentication>())
{
}

QCoro::Task<> SecureQuickUnlockStore::enable(SecretBytes vaultKey, QuickUnlockMode mode)
{
    if (mode == QuickUnlockMode::off) {
        co_await disable();
        co_return;
    }
    QByteArray base64 = vaultKey.toByteArray().toBase64();
    // Each form of the key is wiped as soon as the next one exists; the text form is wiped whether
    // or not the write succeeds.
    vaultKey.clear();
    QString value = QString::fromLatin1(base64);
    wipe(base64);
    try {
        co_await storage_->write(keyEntry(), value);
    } catch (...) {
        wipe(value);
        throw;
    }
    wipe(value);
    // Written last: if this fails on a first enable, the key entry stands without a mode, which
    // `storedMode` reads as `authenticator`, the mode that asks the user.
    co_await storage_->write(modeEntry(), enumNameQ(mode));
}

QCoro::Task<> SecureQuickUnlockStore::disable()
{
    // The key goes first, so quick unlock is off even if removing the mode then fails.
    co_await storage_->remove(keyEntry());
    co_await storage_->remove(modeEntry());
}

QCoro::Task<bool> SecureQuickUnlockStore::isEnabled()
{
    const QuickUnlockMode mode = co_await storedMode();
    co_return mode != QuickUnlockMode::off;
}

QCoro::Task<QuickUnlockMode> SecureQuickUnlockStore::storedMode()
{
    // Has to come before the lookup, or a key still under an older name would read as `off`.
    co_await migrateLegacyEntries();
    try {
        if (!(co_await storage_->containsKey(keyEntry()))) {
            co_return QuickUnlockMode::off;
        }
        const auto mode = co_await storage_->read(modeEntry());
        // A missing or unknown mode name falls to `authenticator`, so a damaged entry never skips
        // the prompt.
        co_return mode == QLatin1String("automatic") ? QuickUnlockMode::automatic : QuickUnlockMode::authenticator;
    } catch (const std::exception&) {
        co_return QuickUnlockMode::off;
    }
}

QCoro::Task<std::optional<SecretBytes>> SecureQuickUnlockStore::read(QString reason)
{
    // Checked first, so the user is not prompted when there is no key to release. Both modes pass,
    // so this method prompts in automatic mode too.
    if (!(co_await isEnabled())) {
        co_return std::nullopt;
    }
    bool verified = false;
    try {
        verified = co_await auth_->authenticate(std::move(reason), AuthenticationOptions{});
    } catch (const std::exception&) {
        // An authenticator that throws counts as a refusal.
        verified = false;
    }
    if (!verified) {
        co_return std::nullopt;
    }
    // Named results: GCC 12 leaks the inner frame of `co_return co_await`.
    std::optional<SecretBytes> key = co_await readKey();
    co_return key;
}

QCoro::Task<std::optional<SecretBytes>> SecureQuickUnlockStore::readWithoutPrompt()
{
    if ((co_await storedMode()) != QuickUnlockMode::automatic) {
        co_return std::nullopt;
    }
    std::optional<SecretBytes> key = co_await readKey();
    co_return key;
}

// Checks neither mode nor user; callers must have done so before. An absent or unreadable entry
// gives no key, but text that does not decode throws.
QCoro::Task<std::optional<SecretBytes>> SecureQuickUnlockStore::readKey()
{
    std::optional<QString> value;
    try {
        value = co_await storage_->read(keyEntry());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (!value) {
        co_return std::nullopt;
    }
    QByteArray ascii = value->toLatin1();
    wipe(*value);
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    wipe(ascii);
    if (!decoded) {
        // A failed decode may still have produced part of the key, so that is wiped too.
        wipe(decoded.decoded);
        throw VaultException(VaultError::corrupted, QStringLiteral("the quick-unlock key is not Base64"));
    }
    SecretBytes key = SecretBytes::fromByteArray(decoded.decoded);
    wipe(decoded.decoded);
    co_return key;
}

// Authenticator and storage are probed in separate try blocks, so a failure of one does not hide
// what the other can do.
QCoro::Task<QuickUnlockInfo> SecureQuickUnlockStore::info()
{
    QuickUnlockInfo info;
    try {
        const bool supported = co_await auth_->isDeviceSupported();
        // No co_await inside a conditional expression: GCC 12 miscompiles it.
        QList<BiometricKind> enrolled;
        if (supported) {
            enrolled = co_await auth_->availableBiometrics();
        }
        info.kind = detectQuickUnlockKind(enrolled, supported);
    } catch (const std::exception&) {
        info.kind = QuickUnlockKind::none;
    }
    info.available = info.kind != QuickUnlockKind::none;
    try {
        // The answer is ignored: an absent key still shows that the storage responds, and only an
        // exception makes automatic mode unavailable.
        co_await storage_->containsKey(keyEntry());
        info.automaticAvailable = true;
    } catch (const std::exception&) {
        info.automaticAvailable = false;
    }
    info.mode = co_await storedMode();
    co_return info;
}

QCoro::Task<> SecureQuickUnlockStore::migrateLegacyEntries()
{
    if (migrated_) {
        co_return;
    }
    // Set before the first wait, so a call arriving meanwhile does not start a second move. A
    // failed attempt is not repeated by this object.
    migrated_ = true;
    try {
        if (co_await storage_->containsKey(keyEntry())) {
            // An entry under the current name wins; older ones are then left untouched.
            co_return;
        }
    } catch (const std::exception&) {
        co_return;
    }
    for (const char* prefix : QuickUnlockEntries::legacyPrefixes) {
        const QString oldKey = QLatin1String(prefix) + QLatin1String(QuickUnlockEntries::keySuffix);
        const QString oldMode = QLatin1String(prefix) + QLatin1String(QuickUnlockEntries::modeSuffix);
        std::optional<QString> key;
        std::optional<QString> mode;
        try {
            key = co_await storage_->read(oldKey);
            if (!key) {
                continue;
            }
            mode = co_await storage_->read(oldMode);
        } catch (const std::exception&) {
            // Tells which read failed: without `key` it was the key, and the next prefix is tried;
            // with it only the mode was lost, and the key moves alone, to be read as
            // `authenticator`.
            if (!key) {
                continue;
            }
            mode.reset();
        }
        try {
            co_await storage_->write(keyEntry(), *key);
            if (mode) {
                co_await storage_->write(modeEntry(), *mode);
            }
        } catch (const std::exception&) {
            wipe(*key);
            continue;
        }
        wipe(*key);
        try {
            // The old entries go only after the new ones are written, so a failed write does not
            // lose the key. The first prefix moved ends the search.
            co_await storage_->remove(oldKey);
            co_await storage_->remove(oldMode);
        } catch (const std::exception&) {
            // The copy under the current name is what counts; a stale old entry is harmless.
        }
        co_return;
    }
}

} // namespace qm
