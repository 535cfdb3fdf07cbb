#pragma once

// Hands a CLI machine its machine key: sealed under a key agreed by X25519 between a fresh
// ephemeral key of this desktop and the public key the machine published when it asked to be
// paired. Every label, salt order and encoding here is read by the command-line tool.

#include "core/coded_exception.h"
#include "core/secret_bytes.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace qm {

// A public key that cannot be used: its one code is "bad_public_key".
QM_CODED_EXCEPTION(RelayKeyException);

// The machine key sealed for one machine, and the ephemeral public key (standard Base64) that the
// machine needs to open it. Sent as "sealed_machine_key" and "approver_public_key".
struct CliSealedMachineKey {
    QString sealedMachineKey;
    QString approverPublicKey;

    QString toString() const { return QStringLiteral("CliSealedMachineKey(redacted)"); }
};

namespace CliMachineKey {

inline constexpr int publicKeyBytes = 32;
inline constexpr int machineKeyBytes = 32;

// Trims and Base64-decodes; anything but 32 bytes of standard Base64 is "bad_public_key".
QByteArray decodeRelayPublicKey(const QString& text);

// "XXXX-XXXX": the first 40 bits of the key's SHA-256 in Crockford base32, so the user can compare
// it with what the tool shows.
QString relayFingerprint(const QByteArray& publicKey);

// Seals `machineKey` (32 bytes, else std::invalid_argument "machine key must be 32 bytes") for the
// machine's X25519 public key. A low-order public key (all-zero shared secret) is
// "bad_public_key".
QCoro::Task<CliSealedMachineKey> sealMachineKeyForCli(QString machineId, QByteArray cliPublicKey,
                                                      SecretBytes machineKey);

// One item copy for a machine, sealed under its machine key.
QString sealCliItemBytes(const QString& itemId, const QString& machineId, const SecretBytes& machineKey,
                         const QByteArray& plaintext);

} // namespace CliMachineKey

} // namespace qm
