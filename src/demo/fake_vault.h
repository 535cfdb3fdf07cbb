#pragma once

#include "core/contracts/vault_repository.h"
#include "core/session_clock.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The demo vault: the demo data in memory, a fixed master password, no encryption and no file.
// Operations that are slow in the real vault wait a short fixed time on the clock, so that
// progress and status changes show as they do there. Every other demo service shares one.
class FakeVaultRepository final : public VaultRepository, public std::enable_shared_from_this<FakeVaultRepository> {
public:
    // The demo master password: it opens this in-memory vault and nothing else.
    static inline const QString kMasterPassword = QStringLiteral("marigolds-vex");
    // The one passphrase that an encrypted import refuses.
    static inline const QString kWrongExportPassphrase = QStringLiteral("flute");
    static inline const QString kSettingsId = QStringLiteral("378935a9-ff3f-3433-cf5a-7a045bb70323");
    // What an import of a file of the right form reports.
    static constexpr int kImportedItems = 12;

    // Seeded with the demo data set and unlocked.
    explicit FakeVaultRepository(std::shared_ptr<SessionClock> clock = std::make_shared<QtSessionClock>());

    Observable<VaultStatus>& status() override { return status_; }
    Observable<qint64>& revision() override { return revision_; }
    std::shared_ptr<const SettingsItem> settings() const override;
    QString newId() override;
    std::vector<ItemPtr> all() const override;
    ItemPtr find(const QString& id) const override;

    QCoro::Task<> upsert(ItemPtr item) override;
    using VaultRepository::upsert;
    QCoro::Task<> remove(const QString& id) override;
    QCoro::Task<QString> create(const QString& masterPassword) override;
    QCoro::Task<> unlock(const QString& masterPassword) override;
    QCoro::Task<> unlockWithRecoveryKey(const QString& recoveryKey) override;
    QCoro::Task<bool> unlockWithBiometrics() override;
    QCoro::Task<bool> unlockAutomatically() override;
    QCoro::Task<> lock() override;
    QCoro::Task<QuickUnlockInfo> quickUnlockInfo() override;
    QCoro::Task<bool> setQuickUnlockMode(QuickUnlockMode mode) override;
    QCoro::Task<> changeMasterPassword(const QString& currentPassword, const QString& newPassword,
                                       PasswordChangeOptions options) override;
    QCoro::Task<> resetMasterPasswordAfterRecovery(const QString& newPassword) override;
    QCoro::Task<QString> rotateRecoveryKey() override;
    QCoro::Task<QByteArray> exportEncrypted(const QString& passphrase) override;
    QCoro::Task<int> importEncrypted(const QByteArray& file, const QString& passphrase) override;
    QString exportSshConfig() override;
    QCoro::Task<SshConfigImportResult> importSshConfig(const QString& text) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> generateSshKey(SshKeyAlgorithm algorithm, const QString& label) override;
    QCoro::Task<std::shared_ptr<const SshKeyItem>> importSshKey(const QString& privateKey, const QString& label,
                                                                std::optional<QString> passphrase) override;

    // For the other demo services.
    // Puts the item under its id whatever the status, without a revision change.
    VaultItem seedItem(VaultItem item);
    bool isMasterPassword(const QString& password) const { return password == masterPassword_; }
    void setMasterPassword(QString password) { masterPassword_ = std::move(password); }
    const std::optional<QString>& recoveryKey() const { return recoveryKey_; }
    // Sets the status and raises the revision (the account's sign-in, recovery and device wipe).
    void driveStatus(VaultStatus status);
    SessionClock& clock() { return *clock_; }

    // Upper case without white space, "-" and "_", O read as 0, I and L as 1.
    static QString normalizeRecoveryKey(const QString& text);

private:
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    void requireUnlocked() const;
    void bump() { revision_.set(revision_.value() + 1); }
    // Stores the item in place of one with its id, else at the end.
    void put(ItemPtr item);
    void applyQuickUnlockMode(const ItemPtr& item);
    static SettingsItem defaultSettings(UtcTime updatedAt);

    std::shared_ptr<SessionClock> clock_;
    Observable<VaultStatus> status_{VaultStatus::unlocked};
    Observable<qint64> revision_{0};
    std::vector<ItemPtr> items_;
    QString masterPassword_ = kMasterPassword;
    std::optional<QString> recoveryKey_;
    QuickUnlockMode quickUnlockMode_ = QuickUnlockMode::off;
};

} // namespace qm
