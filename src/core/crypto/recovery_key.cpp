/*
 * Turns a 32-byte key into typed text and back, five bits per symbol with the highest bits first,
 * and derives two sub-keys from it by HKDF. formatRecoveryKey and parseRecoveryKey mirror each
 * other: both pass bits through a small accumulator, so bit order, alphabet and padding must
 * change together.
 */
#include "core/crypto/recovery_key.h"

#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"

#include <stdexcept>

namespace qm {

SecretBytes newRecoveryKey()
{
    return randomBytes(RecoveryKey::keyBytes);
}

QString formatRecoveryKey(const SecretBytes& key)
{
    if (key.size() != RecoveryKey::keyBytes) {
        throw std::invalid_argument("recovery key must be 32 bytes");
    }
    QString out;
    out.reserve(RecoveryKey::symbols + RecoveryKey::symbols / RecoveryKey::groupSize);
    int emitted = 0;
    const auto push = [&](unsigned value) {
        // The dash goes in front of symbols 5, 9 and so on, never after the last: 52 symbols and
        // 12 dashes.
        if (emitted > 0 && emitted % RecoveryKey::groupSize == 0) {
            out += QLatin1Char('-');
        }
        // The mask matters for the second symbol of a round: with 12 bits pending, the shift by 2
        // still carries the 5 bits already sent.
        out += QLatin1Char(RecoveryKey::alphabet[value & 0x1F]);
        ++emitted;
    };
    unsigned accumulator = 0;
    int pending = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        accumulator = (accumulator << 8) | key.data()[i];
        pending += 8;
        while (pending >= 5) {
            push(accumulator >> (pending - 5));
            pending -= 5;
        }
        // At most 4 bits stay, so the next byte makes 12 at the most.
        accumulator &= (1u << pending) - 1;
    }
    // 256 bits leave one: it becomes the top bit of a last symbol.
    if (pending > 0) {
        // One bit shifted up by 4 gives 0 or 16, so a full key ends in "0" or "G".
        push(accumulator << (5 - pending));
    }
    accumulator = 0;
    return out;
}

SecretBytes parseRecoveryKey(const QString& text)
{
    QString upper = text.toUpper();
    QString cleaned;
    cleaned.reserve(upper.size());
    for (const QChar c : std::as_const(upper)) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            continue;
        }
        if (c == QLatin1Char('O')) {
            cleaned += QLatin1Char('0');
        } else if (c == QLatin1Char('I') || c == QLatin1Char('L')) {
            cleaned += QLatin1Char('1');
        } else {
            cleaned += c;
        }
    }
    wipe(upper);
    if (cleaned.size() != RecoveryKey::symbols) {
        const auto count = cleaned.size();
        wipe(cleaned);
        throw RecoveryKeyFormatException(QStringLiteral("recovery_key_length"),
                                         QStringLiteral("expected %1 symbols, got %2").arg(RecoveryKey::symbols).arg(count));
    }
    SecretBytes out(RecoveryKey::keyBytes);
    std::size_t written = 0;
    unsigned accumulator = 0;
    int pending = 0;
    const auto fail = [&](const char* code, const char* message) {
        wipe(cleaned);
        accumulator = 0;
        return RecoveryKeyFormatException(QLatin1String(code), QLatin1String(message));
    };
    for (const QChar c : std::as_const(cleaned)) {
        // Without the ASCII test the cast would cut U+0141 to 0x41 and read it as "A".
        const char* found = c.unicode() < 0x80 && c.unicode() != 0
                                ? std::char_traits<char>::find(RecoveryKey::alphabet, 32, static_cast<char>(c.unicode()))
                                : nullptr;
        if (found == nullptr) {
            throw fail("invalid_symbol", "invalid symbol");
        }
        accumulator = (accumulator << 5) | static_cast<unsigned>(found - RecoveryKey::alphabet);
        pending += 5;
        // One test is enough: at most 7 bits wait before a symbol adds 5, and 12 hold a single
        // byte. 52 symbols thus write exactly 32 bytes, the size of `out`.
        if (pending >= 8) {
            out.data()[written++] = static_cast<unsigned char>(accumulator >> (pending - 8));
            pending -= 8;
            accumulator &= (1u << pending) - 1;
        }
    }
    // 52 symbols carry 260 bits: the 4 left over must be zero, or the text was mistyped.
    if (accumulator != 0) {
        throw fail("bad_trailing_bits", "bad trailing bits");
    }
    wipe(cleaned);
    return out;
}

// The two labels keep this key and the auth key independent, though both come from the same input.
SecretBytes recoveryWrapKey(const SecretBytes& recoveryKey)
{
    return hkdfSha256(recoveryKey, HkdfLabels::recoveryWrap);
}

SecretBytes recoveryAuthKey(const SecretBytes& recoveryKey)
{
    return hkdfSha256(recoveryKey, HkdfLabels::recoveryAuth);
}

} // namespace qm
