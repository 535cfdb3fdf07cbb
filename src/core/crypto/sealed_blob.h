#pragma once

// The sealed blob: Base64 of 0x01 ‖ 24-byte nonce ‖ XChaCha20-Poly1305 ciphertext ‖ 16-byte tag,
// with a purpose label as associated data. Every stored or synced secret uses it.

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArrayView>
#include <QString>

namespace qm {

// Failure to open a blob: "corrupted", "unsupported_version" or "wrong_key".
QM_TYPED_CODED_EXCEPTION(SealException, SealError);

// Purpose labels. Both prefixes are part of stored files and of what the CLI tool reads: they are
// written exactly as they stand.
namespace SealLabels {
inline constexpr char16_t vaultKey[] = u"corvisel/vaultkey/v1";
inline constexpr char16_t vaultKeyRecovery[] = u"corvisel/vaultkey-recovery/v1";
inline constexpr char16_t export_[] = u"corvisel/export/v1";
inline constexpr char16_t itemPrefix[] = u"corvisel/item/v1|";
inline constexpr char16_t deviceKeyPrefix[] = u"quillmere/device-key/v1|";
inline constexpr char16_t cliMachineKey[] = u"quillmere/cli-machinekey/v1";
inline constexpr char16_t cliItemPrefix[] = u"quillmere/cli-item/v1|";
} // namespace SealLabels

namespace SealAad {
// "corvisel/item/v1|" + item id.
QString item(const QString& itemId);
// "quillmere/device-key/v1|" + device-key id.
QString deviceKey(const QString& deviceKeyId);
// "quillmere/cli-machinekey/v1|" + machine id.
QString cliMachineKey(const QString& machineId);
// "quillmere/cli-item/v1|" + machine id + "|" + item id.
QString cliItem(const QString& machineId, const QString& itemId);
} // namespace SealAad

// The cipher is fast, so sealing runs inline on the caller's thread.
struct SealedBlob {
    static constexpr int versionByte = 0x01;
    static constexpr int nonceBytes = 24;
    static constexpr int tagBytes = 16;
    static constexpr int keyBytes = 32;
    // An empty plaintext.
    static constexpr int minBytes = 1 + nonceBytes + tagBytes;

    // A key of another length than 32 bytes throws std::invalid_argument.
    static QString seal(const SecretBytes& key, QByteArrayView plaintext, QStringView label);
    static QString seal(const SecretBytes& key, const SecretBytes& plaintext, QStringView label);
    // Throws SealException; a wrong key length throws std::invalid_argument.
    static SecretBytes open(const SecretBytes& key, QStringView blob, QStringView label);

    // Seals the compact JSON text of `object`.
    static QString sealJson(const SecretBytes& key, const Json& object, QStringView label);
    // Opens and parses; a plaintext that is not a UTF-8 JSON object is "corrupted".
    static Json openJson(const SecretBytes& key, QStringView blob, QStringView label);
};

} // namespace qm
