/*
 * Pins the written form of a 32-byte recovery key from both ends: what the formatter prints, which
 * spellings the parser takes, and which error a refused text gives. A key goes through
 * formatRecoveryKey to 52 symbols of five bits, and parseRecoveryKey must turn that text back into
 * equal bytes. The expected strings are put together here and not by the formatter, so a change to
 * the alphabet or the grouping fails against fixed text. The last test covers the two keys derived
 * from a recovery key.
 */
#include "core/crypto/bytes.h"
#include "core/crypto/recovery_key.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace qm {
namespace {

SecretBytes filled(unsigned char value)
{
    return SecretBytes::fromByteArray(QByteArray(32, static_cast<char>(value)));
}

QString grouped(const QString& symbols)
{
    QStringList groups;
    // mid() clips at the end of the string, so a length that is no multiple of four would leave a
    // short last group; 52 symbols give 13 full ones.
    for (qsizetype i = 0; i < symbols.size(); i += 4) {
        groups << symbols.mid(i, 4);
    }
    return groups.join(QLatin1Char('-'));
}

TEST(RecoveryKey, FormatsAs13GroupsOfFour)
{
    const QString zeros = formatRecoveryKey(filled(0x00));
    EXPECT_EQ(zeros, grouped(QString(52, QLatin1Char('0'))));
    EXPECT_EQ(zeros.size(), 64);
    EXPECT_EQ(zeros.count(QLatin1Char('-')), 12);

    // 256 one bits fill 51 symbols with 11111 (Z) and leave one bit over; padded with four zeros
    // it is 10000, value 16, which is G.
    EXPECT_EQ(formatRecoveryKey(filled(0xFF)), grouped(QString(51, QLatin1Char('Z')) + QLatin1Char('G')));

    // 0x08 0x42 … walks the alphabet's first symbols: 00001 00001 00001 …
    const SecretBytes key = SecretBytes::fromByteArray(QByteArray::fromHex(
        "0842108421084210842108421084210842108421084210842108421084210842"));
    EXPECT_TRUE(formatRecoveryKey(key).startsWith(QLatin1String("1111-1111-")));
}

TEST(RecoveryKey, ParsesWhatPeopleType)
{
    // The final 0800 encodes as 1000 after 48 ones, so the text holds both digits that people
    // mistake for letters.
    const SecretBytes key = SecretBytes::fromByteArray(QByteArray::fromHex(
        "0842108421084210842108421084210842108421084210842108421084210800"));
    const QString shown = formatRecoveryKey(key);
    ASSERT_TRUE(shown.contains(QLatin1Char('0')));
    ASSERT_TRUE(shown.contains(QLatin1Char('1')));
    QString withLetters = shown;
    withLetters.replace(QLatin1Char('0'), QLatin1Char('o'));
    // Every second "1" typed as "I", the others as "l".
    bool flip = false;
    for (auto& c : withLetters) {
        if (c == QLatin1Char('1')) {
            c = flip ? QLatin1Char('I') : QLatin1Char('l');
            flip = !flip;
        }
    }
    const QString variants[] = {
        shown,
        shown.toLower(),
        QString(shown).remove(QLatin1Char('-')),
        QString(shown).replace(QLatin1Char('-'), QLatin1Char(' ')),
        QString(shown).replace(QLatin1Char('-'), QLatin1Char('_')),
        QStringLiteral("  ") + QString(shown).replace(QLatin1Char('-'), QLatin1String("\t-\n")) + QStringLiteral(" "),
        withLetters,
    };
    for (const auto& text : variants) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(parseRecoveryKey(text).equals(key));
    }
}

TEST(RecoveryKey, RoundTripsRandomKeys)
{
    for (int i = 0; i < 100; ++i) {
        const SecretBytes key = newRecoveryKey();
        ASSERT_EQ(key.size(), 32u);
        EXPECT_TRUE(parseRecoveryKey(formatRecoveryKey(key)).equals(key));
    }
}

TEST(RecoveryKey, ParseErrors)
{
    const QString zeros(52, QLatin1Char('0'));
    struct Case {
        const char* name;
        QString text;
        const char* code;
        const char* message;
    };
    // Texts for the symbol and trailing-bit checks have 52 characters, so the length cannot be
    // what refuses them. A dot is a bad symbol and not a separator: skipping it would leave 51
    // symbols and the length code. The last symbol carries one key bit and four padding bits that
    // must be zero, so 1 (00001) and Z (11111) are refused there, while 0 and G fit.
    const Case cases[] = {
        {"51 symbols", zeros.left(51), "recovery_key_length", "expected 52 symbols, got 51"},
        {"53 symbols", zeros + QLatin1Char('0'), "recovery_key_length", "expected 52 symbols, got 53"},
        {"empty", QString(), "recovery_key_length", "expected 52 symbols, got 0"},
        {"U", QLatin1Char('U') + zeros.left(51), "invalid_symbol", "invalid symbol"},
        {"punctuation", zeros.left(51) + QLatin1Char('.'), "invalid_symbol", "invalid symbol"},
        {"non-ASCII", zeros.left(51) + QChar(0x00c9), "invalid_symbol", "invalid symbol"},
        {"trailing bit", zeros.left(51) + QLatin1Char('1'), "bad_trailing_bits", "bad trailing bits"},
        {"trailing bits of Z", QString(52, QLatin1Char('Z')), "bad_trailing_bits", "bad trailing bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseRecoveryKey(c.text);
            // Reached only when parsing succeeded. An exception of another type is not caught
            // below and fails the test as a whole, ending the loop.
            ADD_FAILURE() << "no exception";
        } catch (const RecoveryKeyFormatException& e) {
            EXPECT_EQ(e.code(), QLatin1String(c.code));
            EXPECT_EQ(e.message(), QLatin1String(c.message));
            EXPECT_EQ(e.toString(), QStringLiteral("RecoveryKeyFormatException(%1)").arg(QLatin1String(c.message)));
        }
    }
}

TEST(RecoveryKey, FormatNeeds32Bytes)
{
    try {
        formatRecoveryKey(randomBytes(31));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "recovery key must be 32 bytes");
    }
}

TEST(RecoveryKey, DerivedKeysDifferByPurpose)
{
    const SecretBytes key = newRecoveryKey();
    const SecretBytes wrap = recoveryWrapKey(key);
    const SecretBytes auth = recoveryAuthKey(key);
    EXPECT_EQ(wrap.size(), 32u);
    EXPECT_FALSE(wrap.equals(auth));
    // Two derivations from one key agree, so no per-call randomness goes into them.
    EXPECT_TRUE(wrap.equals(recoveryWrapKey(key)));
}

} // namespace
} // namespace qm
