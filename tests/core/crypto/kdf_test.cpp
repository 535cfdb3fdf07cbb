/*
 * Checks the path from a typed password to the master keys: the password is normalized to bytes,
 * Argon2id turns them and a salt into a 32-byte tag, and HKDF-SHA256 expands that tag under two
 * labels into the auth and wrap keys. Results are compared with libsodium's own primitives and a
 * published vector, so an error shared by both sides of a comparison is unlikely. Derivations
 * return tasks, and the tests block on them through waitForTask. The remaining tests cover
 * parameter reading and limits, memory use, wiping and the byte helpers.
 */
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"

#include "support/wait_task.h"
#include <gtest/gtest.h>
#include <sodium.h>

#include <malloc.h>

#include <sstream>

namespace qm {
namespace {

// Small enough to keep the tests fast; Argon2 needs at least 8 KiB per lane.
const KdfParams kSmall{QStringLiteral("argon2id"), 64, 1, 1};
// Sixteen bytes, the exact salt size crypto_pwhash reads; that function takes no salt length, so a
// shorter value here would be read past its end.
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

QByteArray hex(const SecretBytes& bytes)
{
    return bytes.toByteArray().toHex();
}

// Runs the whole derivation and blocks until it ends. The cheap parameters are the default, and a
// test that needs the real cost passes its own.
MasterKeys derive(const QString& password, const KdfParams& params = kSmall, const QByteArray& salt = kSalt)
{
    return test::waitForTask(deriveMasterKeys(salt, password, params));
}

TEST(NormalizePassword, EquivalentSpellingsGiveTheSameBytes)
{
    struct Case {
        const char* name;
        QString a;
        QString b;
    };
    // The accent row needs canonical normalization. The full-width and ligature rows need
    // compatibility normalization as well: canonical forms alone would leave U+FF30 and U+FB01 as
    // they are.
    const Case cases[] = {
        {"composed and decomposed accent", QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")},
        {"full-width and ASCII letters", QStringLiteral("\uff30\uff57\uff44"), QStringLiteral("Pwd")},
        {"ligature and its letters", QStringLiteral("\ufb01sh"), QStringLiteral("fish")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(normalizePassword(c.a).equals(normalizePassword(c.b)));
    }
    // The pairs above would also agree if both sides were decomposed. This fixes the composed
    // form, é as the two bytes C3 A9; another form would give such passwords different keys.
    EXPECT_EQ(normalizePassword(QStringLiteral("caf\u00e9")).toByteArray(), QByteArray("caf\xc3\xa9"));
}

TEST(NormalizePassword, NeverTrimsAndEmptyIsZeroBytes)
{
    // Spaces at the ends are part of the password, so trimming them would change the derived keys.
    EXPECT_EQ(normalizePassword(QStringLiteral(" pw ")).toByteArray(), QByteArray(" pw "));
    EXPECT_TRUE(normalizePassword(QString()).empty());
    // A lone surrogate cannot be UTF-8; it is written as U+FFFD rather than dropped.
    EXPECT_EQ(normalizePassword(QString(QChar(0xD800))).toByteArray(), QByteArray("\xef\xbf\xbd"));
}

TEST(DeriveMasterKeys, EquivalentPasswordsDeriveIdenticalKeys)
{
    const MasterKeys composed = derive(QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e"));
    const MasterKeys decomposed = derive(QStringLiteral("Cre\u0300me bru\u0302le\u0301e"));
    EXPECT_TRUE(composed.authKey().equals(decomposed.authKey()));
    EXPECT_TRUE(composed.wrapKey().equals(decomposed.wrapKey()));

    const MasterKeys fullWidth = derive(QStringLiteral("\uff21bc"));
    const MasterKeys ascii = derive(QStringLiteral("Abc"));
    EXPECT_TRUE(fullWidth.wrapKey().equals(ascii.wrapKey()));

    // Normalization does not fold case: "abc" and "Abc" are different passwords.
    const MasterKeys other = derive(QStringLiteral("abc"));
    EXPECT_FALSE(other.wrapKey().equals(ascii.wrapKey()));
    // Both keys come from one Argon2 tag, and the HKDF label is what sets them apart.
    EXPECT_FALSE(ascii.authKey().equals(ascii.wrapKey()));
    EXPECT_EQ(ascii.authKey().size(), 32u);
}

TEST(DeriveMasterKeys, EmptyPasswordDerives)
{
    // An empty password is not refused at this level; a caller that wants to forbid it must check
    // before deriving.
    const MasterKeys keys = derive(QString());
    EXPECT_EQ(keys.wrapKey().size(), 32u);
}

// An independent implementation (libsodium's Argon2id, one lane) with the real master parameters,
// then the two HKDF steps written out with plain HMAC-SHA256.
TEST(DeriveMasterKeys, MatchesIndependentArgon2idAndHkdfWithMasterParameters)
{
    const KdfParams params = KdfParams::masterDefault();
    // These are the UTF-8 bytes of the normalized password. The derivation at the end of the test
    // starts from the decomposed spelling, e plus U+0301, so it matches only if normalization runs
    // first.
    const QByteArray password("correct horse \xc3\xa9");
    unsigned char expected[32];
    // KdfParams counts memory in KiB and libsodium in bytes: 19456 * 1024 = 19922944. libsodium
    // always uses one lane, so the comparison holds only while the master parameters have p = 1.
    ASSERT_EQ(crypto_pwhash(expected, sizeof expected, password.constData(), static_cast<unsigned long long>(password.size()),
                            reinterpret_cast<const unsigned char*>(kSalt.constData()), static_cast<unsigned long long>(params.t),
                            static_cast<std::size_t>(params.m) * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);

    // The raw tag is compared before the keys, so a failure here points at Argon2 and a later one
    // at normalization or HKDF.
    const SecretBytes tag = test::waitForTask(argon2id(params, SecretBytes::fromByteArray(password), kSalt));
    EXPECT_EQ(hex(tag), QByteArray(reinterpret_cast<const char*>(expected), 32).toHex());

    // HKDF with an empty salt: PRK = HMAC(key = "", tag); T(1) = HMAC(PRK, label ‖ 0x01).
    const auto hkdf = [&](const QByteArray& label) {
        unsigned char prk[32];
        crypto_auth_hmacsha256_state state;
        // The key length is 0, so this byte is not read; it just gives init a valid pointer.
        const unsigned char noKey = 0;
        crypto_auth_hmacsha256_init(&state, &noKey, 0);
        crypto_auth_hmacsha256_update(&state, expected, 32);
        crypto_auth_hmacsha256_final(&state, prk);
        unsigned char okm[32];
        // The appended byte is the HKDF block counter. One SHA-256 block is 32 bytes, exactly the
        // key size, so the first block is the whole output and no second round is needed.
        const QByteArray info = label + '\x01';
        crypto_auth_hmacsha256_init(&state, prk, 32);
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(info.constData()),
                                      static_cast<unsigned long long>(info.size()));
        crypto_auth_hmacsha256_final(&state, okm);
        return QByteArray(reinterpret_cast<const char*>(okm), 32).toHex();
    };
    const MasterKeys keys = derive(QStringLiteral("correct horse e\u0301"), params);
    EXPECT_EQ(hex(keys.authKey()), hkdf("corvisel/auth/v1"));
    EXPECT_EQ(hex(keys.wrapKey()), hkdf("corvisel/wrap/v1"));
}

// Each unlock derives with tens of MiB: what the derivation frees must leave the process, not
// stay in the allocator's arenas of the pool threads that ran it.
TEST(Argon2id, TheWorkAreaLeavesTheProcessWhenADerivationEnds)
{
    const KdfParams params = KdfParams::masterDefault();
    const auto heldByTheAllocator = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.arena + info.hblkhd; // bytes taken from the system, mapped or not
    };
    const std::size_t before = heldByTheAllocator();
    // The tasks run one after another, so a work area that stayed behind after any of them would
    // show up in the total.
    for (int i = 0; i < 4; ++i) {
        (void)test::waitForTask(argon2id(params, SecretBytes::fromByteArray("pw"), kSalt));
    }
    // With 19456 KiB a work area is 19922944 bytes. The bound is half of that: small allocations
    // may grow the heap, but one retained work area already exceeds it.
    const std::size_t workArea = static_cast<std::size_t>(params.m) * 1024;
    EXPECT_LT(heldByTheAllocator(), before + workArea / 2) << "the allocator kept a work area of " << workArea << " bytes";
}

TEST(Argon2id, RejectsOtherAlgorithmsAndOutOfBoundsParametersBeforeAnyWork)
{
    struct Case {
        const char* name;
        KdfParams params;
        const char* code;
        const char* text;
    };
    // The algorithm name must match exactly, including case. The numeric rows each put one value
    // out of range; time 11 and lanes 9 are one past the largest accepted values, 10 and 8. Rows
    // with a null text check the code alone.
    const Case cases[] = {
        {"argon2i", {QStringLiteral("argon2i"), 19456, 2, 1}, "unsupported_kdf", "KdfException(unsupported kdf argon2i)"},
        {"upper case", {QStringLiteral("Argon2id"), 19456, 2, 1}, "unsupported_kdf", "KdfException(unsupported kdf Argon2id)"},
        {"memory", {QStringLiteral("argon2id"), KdfParams::maxMemoryKiB + 1, 2, 1}, "kdf_params_out_of_bounds", nullptr},
        {"time", {QStringLiteral("argon2id"), 19456, 11, 1}, "kdf_params_out_of_bounds", nullptr},
        {"lanes", {QStringLiteral("argon2id"), 19456, 2, 9}, "kdf_params_out_of_bounds", nullptr},
        {"negative", {QStringLiteral("argon2id"), -1, 2, 1}, "kdf_params_out_of_bounds", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call itself does not throw. The error is stored in the returned task and surfaces
        // when the task is waited on.
        auto task = argon2id(c.params, SecretBytes::fromByteArray("pw"), kSalt);
        // Finished without the event loop running: no worker was started.
        EXPECT_TRUE(task.isReady());
        // EXPECT_THROW would check just the type, and the code has to be read from the exception,
        // hence the explicit try with a failure after the wait.
        try {
            test::waitForTask(std::move(task));
            ADD_FAILURE() << "no exception";
        } catch (const KdfException& e) {
            EXPECT_EQ(e.code(), QLatin1String(c.code));
            if (c.text != nullptr) {
                EXPECT_STREQ(e.what(), c.text);
                EXPECT_EQ(e.toString(), QLatin1String(c.text));
            }
        }
    }
}

TEST(Argon2id, ParametersArgon2RefusesFailWithACode)
{
    // Fewer than 8 KiB per lane.
    try {
        // 4 KiB passes the upper limits and is refused by Argon2 itself, so the code is kdf_failed
        // and not kdf_params_out_of_bounds.
        test::waitForTask(argon2id({QStringLiteral("argon2id"), 4, 1, 1}, SecretBytes::fromByteArray("pw"), kSalt));
        ADD_FAILURE() << "no exception";
    } catch (const KdfException& e) {
        EXPECT_EQ(e.code(), QLatin1String("kdf_failed"));
    }
    // Argon2 requires a salt of at least 8 bytes and this one has 5. The failure must come through
    // deriveMasterKeys as the same exception type.
    EXPECT_THROW(test::waitForTask(deriveMasterKeys(QByteArray("short"), QStringLiteral("pw"), kSmall)), KdfException);
}

TEST(KdfParams, JsonFormAndReading)
{
    EXPECT_EQ(dumpJson(KdfParams::masterDefault().toJson()), QByteArray(R"({"algo":"argon2id","m":19456,"t":2,"p":1})"));
    EXPECT_EQ(KdfParams::exportSet(), (KdfParams{QStringLiteral("argon2id"), 65536, 3, 1}));
    EXPECT_EQ(KdfParams::masterDefault().toString(), QStringLiteral("KdfParams(argon2id, m=19456, t=2, p=1)"));

    struct Case {
        const char* json;
        KdfParams expected;
    };
    // A missing or null algo means argon2id, and a missing or null p means 1. Fractions are cut,
    // so 19456.9 reads as 19456 and 2.5 as 2. Reading accepts an unknown algorithm such as scrypt;
    // the refusal comes when a derivation is asked for. The last row shows that the upper limits
    // are inclusive.
    const Case good[] = {
        {R"({"m":19456,"t":2})", {QStringLiteral("argon2id"), 19456, 2, 1}},
        {R"({"algo":null,"m":19456,"t":2,"p":null})", {QStringLiteral("argon2id"), 19456, 2, 1}},
        {R"({"algo":"scrypt","m":19456.9,"t":2.5,"p":4})", {QStringLiteral("scrypt"), 19456, 2, 4}},
        {R"({"m":1048576,"t":10,"p":8})", {QStringLiteral("argon2id"), 1048576, 10, 8}},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(KdfParams::fromJson(parseJson(c.json)), c.expected);
    }

    struct Bad {
        const char* json;
        const char* code;
    };
    // A wrong type or a missing m or t gives invalid_kdf_params, while a number outside the limits
    // gives kdf_params_out_of_bounds. 1e300 has to be checked while it is still a double, since
    // converting it to an integer type it does not fit is undefined behaviour.
    const Bad bad[] = {
        {R"({"t":2})", "invalid_kdf_params"},
        {R"({"m":"19456","t":2})", "invalid_kdf_params"},
        {R"({"m":19456,"t":null})", "invalid_kdf_params"},
        {R"({"m":19456,"t":2,"p":"1"})", "invalid_kdf_params"},
        {R"({"algo":5,"m":19456,"t":2})", "invalid_kdf_params"},
        {R"([19456,2])", "invalid_kdf_params"},
        {R"({"m":1048577,"t":2})", "kdf_params_out_of_bounds"},
        {R"({"m":19456,"t":11})", "kdf_params_out_of_bounds"},
        {R"({"m":19456,"t":2,"p":9})", "kdf_params_out_of_bounds"},
        {R"({"m":1e300,"t":2})", "kdf_params_out_of_bounds"},
        {R"({"m":-5,"t":2})", "kdf_params_out_of_bounds"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.json);
        try {
            KdfParams::fromJson(parseJson(c.json));
            ADD_FAILURE() << "no exception";
        } catch (const KdfException& e) {
            EXPECT_EQ(e.code(), QLatin1String(c.code));
        }
    }
}

TEST(KdfParams, MasterMinimum)
{
    EXPECT_TRUE(KdfParams::masterDefault().meetsMasterMinimum());
    EXPECT_TRUE(KdfParams::exportSet().meetsMasterMinimum());
    // Each row falls short in a single respect, so a strong value elsewhere cannot make up for it.
    // The master default lies exactly on the minimum: 19455 KiB or one pass is already too little.
    const KdfParams below[] = {
        {QStringLiteral("argon2id"), 19455, 2, 1},
        {QStringLiteral("argon2id"), 19456, 1, 1},
        {QStringLiteral("argon2id"), 19456, 2, 0},
        {QStringLiteral("argon2i"), 19456, 2, 1},
    };
    for (const auto& p : below) {
        EXPECT_FALSE(p.meetsMasterMinimum()) << p.toString().toStdString();
    }
}

TEST(MasterKeys, DisposeZeroesAndTextFormIsRedacted)
{
    MasterKeys keys = derive(QStringLiteral("pw"));
    EXPECT_EQ(keys.toString(), QStringLiteral("MasterKeys(redacted)"));
    std::ostringstream out;
    // Streaming is checked besides toString because log and test output go through it.
    out << keys;
    EXPECT_EQ(out.str(), "MasterKeys(redacted)");
    // dispose overwrites the keys but keeps their length, so the accessors still return 32 bytes
    // afterwards, now zeros. Use of the keys has to be over before this call.
    keys.dispose();
    EXPECT_EQ(keys.authKey().toByteArray(), QByteArray(32, '\0'));
    EXPECT_EQ(keys.wrapKey().toByteArray(), QByteArray(32, '\0'));
}

TEST(HkdfSha256, Rfc5869VectorAndSalt)
{
    // RFC 5869 test case 3: no salt, no info; the first 32 bytes of its OKM.
    const SecretBytes ikm = SecretBytes::fromByteArray(QByteArray(22, '\x0b'));
    // The published output is longer than 32 bytes. HKDF builds its output block by block, and the
    // first block does not depend on the requested length, so comparing that prefix is valid.
    EXPECT_EQ(hex(hkdfSha256(ikm, u"")), QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"));
    // A salt and a label change the output; the same inputs give the same output.
    const SecretBytes plain = hkdfSha256(ikm, u"corvisel/auth/v1");
    EXPECT_FALSE(plain.equals(hkdfSha256(ikm, u"corvisel/wrap/v1")));
    EXPECT_FALSE(plain.equals(hkdfSha256(ikm, u"corvisel/auth/v1", "salt")));
    EXPECT_TRUE(plain.equals(hkdfSha256(ikm, u"corvisel/auth/v1")));
    // An explicit salt of 32 zero bytes is the same as none.
    EXPECT_TRUE(plain.equals(hkdfSha256(ikm, u"corvisel/auth/v1", QByteArray(32, '\0'))));
}

TEST(HkdfLabels, AreByteExact)
{
    // A label is an input to the derivation, so changing one character gives different keys and
    // data wrapped under the old ones no longer opens. The last label has another prefix than the
    // four above it and is fixed in that form too.
    EXPECT_EQ(QStringView(HkdfLabels::auth), QLatin1String("corvisel/auth/v1"));
    EXPECT_EQ(QStringView(HkdfLabels::wrap), QLatin1String("corvisel/wrap/v1"));
    EXPECT_EQ(QStringView(HkdfLabels::recoveryWrap), QLatin1String("corvisel/recovery-wrap/v1"));
    EXPECT_EQ(QStringView(HkdfLabels::recoveryAuth), QLatin1String("corvisel/recovery-auth/v1"));
    EXPECT_EQ(QStringView(HkdfLabels::cliMachineKey), QLatin1String("quillmere/cli-machinekey/v1"));
}

TEST(Bytes, Helpers)
{
    // Two empty views count as equal, and views of different length are unequal even when one is a
    // prefix of the other.
    EXPECT_TRUE(constantTimeEquals(QByteArrayView(), QByteArrayView()));
    EXPECT_TRUE(constantTimeEquals(QByteArrayView("abc"), QByteArrayView("abc")));
    EXPECT_FALSE(constantTimeEquals(QByteArrayView("abc"), QByteArrayView("abd")));
    EXPECT_FALSE(constantTimeEquals(QByteArrayView("abc"), QByteArrayView("ab")));

    // A null pointer is accepted and ignored. The casts pick the overload, as a bare nullptr would
    // be ambiguous between the two.
    zeroBytes(static_cast<QByteArray*>(nullptr));
    zeroBytes(static_cast<SecretBytes*>(nullptr));
    QByteArray data("secret");
    const QByteArray shared = data; // implicitly shared: zeroing must not reach the other copy
    zeroBytes(&data);
    EXPECT_EQ(data, QByteArray(6, '\0'));
    EXPECT_EQ(shared, QByteArray("secret"));

    // Empty parts add nothing, not even a separator, so the result does not show where one part
    // ended.
    EXPECT_EQ(concatBytes({"ab", "", "c"}), QByteArray("abc"));
    EXPECT_EQ(concatBytes({}), QByteArray());

    const SecretBytes a = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent 32-byte draws agree with a chance of 1 in 2^256, so a failure here means the
    // generator repeats itself.
    EXPECT_FALSE(a.equals(randomBytes(32)));
    EXPECT_TRUE(randomBytes(0).empty());
}

} // namespace
} // namespace qm
