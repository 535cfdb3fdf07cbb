#pragma once

// SSH key pairs: generating Ed25519 and RSA-4096 keys, importing private keys the user pastes or
// picks (OpenSSH and PEM, with passphrases), and the OpenSSH public-key line and SHA-256
// fingerprint that the rest of the program shows and compares.

#include "core/coded_exception.h"
#include "core/error_codes.h"
#include "core/contracts/vault_items.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <ostream>

namespace qm {

// A key that cannot be imported. Codes: "invalid_key", "unsupported_format",
// "passphrase_required", "wrong_passphrase"; the message is a short detail (never key material).
// Its text form is "SshKeyImportException(" + code + ")".
QM_TYPED_CODED_EXCEPTION(SshKeyImportException, KeyImportError);

// A key that cannot be generated: "unsupported_algorithm" (ECDSA), "keygen_failed" (the
// cryptography library refused).
QM_TYPED_CODED_EXCEPTION(SshKeyGenerationException, KeyGenerationError);

// A key pair as the vault stores it.
struct SshKeyMaterial {
    SshKeyAlgorithm algorithm = SshKeyAlgorithm::ed25519;
    // PEM text: the OpenSSH private-key format for generated keys; for imported keys the text as
    // imported, trimmed, with one "\n" at the end (still encrypted when it was).
    QString privateKey;
    // The OpenSSH public-key line.
    QString publicKey;
    // "SHA256:" + unpadded Base64 of the digest of the public key's wire bytes.
    QString fingerprintSha256;
    QString comment;
    // Only for imported encrypted keys.
    std::optional<QString> passphrase;

    // "SshKeyMaterial(<algorithm>, <fingerprint>)": never the key itself.
    QString toString() const;
};

inline std::ostream& operator<<(std::ostream& out, const SshKeyMaterial& material)
{
    return out << material.toString().toStdString();
}

class SshKeychain {
public:
    // A new key pair with `comment`. RSA-4096 is made on a background worker; Ed25519 inline.
    // ECDSA throws SshKeyGenerationException "unsupported_algorithm".
    static QCoro::Task<SshKeyMaterial> generate(SshKeyAlgorithm algorithm, QString comment);

    // Reads a private key. The key's own comment, when it carries one, replaces `comment`; the
    // passphrase is used and kept only when the key is encrypted. Throws SshKeyImportException.
    static SshKeyMaterial import(const QString& comment, const QString& privateKey,
                                 const std::optional<QString>& passphrase);

    // "<type> <base64 of wire>" and, when the comment is not empty, " <comment>".
    static QString publicLine(const QString& keyType, QByteArrayView wire, const QString& comment);
    // "SHA256:" + unpadded Base64 of the SHA-256 of `wire`, as OpenSSH prints it.
    static QString fingerprintOfWireKey(QByteArrayView wire);
    // The fingerprint of the second word of an OpenSSH public-key line. Throws
    // SshKeyImportException "invalid_key" (detail "public key line") when there is no such word
    // or it is not Base64.
    static QString fingerprintOfPublicLine(const QString& line);
};

} // namespace qm
