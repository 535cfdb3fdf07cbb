/*
 * Checks the plain text functions behind the recovery key field, which need no widget. Typed text
 * is reduced to at most 52 upper-case symbols, shown in groups of four joined by dashes, and the
 * caret is carried over by the symbols before it, not by its raw offset.
 */
#include "ui/kit/recovery_key_input.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

std::string s(const QString& q)
{
    return q.toStdString();
}

TEST(RecoveryKeyInput, CleansCaseSpacingAndLookalikes)
{
    EXPECT_EQ(s(formatRecoveryKeyInput(QStringLiteral("abcd efgh-jkmn_pqrs"))), "ABCD-EFGH-JKMN-PQRS");
    // The letter o reads as 0, and both l and i read as 1, in either case.
    EXPECT_EQ(s(recoveryKeySymbolsOf(QStringLiteral("o l i O L I"))), "011011");
    EXPECT_EQ(s(recoveryKeySymbolsOf(QStringLiteral("Uu.,!?ab"))), "AB") << "U and punctuation are dropped";
    EXPECT_EQ(s(recoveryKeySymbolsOf(QStringLiteral("\u00DF"))), "SS") << "counted by its upper-case letters";
    EXPECT_EQ(s(formatRecoveryKeyInput(QString())), "");
}

TEST(RecoveryKeyInput, CountsCompleteKeysAndGroups)
{
    // 51 symbols make 12 full groups and three left over; a partly filled group is not counted.
    const QString key51 = QString(51, u'7');
    EXPECT_FALSE(isCompleteRecoveryKey(key51));
    EXPECT_EQ(recoveryKeyGroupsEntered(key51), 12);
    EXPECT_TRUE(isCompleteRecoveryKey(formatRecoveryKeyInput(key51 + u'7') + QStringLiteral(" - ")));
    EXPECT_EQ(recoveryKeySymbolsOf(QString(60, u'A')).size(), 52) << "beyond the 52nd nothing is kept";
    EXPECT_EQ(recoveryKeyGroupsEntered(QString(60, u'A')), 13);
}

TEST(RecoveryKeyInput, FormatsWhileTypingAndKeepsTheCaretAfterTheSameSymbol)
{
    struct Case {
        QString typed;
        int caret;
        QString shown;
        int shownCaret;
    };
    // The caret counts symbols, then the dashes before it. In ABCDE, caret 5 has five symbols and
    // one dash before it and becomes 6, while caret 4 stays at 4, in front of the dash.
    const Case cases[] = {
        {"ABCDE", 5, "ABCD-E", 6},         // a fifth symbol starts the next group
        {"ABCD", 4, "ABCD", 4},            // the fourth adds no dash yet
        {"ABCDE", 4, "ABCD-E", 4},         // backspace over the dash: caret stays before it
        {"abcd", 4, "ABCD", 4},
        {"X", 0, "X", 0},
        {"ABCD-EFGH-ab", 12, "ABCD-EFGH-AB", 12},
    };
    for (const Case& c : cases) {
        // The first value is left empty, so the expected result depends on the new text and caret
        // alone.
        const QmTextValue out = formatRecoveryKeyEdit({}, {c.typed, c.caret, c.caret});
        EXPECT_EQ(s(out.text), s(c.shown)) << s(c.typed);
        EXPECT_EQ(out.selectionExtent, c.shownCaret) << s(c.typed);
        EXPECT_EQ(out.selectionBase, out.selectionExtent) << s(c.typed);
    }
    // A pasted key with line breaks between groups: 13 groups, caret at the end.
    QString pasted;
    // Fourteen groups are pasted, 56 symbols in 70 characters. The last four symbols are past the
    // limit, so 52 symbols and 12 dashes remain and the caret must come back from 70 to 64.
    for (int g = 0; g < 14; ++g) {
        pasted += QStringLiteral("wxyz\n");
    }
    const QmTextValue out = formatRecoveryKeyEdit({}, {pasted, static_cast<int>(pasted.size()),
                                                       static_cast<int>(pasted.size())});
    EXPECT_EQ(out.text.count(u'-'), 12);
    EXPECT_EQ(out.text.size(), 52 + 12);
    EXPECT_EQ(out.selectionExtent, out.text.size());
}

} // namespace
} // namespace qm
