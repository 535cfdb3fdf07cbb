/*
 * Checks that sealed text opens only with the key and label it was sealed with, and that failures
 * are reported by fixed codes. Blobs are made by SealedBlob::seal or put together byte by byte,
 * then read back by SealedBlob::open or by libsodium itself, so the stored layout is held to
 * something other than its own code. The shared key and label serve as defaults, and the failure
 * cases mostly change one input at a time. A key of the wrong length is kept apart from the codes
 * and comes as std::invalid_argument.
 */
#include "core/crypto/bytes.h"
#include "core/crypto/sealed_blob.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <stdexcept>

namespace qm {
namespace {

const SecretBytes kKey = SecretBytes::fromByteArray(QByteArray::fromHex(
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
const QString kLabel = SealAad::item(QStringLiteral("6f1c1f0e-8b0e-4c51-9d8e-3f7f5f7d0a11"));

// Turns the outcome into text, so a blob that opens by mistake shows up as "opened" against the
// expected code. Only SealException is caught; the std::invalid_argument for a key length still
// reaches the test.
QString openCode(const QString& blob, const SecretBytes& key = kKey, const QString& label = kLabel)
{
    try {
        SealedBlob::open(key, blob, label);
    } catch (const SealException& e) {
        return e.code();
    }
    return QStringLiteral("opened");
}

QString toBlob(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

TEST(SealedBlob, RoundTripsWithAFreshNonceEachTime)
{
    const QByteArray plaintext("{\"type\":\"host\"}");
    const QString a = SealedBlob::seal(kKey, plaintext, kLabel);
    const QString b = SealedBlob::seal(kKey, plaintext, kLabel);
    // Key, text and label are the same, so the nonce alone makes the blobs differ. With
    // XChaCha20-Poly1305, a nonce used twice under one key would show how two plaintexts differ.
    EXPECT_NE(a, b);
    EXPECT_EQ(SealedBlob::open(kKey, a, kLabel).toByteArray(), plaintext);
    EXPECT_EQ(SealedBlob::open(kKey, b, kLabel).toByteArray(), plaintext);
}

// The layout is a stored format: check it against libsodium directly.
TEST(SealedBlob, LayoutIsVersionNonceCiphertextTag)
{
    const QByteArray plaintext("vault key bytes");
    const QByteArray raw = QByteArray::fromBase64(SealedBlob::seal(kKey, plaintext, kLabel).toLatin1());
    // Here 1 + 24 + 15 + 16 = 56 bytes. This is an ASSERT because the pointer offsets below rely
    // on the size.
    ASSERT_EQ(raw.size(), 1 + 24 + plaintext.size() + 16);
    EXPECT_EQ(raw[0], '\x01');
    const auto* in = reinterpret_cast<const unsigned char*>(raw.constData());
    QByteArray out(plaintext.size(), '\0');
    unsigned long long outLength = 0;
    const QByteArray aad = kLabel.toUtf8();
    // The nonce starts at byte 1 and the ciphertext at 25 (1 + 24); the 31 bytes from there are 15
    // of ciphertext and the 16-byte tag, which libsodium's combined mode puts last. The label goes
    // in as additional data: authenticated, but not stored in the blob. A result of 0 means the
    // tag verified.
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  reinterpret_cast<unsigned char*>(out.data()), &outLength, nullptr, in + 25,
                  static_cast<unsigned long long>(raw.size() - 25), reinterpret_cast<const unsigned char*>(aad.constData()),
                  static_cast<unsigned long long>(aad.size()), in + 1, kKey.data()),
              0);
    EXPECT_EQ(out, plaintext);

    // And the other way: a blob built by hand opens.
    unsigned char nonce[24];
    randombytes_buf(nonce, sizeof nonce);
    QByteArray built(1 + 24 + plaintext.size() + 16, '\0');
    auto* w = reinterpret_cast<unsigned char*>(built.data());
    w[0] = 0x01;
    memcpy(w + 1, nonce, 24);
    crypto_aead_xchacha20poly1305_ietf_encrypt(w + 25, nullptr, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                                               static_cast<unsigned long long>(plaintext.size()),
                                               reinterpret_cast<const unsigned char*>(aad.constData()),
                                               static_cast<unsigned long long>(aad.size()), nullptr, nonce, kKey.data());
    EXPECT_EQ(SealedBlob::open(kKey, toBlob(built), kLabel).toByteArray(), plaintext);
}

TEST(SealedBlob, EmptyPlaintextIs41Bytes)
{
    const QString blob = SealedBlob::seal(kKey, QByteArray(), kLabel);
    // Version, nonce and tag without ciphertext are the least a blob can have. Base64 turns each
    // started group of three bytes into four characters: 41 bytes make 14 groups, so 56
    // characters.
    EXPECT_EQ(blob.size(), 56);
    EXPECT_EQ(QByteArray::fromBase64(blob.toLatin1()).size(), 41);
    EXPECT_TRUE(SealedBlob::open(kKey, blob, kLabel).empty());
}

TEST(SealedBlob, OpenFailuresHaveTheirCodes)
{
    const QString good = SealedBlob::seal(kKey, QByteArray("secret"), kLabel);
    QByteArray version2 = QByteArray::fromBase64(good.toLatin1());
    // Only the version byte changes and the rest still fits the key, so the code expected for this
    // blob comes from the version alone.
    version2[0] = '\x02';
    const SecretBytes otherKey = randomBytes(32);

    struct Case {
        const char* name;
        QString blob;
        const SecretBytes* key;
        QString label;
        const char* code;
    };
    // 40 bytes is one short of the minimum, with a valid version byte so that the length decides.
    // The non-ASCII case swaps one character and keeps the length. A wrong label gives wrong_key
    // just as a wrong key does, since either way the only sign is a tag that does not verify; the
    // last case keeps the id and changes only the purpose in the label.
    const Case cases[] = {
        {"40 bytes", toBlob(QByteArray(40, '\x01')), &kKey, kLabel, "corrupted"},
        {"empty text", QString(), &kKey, kLabel, "corrupted"},
        {"outside the alphabet", QStringLiteral("AQID*AUG"), &kKey, kLabel, "corrupted"},
        {"non-ASCII", good.left(10) + QChar(0x00e9) + good.mid(11), &kKey, kLabel, "corrupted"},
        {"version 2", toBlob(version2), &kKey, kLabel, "unsupported_version"},
        {"wrong key", good, &otherKey, kLabel, "wrong_key"},
        {"another item's label", good, &kKey, SealAad::item(QStringLiteral("other")), "wrong_key"},
        {"another purpose", good, &kKey, SealAad::deviceKey(QStringLiteral("6f1c1f0e-8b0e-4c51-9d8e-3f7f5f7d0a11")),
         "wrong_key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openCode(c.blob, *c.key, c.label), QLatin1String(c.code));
    }
}

TEST(SealedBlob, AnyAlteredByteAfterTheFirstIsWrongKey)
{
    const QByteArray raw = QByteArray::fromBase64(SealedBlob::seal(kKey, QByteArray("abc"), kLabel).toLatin1());
    // Starts at 1 because byte 0 is the version, which has its own code. For "abc" the blob has 44
    // bytes: nonce 1 to 24, ciphertext 25 to 27, tag 28 to 43. Cut by one it has 43, still above
    // the minimum of 41.
    for (qsizetype i = 1; i < raw.size(); ++i) {
        QByteArray altered = raw;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        EXPECT_EQ(openCode(toBlob(altered)), QLatin1String("wrong_key")) << "byte " << i;
    }
    // A cut-off tag is still long enough to read but no longer verifies.
    EXPECT_EQ(openCode(toBlob(raw.left(raw.size() - 1))), QLatin1String("wrong_key"));
}

TEST(SealedBlob, KeyOfWrongLengthIsAnArgumentError)
{
    const SecretBytes shortKey = randomBytes(31);
    try {
        SealedBlob::seal(shortKey, QByteArray("x"), kLabel);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "seal key must be 32 bytes");
    }
    const QString blob = SealedBlob::seal(kKey, QByteArray("x"), kLabel);
    EXPECT_THROW(SealedBlob::open(randomBytes(33), blob, kLabel), std::invalid_argument);
}

TEST(SealedBlob, JsonRoundTripAndMalformedPlaintext)
{
    Json object = Json::object();
    // b goes in before a, so output sorted by key would be noticed.
    object["b"] = "\u00e9";
    object["a"] = 1;
    const QString blob = SealedBlob::sealJson(kKey, object, kLabel);
    // Compact text, keys in insertion order.
    EXPECT_EQ(SealedBlob::open(kKey, blob, kLabel).toByteArray(), QByteArray("{\"b\":\"\xc3\xa9\",\"a\":1}"));
    EXPECT_EQ(SealedBlob::openJson(kKey, blob, kLabel), object);

    const QByteArray malformed[] = {QByteArray("not json"), QByteArray("{\"a\":\"\xff\"}"), QByteArray("[1,2]"),
                                    QByteArray(),
                                    // nested too deeply to copy or write back safely
                                    QByteArray("{\"a\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"};
    // Each text is sealed with the right key and label, so the tag verifies and the refusal has to
    // come from reading the JSON: bad syntax, a byte that is not UTF-8, a top level that is no
    // object, no text at all, or 100000 nested arrays.
    for (const auto& plaintext : malformed) {
        SCOPED_TRACE(plaintext.toStdString());
        try {
            SealedBlob::openJson(kKey, SealedBlob::seal(kKey, plaintext, kLabel), kLabel);
            ADD_FAILURE() << "no exception";
        } catch (const SealException& e) {
            EXPECT_EQ(e.code(), QLatin1String("corrupted"));
            EXPECT_STREQ(e.what(), "SealException(corrupted)");
        }
    }
}

TEST(SealLabels, AreByteExact)
{
    // A label is authenticated with the blob sealed under it, so changing a single character, the
    // prefixes included, would make blobs already stored fail with wrong_key. The underscore in
    // export_ is needed because export is a C++ keyword.
    EXPECT_EQ(QStringView(SealLabels::vaultKey), QLatin1String("corvisel/vaultkey/v1"));
    EXPECT_EQ(QStringView(SealLabels::vaultKeyRecovery), QLatin1String("corvisel/vaultkey-recovery/v1"));
    EXPECT_EQ(QStringView(SealLabels::export_), QLatin1String("corvisel/export/v1"));
    EXPECT_EQ(SealAad::item(QStringLiteral("id")), QLatin1String("corvisel/item/v1|id"));
    EXPECT_EQ(SealAad::deviceKey(QStringLiteral("id")), QLatin1String("quillmere/device-key/v1|id"));
    EXPECT_EQ(SealAad::cliMachineKey(QStringLiteral("m")), QLatin1String("quillmere/cli-machinekey/v1|m"));
    EXPECT_EQ(SealAad::cliItem(QStringLiteral("m"), QStringLiteral("i")), QLatin1String("quillmere/cli-item/v1|m|i"));
}

} // namespace
} // namespace qm
