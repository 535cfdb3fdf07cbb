#pragma once

#include "core/contracts/exceptions.h"
#include "core/contracts/vault_items.h"
#include "core/crypto/kdf.h"
#include "core/json.h"
#include "core/utc_time.h"
#include "vault/ordered_map.h"
#include "vault/stored_item.h"

#include <QString>

#include <optional>

namespace qm {

// The file is not a vault this program can read: not JSON ("corrupted"), another "format"
// ("corrupted") or another "version" ("unsupported_version"). Other read failures are plain
// VaultExceptions "corrupted" (a member of the wrong type) or KdfExceptions.
class VaultFormatException : public VaultException {
public:
    using VaultException::VaultException;
    const char* className() const noexcept override { return "VaultFormatException"; }
};

// The vault file in memory, owned by the local vault.
struct VaultDocument {
    static constexpr char format[] = "quillmere-local-vault";
    static constexpr int version = 1;

    VaultDocument(KdfParams kdf, QString kdfSalt, QString wrappedVaultKey);

    // Argon2id parameters of the master password.
    KdfParams kdf;
    // Base64 of the 16-byte Argon2id salt.
    QString kdfSalt;
    // The vault key sealed under the master wrap key ("corvisel/vaultkey/v1").
    QString wrappedVaultKey;
    // The vault key sealed under the recovery wrap key ("corvisel/vaultkey-recovery/v1").
    std::optional<QString> recoveryWrappedVaultKey;
    // Base64 of the recovery auth key.
    std::optional<QString> recoveryAuthKey;
    // The sync engine's cursor; 0 = never synced.
    qint64 syncCursor = 0;
    std::optional<UtcTime> lastSyncedAt;
    std::optional<QString> accountId;
    std::optional<QString> accountEmail;
    // Every row, tombstones included, by id.
    OrderedMap<StoredItem> items;
    // Sealed device-key records ("quillmere/device-key/v1|" + id), by id.
    OrderedMap<QString> localDeviceKeys;
    // Per-host state that never leaves this device.
    OrderedMap<UtcTime> lastConnectedAt;
    OrderedMap<HostPath> lastPath;

    // The file's object, members in the file's fixed order.
    Json toJson() const;
    // Throws VaultFormatException, VaultException "corrupted" or KdfException.
    static VaultDocument fromJson(const Json& json);

    // Whether the document is bound to an account other than the one described.
    bool boundToOther(const std::optional<QString>& otherAccountId,
                      const std::optional<QString>& otherEmail = std::nullopt) const;
};

} // namespace qm
