#pragma once

// Turning passwords into keys: NFKC + UTF-8, Argon2id on a worker thread, HKDF-SHA256 sub-keys.

#include "core/crypto/message_exception.h"
#include "core/json.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

#include <ostream>

namespace qm {

// HKDF labels. The "corvisel/" ones are part of stored and synced formats: never change them.
namespace HkdfLabels {
inline constexpr char16_t auth[] = u"corvisel/auth/v1";
inline constexpr char16_t wrap[] = u"corvisel/wrap/v1";
inline constexpr char16_t recoveryWrap[] = u"corvisel/recovery-wrap/v1";
inline constexpr char16_t recoveryAuth[] = u"corvisel/recovery-auth/v1";
inline constexpr char16_t cliMachineKey[] = u"quillmere/cli-machinekey/v1";
} // namespace HkdfLabels

// A failed derivation. Codes: "unsupported_kdf" (an algorithm other than argon2id),
// "invalid_kdf_params" (unreadable parameters), "kdf_params_out_of_bounds" (parameters beyond what
// this program will spend on one derivation), "kdf_failed" (Argon2 refused the parameters).
// Its text form is "KdfException(" + message + ")".
class KdfException : public MessageException {
public:
    using MessageException::MessageException;
    static KdfException unsupported(const QString& algo);

    const char* className() const noexcept override { return "KdfException"; }
};

// Argon2id parameters: memory `m` in KiB, `t` passes, `p` lanes.
struct KdfParams {
    QString algo = QStringLiteral("argon2id");
    qint64 m = 0;
    qint64 t = 0;
    qint64 p = 1;

    // Upper bounds on parameters read from files or the server, so that a hostile value cannot
    // make one derivation take the machine's memory or minutes of work.
    static constexpr qint64 maxMemoryKiB = 1024 * 1024;
    static constexpr qint64 maxIterations = 10;
    static constexpr qint64 maxParallelism = 8;

    // Every master-password derivation the vault starts itself.
    static KdfParams masterDefault() { return {QStringLiteral("argon2id"), 19456, 2, 1}; }
    // The passphrase of an encrypted export file.
    static KdfParams exportSet() { return {QStringLiteral("argon2id"), 65536, 3, 1}; }

    // {"algo", "m", "t", "p"} in that order.
    Json toJson() const;
    // "algo" defaults to "argon2id", "p" to 1; "m" and "t" must be numbers (fractions are cut).
    // Throws KdfException "invalid_kdf_params" or "kdf_params_out_of_bounds".
    static KdfParams fromJson(const Json& json);

    bool meetsMasterMinimum() const;
    bool withinBounds() const;
    // Throws KdfException "kdf_params_out_of_bounds" unless withinBounds().
    void checkBounds() const;

    QString toString() const;
    bool operator==(const KdfParams&) const = default;
};

// The auth key (proves the password to the account server) and the wrap key (wraps the vault
// key). Both are wiped by dispose() and on destruction.
class MasterKeys {
public:
    MasterKeys() = default;
    MasterKeys(SecretBytes authKey, SecretBytes wrapKey);
    MasterKeys(MasterKeys&&) noexcept = default;
    MasterKeys& operator=(MasterKeys&&) noexcept = default;
    MasterKeys(const MasterKeys&) = delete;
    MasterKeys& operator=(const MasterKeys&) = delete;

    const SecretBytes& authKey() const { return authKey_; }
    const SecretBytes& wrapKey() const { return wrapKey_; }

    // Fills both keys with zeros (their length stays 32).
    void dispose();

    QString toString() const { return QStringLiteral("MasterKeys(redacted)"); }

private:
    SecretBytes authKey_;
    SecretBytes wrapKey_;
};

inline std::ostream& operator<<(std::ostream& out, const MasterKeys&)
{
    return out << "MasterKeys(redacted)";
}

// The password in Unicode NFKC, as UTF-8. Never trims. Lone surrogates become U+FFFD.
SecretBytes normalizePassword(const QString& password);

// The 32-byte Argon2id (v0x13) tag of `password` and `salt`, computed on a background worker
// that gets its own copies of the inputs and wipes its password copy afterwards.
// Throws KdfException before any work when the parameters are not argon2id or out of bounds.
QCoro::Task<SecretBytes> argon2id(KdfParams params, SecretBytes password, QByteArray salt);

// NFKC password → Argon2id → HKDF auth and wrap keys. Intermediate secrets are wiped on every
// path. It does not test the parameters against the master minimum.
QCoro::Task<MasterKeys> deriveMasterKeys(QByteArray salt, QString password, KdfParams params);

// HKDF-SHA256 (RFC 5869) with a 32-byte output and the label's UTF-8 as info. Cheap: runs inline.
SecretBytes hkdfSha256(const SecretBytes& inputKey, QStringView label, QByteArrayView salt = {});

} // namespace qm
