/*
 * Seals a machine key to a command-line tool's public key and opens it again through helpers that
 * play the tool's side. The tests also cover refused public keys, the short fingerprint of a relay
 * key and the sealing of item copies under the machine key. A sealed key opens only with the
 * machine id it was made for, the tool's secret key and the approver public key that travels with
 * it.
 */
#include "core/crypto/recovery_key.h"
#include "support/cli_tool_reader.h"
#include "support/wait_task.h"
#include "vault/cli_machine_key.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::waitForTask;

using test::bytesOf;
using test::openAsTheTool;
using test::openBlob;

TEST(CliMachineKey, SealedKeyOpensOnTheToolsSideAndNowhereElse)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char cliPublic[32];
    unsigned char cliSecret[32];
    crypto_box_keypair(cliPublic, cliSecret);
    const QByteArray machineKey(32, '\x5a');
    const QString machineId = QStringLiteral("machine-7");
    // The blanks and the newline around the base64 text are removed before decoding, so a pasted
    // key is accepted.
    const QByteArray publicKey =
        CliMachineKey::decodeRelayPublicKey(QStringLiteral("  ") + QString::fromLatin1(bytesOf(cliPublic, 32).toBase64()) +
                                            QStringLiteral("\n"));
    ASSERT_EQ(publicKey, bytesOf(cliPublic, 32));

    const CliSealedMachineKey first = waitForTask(CliMachineKey::sealMachineKeyForCli(
        machineId, publicKey, SecretBytes::fromByteArray(machineKey)));
    // Sealing the same input again gives another approver public key and another ciphertext, yet
    // both results open to the same machine key.
    const CliSealedMachineKey second = waitForTask(CliMachineKey::sealMachineKeyForCli(
        machineId, publicKey, SecretBytes::fromByteArray(machineKey)));
    EXPECT_NE(first.approverPublicKey, second.approverPublicKey);
    EXPECT_NE(first.sealedMachineKey, second.sealedMachineKey);
    EXPECT_EQ(first.toString(), QStringLiteral("CliSealedMachineKey(redacted)"));
    for (const auto& sealed : {first, second}) {
        EXPECT_EQ(openAsTheTool(sealed.sealedMachineKey, sealed.approverPublicKey, cliSecret, cliPublic, machineId),
                  machineKey);
    }
    // Bound to the machine id, and to the tool's own key.
    EXPECT_TRUE(openAsTheTool(first.sealedMachineKey, first.approverPublicKey, cliSecret, cliPublic,
                              QStringLiteral("machine-8"))
                    .isEmpty());
    unsigned char otherPublic[32];
    unsigned char otherSecret[32];
    crypto_box_keypair(otherPublic, otherSecret);
    EXPECT_TRUE(
        openAsTheTool(first.sealedMachineKey, first.approverPublicKey, otherSecret, otherPublic, machineId).isEmpty());
}

TEST(CliMachineKey, UnusablePublicKeysAreBadPublicKey)
{
    // Turns the outcome into text: the code of a RelayKeyException, or "accepted" when nothing is
    // thrown. Other exception types pass through and fail the test.
    const auto code = [](const std::function<void()>& body) {
        try {
            body();
        } catch (const RelayKeyException& e) {
            return e.code();
        }
        return QStringLiteral("accepted");
    };
    const QString bad = QStringLiteral("bad_public_key");
    // 31 and 33 bytes lie on either side of the required 32. Text that is not base64 and empty
    // text get the same code.
    for (const QString& text : {QString::fromLatin1(QByteArray(31, 'a').toBase64()),
                                QString::fromLatin1(QByteArray(33, 'a').toBase64()), QStringLiteral("not base64!"),
                                QString()}) {
        EXPECT_EQ(code([&] { CliMachineKey::decodeRelayPublicKey(text); }), bad) << text.toStdString();
    }
    const SecretBytes machineKey = SecretBytes::fromByteArray(QByteArray(32, '\x01'));
    // Low-order points: the zero point and the point of order 8 both make an all-zero secret.
    const QByteArray zero(32, '\0');
    const QByteArray orderEight = QByteArray::fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    for (const QByteArray& point : {zero, orderEight}) {
        EXPECT_EQ(code([&] { waitForTask(CliMachineKey::sealMachineKeyForCli(QStringLiteral("m"), point, machineKey)); }),
                  bad);
    }
    EXPECT_EQ(code([&] { waitForTask(CliMachineKey::sealMachineKeyForCli(QStringLiteral("m"), QByteArray(31, 'a'), machineKey)); }),
              bad);
    // Here the public key has the right length and the machine key is one byte short. That is
    // reported as std::invalid_argument, apart from the bad_public_key code used for the tool's
    // key.
    EXPECT_THROW(waitForTask(CliMachineKey::sealMachineKeyForCli(QStringLiteral("m"), QByteArray(32, '\x09'),
                                                                 SecretBytes::fromByteArray(QByteArray(31, 'k')))),
                 std::invalid_argument);
}

// Each group of five bits picks one symbol: 12, 25, 20, 7, 21, 11, 15 and 24 give C, S, M, 7, N,
// B, F and R. Forty bits make eight symbols, and the dash after the fourth brings the length to 9.
TEST(CliMachineKey, FingerprintIsTheFirstFortyBitsInCrockfordBase32)
{
    // SHA-256 of 32 zero bytes starts 66 68 7a ad f8: 01100 11001 10100 00111 10101 01011 01111 11000.
    EXPECT_EQ(CliMachineKey::relayFingerprint(QByteArray(32, '\0')), QStringLiteral("CSM7-NBFR"));
    for (int i = 0; i < 64; ++i) {
        const QString print = CliMachineKey::relayFingerprint(QByteArray(32, static_cast<char>(i)));
        ASSERT_EQ(print.size(), 9);
        EXPECT_EQ(print[4], QLatin1Char('-'));
        // Position 4 is left out because it holds the dash, which is not in the alphabet.
        for (int j : {0, 1, 2, 3, 5, 6, 7, 8}) {
            EXPECT_TRUE(QByteArray(RecoveryKey::alphabet).contains(print[j].toLatin1())) << print.toStdString();
        }
    }
}

TEST(CliMachineKey, ItemCopiesAreSealedUnderTheMachineKeyForThatItem)
{
    const SecretBytes machineKey = SecretBytes::fromByteArray(QByteArray(32, '\x11'));
    // The item id is passed before the machine id, but the context string used to open the blob
    // names the machine first. Both ids are part of it, so a blob does not open for another item
    // or machine.
    const QString blob = CliMachineKey::sealCliItemBytes(QStringLiteral("item-1"), QStringLiteral("m-1"), machineKey,
                                                         QByteArray(R"({"label":"db"})"));
    EXPECT_EQ(openBlob(machineKey.data(), blob, "quillmere/cli-item/v1|m-1|item-1"), QByteArray(R"({"label":"db"})"));
}

} // namespace
} // namespace qm
