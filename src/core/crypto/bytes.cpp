/*
 * Supplies libsodium-backed randomness, comparison, wiping and joining of byte buffers. Random
 * bytes are drawn only after the library is initialised. Both comparison overloads end in the same
 * loop over views.
 */
#include "core/crypto/bytes.h"

#include <sodium.h>

#include <cstdlib>

namespace qm {

void ensureSodium()
{
    // sodium_init is thread-safe and idempotent; the static only saves the repeated calls.
    static const bool ready = [] { return sodium_init() >= 0; }();
    if (!ready) {
        // Without a working random source no key can be made safely.
        std::abort();
    }
}

SecretBytes randomBytes(std::size_t n)
{
    ensureSodium();
    SecretBytes out(n);
    if (n > 0) {
        randombytes_buf(out.data(), n);
    }
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are collected with OR, so one mismatch anywhere leaves a nonzero result: 0x41
    // against 0x43 contributes 0x02.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool constantTimeEquals(const SecretBytes& a, const SecretBytes& b)
{
    return constantTimeEquals(byteView(a), byteView(b));
}

void zeroBytes(QByteArray* bytes)
{
    if (bytes != nullptr && !bytes->isEmpty()) {
        // Copies of a QByteArray share one buffer; after detaching, the wipe reaches this array's
        // own buffer and other copies keep their bytes.
        bytes->detach();
        sodium_memzero(bytes->data(), static_cast<std::size_t>(bytes->size()));
    }
}

void zeroBytes(SecretBytes* bytes)
{
    if (bytes != nullptr && !bytes->empty()) {
        sodium_memzero(bytes->data(), bytes->size());
    }
}

QByteArray concatBytes(std::initializer_list<QByteArrayView> parts)
{
    qsizetype total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    QByteArray out;
    out.reserve(total);
    for (const auto& part : parts) {
        out.append(part);
    }
    return out;
}

} // namespace qm
