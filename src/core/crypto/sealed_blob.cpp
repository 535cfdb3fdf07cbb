/*
 * Seals bytes or JSON into Base64 text and opens it again, with libsodium doing the authenticated
 * encryption. The JSON pair and the SecretBytes overload are thin layers over the byte versions of
 * seal and open. The label is not stored in the blob but authenticated with it, so open needs
 * exactly the label that seal was given. It checks Base64, length and version before it tries the
 * key.
 */
#include "core/crypto/sealed_blob.h"

#include "core/crypto/bytes.h"

#include <sodium.h>

#include <stdexcept>

namespace qm {

// The offsets and buffer sizes below rest on these three numbers, so a mismatch with the library
// stops the build.
static_assert(SealedBlob::nonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(SealedBlob::tagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(SealedBlob::keyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// The id ties a blob to its item: placed under another item's id, it no longer opens.
QString SealAad::item(const QString& itemId)
{
    return QStringView(SealLabels::itemPrefix).toString() + itemId;
}

QString SealAad::deviceKey(const QString& deviceKeyId)
{
    return QStringView(SealLabels::deviceKeyPrefix).toString() + deviceKeyId;
}

QString SealAad::cliMachineKey(const QString& machineId)
{
    // This label has no closing "|" of its own, unlike the prefixes, so it is added here.
    return QStringView(SealLabels::cliMachineKey).toString() + QLatin1Char('|') + machineId;
}

QString SealAad::cliItem(const QString& machineId, const QString& itemId)
{
    return QStringView(SealLabels::cliItemPrefix).toString() + machineId + QLatin1Char('|') + itemId;
}

namespace {

// The cipher takes a bare pointer and reads 32 bytes from it, so a shorter key would be read past
// its end.
void requireKey(const SecretBytes& key)
{
    if (key.size() != SealedBlob::keyBytes) {
        throw std::invalid_argument("seal key must be 32 bytes");
    }
}

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

QString SealedBlob::seal(const SecretBytes& key, QByteArrayView plaintext, QStringView label)
{
    requireKey(key);
    ensureSodium();
    const QByteArray aad = label.toUtf8();
    // 5 bytes of plaintext need 41 + 5 = 46 bytes, which become 64 Base64 characters. The buffer
    // can start uninitialized because version, nonce, ciphertext and tag fill it completely.
    QByteArray blob(minBytes + plaintext.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = versionByte;
    // A nonce must not repeat under one key. 24 random bytes make that practically certain without
    // a counter, and sealing the same text twice gives different blobs.
    randombytes_buf(out + 1, nonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + 1 + nonceBytes, &written, bytesOf(plaintext),
                                               static_cast<unsigned long long>(plaintext.size()), bytesOf(aad),
                                               static_cast<unsigned long long>(aad.size()), nullptr, out + 1, key.data());
    return QString::fromLatin1(blob.toBase64());
}

QString SealedBlob::seal(const SecretBytes& key, const SecretBytes& plaintext, QStringView label)
{
    return seal(key, byteView(plaintext), label);
}

SecretBytes SealedBlob::open(const SecretBytes& key, QStringView blob, QStringView label)
{
    requireKey(key);
    ensureSodium();
    // Anything outside ASCII cannot be Base64; toLatin1 would turn it into "?", which is not
    // Base64 either, but be explicit.
    for (const QChar c : blob) {
        if (c.unicode() > 0x7F) {
            throw SealException(SealError::corrupted);
        }
    }
    const auto decoded = QByteArray::fromBase64Encoding(blob.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw SealException(SealError::corrupted);
    }
    const QByteArray& bytes = *decoded;
    // This also protects the unsigned subtractions below, which would wrap to huge lengths for a
    // shorter input. A 46-byte blob gives a cipherLength of 21 and 5 bytes of plaintext.
    if (bytes.size() < minBytes) {
        throw SealException(SealError::corrupted);
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (in[0] != versionByte) {
        throw SealException(SealError::unsupportedVersion);
    }
    const QByteArray aad = label.toUtf8();
    const auto cipherLength = static_cast<unsigned long long>(bytes.size() - 1 - nonceBytes);
    SecretBytes plaintext(static_cast<std::size_t>(cipherLength - tagBytes));
    unsigned long long plainLength = 0;
    // An empty plaintext still needs a valid output pointer.
    unsigned char scratch = 0;
    unsigned char* out = plaintext.empty() ? &scratch : plaintext.data();
    // A wrong key, another label and altered ciphertext all fail the same tag check, so they
    // cannot be told apart and share one error.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, &plainLength, nullptr, in + 1 + nonceBytes, cipherLength,
                                                   bytesOf(aad), static_cast<unsigned long long>(aad.size()), in + 1,
                                                   key.data())
        != 0) {
        throw SealException(SealError::wrongKey);
    }
    return plaintext;
}

QString SealedBlob::sealJson(const SecretBytes& key, const Json& object, QStringView label)
{
    QByteArray text = dumpJson(object);
    QString blob = seal(key, text, label);
    wipe(text);
    return blob;
}

Json SealedBlob::openJson(const SecretBytes& key, QStringView blob, QStringView label)
{
    const SecretBytes plaintext = open(key, blob, label);
    const auto* begin = reinterpret_cast<const char*>(plaintext.data());
    // The parser checks UTF-8 inside strings; bytes outside strings are syntax errors.
    std::optional<Json> value = tryParseJson(begin, begin + plaintext.size());
    // Authentic text can still have the wrong shape: "[1]" parses but is not an object.
    if (!value || !value->is_object()) {
        throw SealException(SealError::corrupted);
    }
    return std::move(*value);
}

} // namespace qm
