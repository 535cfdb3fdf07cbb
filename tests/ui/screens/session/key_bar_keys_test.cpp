/*
 * Checks the fixed table of key-bar keys and the functions that turn a list of ids into keys or a
 * stored string and back. The first test pins the table itself: its size, the bytes, kinds and
 * families. The other two feed id lists through resolve, decode and the encoders, comparing ids
 * rather than whole keys. They share no state, so they can run in any order. Two rules link them:
 * unknown and repeated ids are dropped, and a bar with no keys is stored differently from no
 * choice at all.
 */
#include "ui/state/key_bar_keys.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace qm {
namespace {

// Keeps order and duplicates as they are, so a comparison on the result also catches a key that is
// repeated or out of place.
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
        // Ties the two fields together in both directions: a text key must have bytes, and a key
        // of another kind, such as a latch or paste, must have none.
        EXPECT_EQ(key.sequence.isEmpty(), key.kind != KeyBarKind::text) << key.id.toStdString();
    }
    // The set drops repeats, so two keys sharing an id would make it smaller than the catalogue.
    EXPECT_EQ(ids.size(), 57);

    // Every key that sends bytes, in catalogue order (the symbols send their own character).
    const std::pair<const char*, const char*> bytes[] = {
        {"esc", "1B"},           {"tab", "09"},           {"enter", "0D"},          {"del", "1B5B337E"},
        {"ins", "1B5B327E"},     {"left", "1B5B44"},      {"up", "1B5B41"},         {"down", "1B5B42"},
        {"right", "1B5B43"},     {"home", "1B5B48"},      {"end", "1B5B46"},        {"pgup", "1B5B357E"},
        {"pgdn", "1B5B367E"},    {"f1", "1B4F50"},        {"f2", "1B4F51"},         {"f3", "1B4F52"},
        {"f4", "1B4F53"},        {"f5", "1B5B31357E"},    {"f6", "1B5B31377E"},     {"f7", "1B5B31387E"},
        {"f8", "1B5B31397E"},    {"f9", "1B5B32307E"},    {"f10", "1B5B32317E"},    {"f11", "1B5B32337E"},
        {"f12", "1B5B32347E"},   {"ctrl_c", "03"},        {"ctrl_d", "04"},         {"ctrl_z", "1A"},
        {"ctrl_l", "0C"},        {"ctrl_r", "12"},        {"ctrl_a", "01"},         {"ctrl_e", "05"},
    };
    for (const auto& [id, hex] : bytes) {
        const KeyBarKey* key = KeyBarKeys::byId(QString::fromLatin1(id));
        // Has to stop the test on a missing id, because the next lines dereference the pointer.
        ASSERT_NE(key, nullptr) << id;
        EXPECT_EQ(key->sequence.toHex().toUpper(), QByteArray(hex)) << id;
        EXPECT_EQ(key->kind, KeyBarKind::text) << id;
    }
    for (const KeyBarKey& key : KeyBarKeys::family(KeyBarFamily::symbols)) {
        EXPECT_EQ(key.sequence, key.label.toLatin1()) << key.id.toStdString();
        EXPECT_EQ(key.label.size(), 1) << key.id.toStdString();
    }
    const std::pair<const char*, KeyBarKind> actions[] = {
        {"ctrl", KeyBarKind::ctrl}, {"alt", KeyBarKind::alt}, {"paste", KeyBarKind::paste}, {"file", KeyBarKind::upload}};
    for (const auto& [id, kind] : actions) {
        EXPECT_EQ(KeyBarKeys::byId(QString::fromLatin1(id))->kind, kind) << id;
    }
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("left"))->label, QString(QChar(0x2190)));
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("file"))->kind, KeyBarKind::upload);
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("file"))->family, KeyBarFamily::shortcuts);
    EXPECT_EQ(KeyBarKeys::byId(QStringLiteral("paste"))->hint, QStringLiteral("paste"));
    EXPECT_EQ(KeyBarKeys::family(KeyBarFamily::symbols).size(), 21u);
    EXPECT_EQ(KeyBarKeys::family(KeyBarFamily::function).size(), 12u);
    // The control byte is the letter's place in the alphabet whatever its case: C gives 3 and a
    // gives 1.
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
    // Reversed input would come back changed if resolve sorted its keys into catalogue order.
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
    // Ids are trimmed, and repeats and unknown ones dropped, so the first case leaves esc and tab.
    // When nothing is left, the defaults come back. Only the exact text "-" means a bar without
    // keys; with spaces around it, it counts as an unknown id.
    for (const auto& [text, ids] : decodes) {
        EXPECT_EQ(KeyBarKeys::decode(text), ids) << text.toStdString();
    }
    // The dash lets an emptied bar survive a reload: the empty text from plain encode would decode
    // to the defaults.
    EXPECT_EQ(KeyBarKeys::encodeForStorage({}), QStringLiteral("-"));
    EXPECT_EQ(KeyBarKeys::encodeForStorage({QStringLiteral("nope")}), QStringLiteral("-"));
    EXPECT_EQ(KeyBarKeys::encode({QStringLiteral("nope")}), QString());
    EXPECT_EQ(KeyBarKeys::encodeForStorage({QStringLiteral("f12"), QStringLiteral("ctrl_c"), QStringLiteral("f12")}),
              QStringLiteral("f12,ctrl_c"));
}

} // namespace
} // namespace qm
