#pragma once

// An "unsupported_format" key import whose key was read but is of a type this program does not
// use (DSA, security keys, ...) names the type in its detail, so that the words can name it too.

#include <QString>

#include <optional>

namespace qm {

inline QString unsupportedKeyTypeDetail(const QString& type)
{
    return QStringLiteral("key type ") + type;
}

// Refusals of a key whose type is used here: an Ed25519 key in the PKCS#8 container that OpenSSL
// writes (only the container is not read), and a key pasted with its certificate (certificates
// are not imported).
inline QString pkcs8Ed25519Detail()
{
    return QStringLiteral("Ed25519 key in a PKCS#8 container");
}

inline QString certificateDetail()
{
    return QStringLiteral("certificate pasted with the key");
}

// Turns such a key, "key.pem", into an OpenSSH private key file "id_ed25519" readable by its
// owner only, with OpenSSL's command (which asks for the passphrase of an encrypted one) and
// Python's cryptography package.
inline QString pkcs8Ed25519Conversion()
{
    return QStringLiteral(
        "(umask 077; openssl pkey -in key.pem | python3 -c 'import sys;"
        "from cryptography.hazmat.primitives import serialization as s;"
        "k=s.load_pem_private_key(sys.stdin.buffer.read(),None);"
        "sys.stdout.buffer.write(k.private_bytes(s.Encoding.PEM,s.PrivateFormat.OpenSSH,s.NoEncryption()))'"
        " > id_ed25519)");
}

inline std::optional<QString> unsupportedKeyTypeOf(const QString& detail)
{
    const QString prefix = unsupportedKeyTypeDetail(QString());
    if (!detail.startsWith(prefix) || detail.size() == prefix.size()) {
        return std::nullopt;
    }
    return detail.mid(prefix.size());
}

} // namespace qm
