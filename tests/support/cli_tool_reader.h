#pragma once

// The command-line tool's side of the machine-key and item seals, written from the exchange with
// libsodium alone, so that tests check what this program seals against an independent reader.

#include <QByteArray>
#include <QString>

#include <sodium.h>

#include <cstddef>

namespace qm::test {

inline QByteArray bytesOf(const unsigned char* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// XChaCha20-Poly1305 opening of a sealed blob (version byte, 24-byte nonce, ciphertext and tag);
// empty when it does not open.
inline QByteArray openBlob(const unsigned char* key, const QString& blobText, const QByteArray& aad)
{
    const QByteArray blob = QByteArray::fromBase64(blobText.toLatin1());
    if (blob.size() < 1 + 24 + 16 || blob[0] != 0x01) {
        return {};
    }
    QByteArray plain(blob.size(), '\0');
    unsigned long long length = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(blob.constData());
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr,
                                                   b + 25, static_cast<unsigned long long>(blob.size() - 25),
                                                   reinterpret_cast<const unsigned char*>(aad.constData()),
                                                   static_cast<unsigned long long>(aad.size()), b + 1, key) != 0) {
        return {};
    }
    plain.resize(static_cast<qsizetype>(length));
    return plain;
}

// The command-line tool's side, written from the exchange with libsodium alone: X25519 with its
// secret key, HKDF-SHA256 (extract with salt epk || cli_pk, one expand block with the label),
// then XChaCha20-Poly1305 with "quillmere/cli-machinekey/v1|<machine id>" as associated data.
inline QByteArray openAsTheTool(const QString& sealed, const QString& approverKey, const unsigned char* cliSecret,
                         const unsigned char* cliPublic, const QString& machineId)
{
    const QByteArray epk = QByteArray::fromBase64(approverKey.toLatin1());
    unsigned char shared[32];
    if (crypto_scalarmult(shared, cliSecret, reinterpret_cast<const unsigned char*>(epk.constData())) != 0) {
        return {};
    }
    const QByteArray salt = epk + bytesOf(cliPublic, 32);
    unsigned char prk[32];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(salt.constData()), salt.size());
    crypto_auth_hmacsha256_update(&state, shared, sizeof shared);
    crypto_auth_hmacsha256_final(&state, prk);
    const QByteArray info = QByteArray("quillmere/cli-machinekey/v1") + '\x01';
    unsigned char wrapKey[32];
    crypto_auth_hmacsha256(wrapKey, reinterpret_cast<const unsigned char*>(info.constData()),
                           static_cast<unsigned long long>(info.size()), prk);

    return openBlob(wrapKey, sealed, QByteArray("quillmere/cli-machinekey/v1|") + machineId.toUtf8());
}

} // namespace qm::test
