#pragma once

// The recovery key: 32 random bytes shown once as 52 Crockford base32 symbols in groups of four.

#include "core/crypto/message_exception.h"
#include "core/secret_bytes.h"

#include <QString>


namespace qm {

// A recovery key text that cannot be read. Codes: "recovery_key_length", "invalid_symbol",
// "bad_trailing_bits"; the messages are "expected 52 symbols, got N", "invalid symbol" and
// "bad trailing bits". Its text form is "RecoveryKeyFormatException(" + message + ")".
class RecoveryKeyFormatException : public MessageException {
public:
    using MessageException::MessageException;
    const char* className() const noexcept override { return "RecoveryKeyFormatException"; }
};

namespace RecoveryKey {
inline constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr int keyBytes = 32;
inline constexpr int symbols = 52;
inline constexpr int groupSize = 4;
} // namespace RecoveryKey

// 32 bytes from the secure random source.
SecretBytes newRecoveryKey();
// "XXXX-XXXX-…" (13 groups). A key of another length throws std::invalid_argument.
QString formatRecoveryKey(const SecretBytes& key);
// Accepts lower case, white space, "-" and "_" anywhere, and O, I, L for 0, 1, 1.
// Throws RecoveryKeyFormatException.
SecretBytes parseRecoveryKey(const QString& text);

// The key that seals the recovery copy of the vault key.
SecretBytes recoveryWrapKey(const SecretBytes& recoveryKey);
// The key the account server checks on recovery; stored Base64 in the vault file.
SecretBytes recoveryAuthKey(const SecretBytes& recoveryKey);

} // namespace qm
