#pragma once

// A private key held in memory to sign SSH agent requests: the public key blob it is known by
// and SSH signatures over given data.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace qm {

class SshSigningKey {
public:
    // The agent protocol's flags of a sign request for RSA keys.
    static constexpr quint32 kRsaSha2_256 = 2;
    static constexpr quint32 kRsaSha2_512 = 4;

    ~SshSigningKey();
    SshSigningKey(const SshSigningKey&) = delete;
    SshSigningKey& operator=(const SshSigningKey&) = delete;

    // Reads an OpenSSH or PEM private key (Ed25519, RSA, ECDSA), with the passphrase when it is
    // encrypted; null when the text does not give a key pair.
    static std::unique_ptr<SshSigningKey> parse(const QString& privateKeyText, const std::optional<QString>& passphrase);

    // The key type name, such as "ssh-ed25519".
    const QString& keyType() const { return keyType_; }
    // The SSH wire encoding of the public key.
    const QByteArray& publicBlob() const { return publicBlob_; }
    // An SSH signature (string algorithm, string signature bytes) over `data`; for RSA the flags
    // choose rsa-sha2-512 (4), else rsa-sha2-256 (2), else ssh-rsa. None when signing fails.
    std::optional<QByteArray> sign(QByteArrayView data, quint32 flags) const;

private:
    struct Key;
    SshSigningKey(std::unique_ptr<Key> key, QString keyType, QByteArray publicBlob);

    std::unique_ptr<Key> key_;
    QString keyType_;
    QByteArray publicBlob_;
};

} // namespace qm
