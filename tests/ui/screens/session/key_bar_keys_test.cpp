#include "ui/screens/session/key_bar_keys.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace qm {
namespace {

QStringList idsOf(const std::vector<KeyBarKey>& keys)
{
    QStringList ids;
    for (const auto& key : keys) {
        ids << key.id;
    }
    return ids;
}

TEST(KeyBarKeys, CatalogueHoldsFiftySevenUniqueKeysWithTheirBytes)
{
    const auto& all = KeyBarKeys::catalogue();
    ASSERT_EQ(all.size(), 57u);
    QSet<QString> ids;
    for (const auto& key : all) {
        ids.insert(key.id);
        EXPECT_EQ(key.sequence.isEmpty(), key.kind != KeyBarKind::text) << key.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 57);

    const std::pair<const char*, QByteArray> bytes[] = {
        {"esc", "\x1b"},        {"enter", "\r"},         {"del", "\x1b[3~"},     {"ins", "\x1b[2~"},
        {"left", "\x1b[D"},     {"up", "\x1b[A"},        {"home", "\x1b[H"},     {"end", "\x1b[F"},
        {"pgdn", "\x1b[6~"},    {"f1", "\x1bOP"},        {"f4", "\x1bOS"},       {"f5", "\x1b[15~"},
        {"f6", "\x1b[17~"},     {"f11", "\x1b[23~"},     {"f12", "\x1b[24~"},    {"pipe", "|"},
        {"dquote", "\""},       {"caret", "^"},          {"ctrl_c", "\x03"},     {"ctrl_z", "\x1a"},
        {"ctrl_e", "\x05"},
    };
    for (const auto& [id, sequence] : bytes) {
        const KeyBarKey* key = KeyBarKeys::byId(QString::fromLatin1(id));
        ASSERT_NE(key, nullptr) << id;
        EXPECT_EQ(key->sequence, sequence) << id;
    }
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("left"))->label, QString(QChar(0x2190)));
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("file"))->kind, KeyBarKind::upload);
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("file"))->family, KeyBarFamily::shortcuts);
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("paste"))->hint, QStringLiteral("paste"));
    EXPECT_EQ(KeyBarKeys::family(KeyBarFamily::symbols).size(), 21u);
    EXPECT_EQ(KeyBarKeys::family(KeyBarFamily::function).size(), 12u);
    EXPECT_EQ(keyBarCtrl(QStringLiteral("C")), QByteArray("\x03"));
    EXPECT_EQ(keyBarCtrl(QStringLiteral("a")), QByteArray("\x01"));
    EXPECT_EQ(toString(*KeyBarKeys::byId(QStringLiteral("esc"))), QStringLiteral("KeyBarKey(esc)"));
    EXPECT_EQ(toString(KeyBarFamily::shortcuts), QStringLiteral("KeyBarFamily.shortcuts"));
    EXPECT_EQ(toString(KeyBarKind::upload), QStringLiteral("KeyBarKind.upload"));
}

TEST(KeyBarKeys, ResolveKeepsFirstOccurrencesInOrder)
{
    QStringList reversed = idsOf(KeyBarKeys::catalogue());
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(idsOf(KeyBarKeys::resolve(reversed)), reversed);
    EXPECT_EQ(idsOf(KeyBarKeys::defaults()), KeyBarKeys::defaultIds());
    EXPECT_EQ(KeyBarKeys::defaultIds().size(), 13);
}

TEST(KeyBarKeys, StoredForm)
{
    const QStringList defaults = KeyBarKeys::defaultIds();
    const std::pair<QString, QStringList> decodes[] = {
        {QStringLiteral("esc, tab ,esc,nope"), {QStringLiteral("esc"), QStringLiteral("tab")}},
        {QStringLiteral("nope"), defaults},
        {QStringLiteral(","), defaults},
        {QString(), defaults},
        {QStringLiteral("-"), {}},
        {QStringLiteral(" - "), defaults},
    };
    for (const auto& [text, ids] : decodes) {
        EXPECT_EQ(KeyBarKeys::decode(text), ids) << text.toStdString();
    }
    EXPECT_EQ(KeyBarKeys::encodeForStorage({}), QStringLiteral("-"));
    EXPECT_EQ(KeyBarKeys::encodeForStorage({QStringLiteral("nope")}), QStringLiteral("-"));
    EXPECT_EQ(KeyBarKeys::encode({QStringLiteral("nope")}), QString());
    EXPECT_EQ(KeyBarKeys::encodeForStorage({QStringLiteral("f12"), QStringLiteral("ctrl_c"), QStringLiteral("f12")}),
              QStringLiteral("f12,ctrl_c"));
}

} // namespace
} // namespace qm
