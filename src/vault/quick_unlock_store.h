#pragma once

// Quick unlock keeps a copy of the 32-byte vault key in the operating system's secure storage:
// in mode "authenticator" it is released only after the operating system verifies the user, in
// mode "automatic" it is read without a prompt at start-up. The local vault decides when to store,
// read and drop the copy; this store only keeps it and its mode.

#include "core/contracts/account_records.h"
#include "core/secret_bytes.h"
#include "platform/local_authentication.h"
#include "platform/secure_storage.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace qm {

namespace QuickUnlockEntries {
// Secure-storage keys: Base64 of the vault key, and the mode's name.
inline constexpr char key[] = "quillmere.vault_key.quick_unlock";
inline constexpr char mode[] = "quillmere.vault_key.quick_unlock.mode";
// Older versions wrote the same entries under these prefixes; they are moved once.
inline constexpr const char* legacyPrefixes[] = {"tessivar", "corvisel"};
inline constexpr char keySuffix[] = ".vault_key.quick_unlock";
inline constexpr char modeSuffix[] = ".vault_key.quick_unlock.mode";
} // namespace QuickUnlockEntries


class SecureQuickUnlockStore {
public:
    // Without storage every storage call fails as with no keyring; without an authenticator no
    // user can be verified.
    SecureQuickUnlockStore(std::shared_ptr<SecureStorage> storage, std::shared_ptr<LocalAuthentication> auth);

    // Mode `off` disables. Otherwise writes the key entry and then the mode entry; storage
    // failures are passed on.
    QCoro::Task<> enable(SecretBytes vaultKey, QuickUnlockMode mode);
    // Deletes the key entry, then the mode entry; storage failures are passed on.
    QCoro::Task<> disable();
    // The stored mode is not `off`.
    QCoro::Task<bool> isEnabled();
    // No key entry → `off`; mode entry "automatic" → `automatic`; any other → `authenticator`;
    // any storage failure → `off`.
    QCoro::Task<QuickUnlockMode> storedMode();

    // The key after the operating system verified the user with `reason`; none when quick unlock
    // is off, the user is not verified, or the entry cannot be read. A stored value that is not
    // Base64 throws VaultException "corrupted".
    QCoro::Task<std::optional<SecretBytes>> read(QString reason);
    // The key without a prompt, only in mode `automatic`; otherwise as `read`.
    QCoro::Task<std::optional<SecretBytes>> readWithoutPrompt();

    // What quick unlock can do here; every platform failure counts as unavailable.
    QCoro::Task<QuickUnlockInfo> info();

private:
    QCoro::Task<> migrateLegacyEntries();
    QCoro::Task<std::optional<SecretBytes>> readKey();

    std::shared_ptr<SecureStorage> storage_;
    std::shared_ptr<LocalAuthentication> auth_;
    bool migrated_ = false;
};

} // namespace qm
