/*
 * Seals a machine key so that the holder of one X25519 private key can open it, and seals vault
 * items under that machine key. Text from the other side goes through decodeRelayPublicKey, and
 * the resulting raw bytes feed both the fingerprint shown to the user and sealMachineKeyForCli. No
 * state is kept between calls: each sealing makes its own ephemeral pair, and its public half
 * travels with the result.
 */
#include "vault/cli_machine_key.h"

#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/sealed_blob.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <stdexcept>

namespace qm::CliMachineKey {

namespace {

// Decoding and sealing both fail through here, so malformed text and an unusable point give
// callers the same code.
[[noreturn]] void badPublicKey()
{
    throw RelayKeyException(QStringLiteral("bad_public_key"));
}

} // namespace

QByteArray decodeRelayPublicKey(const QString& text)
{
    // Without the abort option Qt skips illegal characters, and damaged text could still decode to
    // some key.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != publicKeyBytes) {
        badPublicKey();
    }
    return decoded.decoded;
}

QString relayFingerprint(const QByteArray& publicKey)
{
    const QByteArray digest = QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256);
    // The first 40 bits, most significant first, five bits per symbol.
    quint64 bits = 0;
    // The cast to quint8 matters: a plain char of 0x80 or more may be negative and would set the
    // high bits of `bits`.
    for (int i = 0; i < 5; ++i) {
        bits = (bits << 8) | static_cast<quint8>(digest[i]);
    }
    QString out;
    for (int symbol = 0; symbol < 8; ++symbol) {
        if (symbol == 4) {
            out += QLatin1Char('-');
        }
        // Shifts run 35, 30, down to 0. A digest starting 08 00 00 00 00 gives 2^35, so the first
        // symbol is alphabet[1] and the other seven are alphabet[0].
        out += QLatin1Char(RecoveryKey::alphabet[(bits >> (35 - 5 * symbol)) & 0x1f]);
    }
    return out;
}

// Parameters are taken by value because the coroutine frame must own them; exceptions thrown in
// the body reach the caller when the task is awaited.
QCoro::Task<CliSealedMachineKey> sealMachineKeyForCli(QString machineId, QByteArray cliPublicKey,
                                                      SecretBytes machineKey)
{
    // crypto_scalarmult reads 32 bytes from a bare pointer, so the length must be settled before
    // that call.
    if (cliPublicKey.size() != publicKeyBytes) {
        badPublicKey();
    }
    if (machineKey.size() != static_cast<std::size_t>(machineKeyBytes)) {
        throw std::invalid_argument("machine key must be 32 bytes");
    }
    ensureSodium();
    unsigned char ephemeralPublic[crypto_box_PUBLICKEYBYTES];
    SecretBytes ephemeralSecret(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(ephemeralPublic, ephemeralSecret.data());

    SecretBytes shared(crypto_scalarmult_BYTES);
    // libsodium refuses an all-zero result itself; the check below keeps the rule explicit.
    const int failed = crypto_scalarmult(shared.data(), ephemeralSecret.data(),
                                         reinterpret_cast<const unsigned char*>(cliPublicKey.constData()));
    // Cleared ahead of the result check, so the failing path drops the secret too.
    ephemeralSecret.clear();
    if (failed != 0 || sodium_is_zero(shared.data(), shared.size()) == 1) {
        shared.clear();
        badPublicKey();
    }
    const QByteArray epk(reinterpret_cast<const char*>(ephemeralPublic), crypto_box_PUBLICKEYBYTES);
    // The salt is the ephemeral key followed by the machine's key. Swapping them gives a different
    // wrapping key, and the machine could not open the blob.
    SecretBytes wrapKey = hkdfSha256(shared, HkdfLabels::cliMachineKey, concatBytes({epk, cliPublicKey}));
    shared.clear();
    CliSealedMachineKey out;
    // The catch clears both keys when sealing throws, as the normal path does below.
    try {
        out.sealedMachineKey = SealedBlob::seal(wrapKey, machineKey, SealAad::cliMachineKey(machineId));
    } catch (...) {
        wrapKey.clear();
        machineKey.clear();
        throw;
    }
    wrapKey.clear();
    machineKey.clear();
    out.approverPublicKey = QString::fromLatin1(epk.toBase64());
    co_return out;
}

// Both ids go into the associated data, so a copy does not open under another item's or machine's
// id.
QString sealCliItemBytes(const QString& itemId, const QString& machineId, const SecretBytes& machineKey,
                         const QByteArray& plaintext)
{
    return SealedBlob::seal(machineKey, plaintext, SealAad::cliItem(machineId, itemId));
}

} // namespace qm::CliMachineKey
