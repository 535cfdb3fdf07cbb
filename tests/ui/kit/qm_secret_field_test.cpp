/*
 * Drives the masked field through its buttons and its copy call, then follows the copied secret
 * onto an in-memory clipboard and through its timed clearing. Pending clearings live outside the
 * fields and outlast them, so the fixture runs leftovers before and after a test. Instead of
 * waiting thirty seconds, the tests run the pending clearing by hand and compare what the
 * clipboard then holds.
 */
#include "ui/kit/qm_secret_field.h"

#include "ui/kit/kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_text_field.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace qm {
namespace {

class SecretFieldTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        clipboard = std::make_shared<test::MemoryClipboard>();
        setKitClipboard(clipboard);
        // A clearing left pending would distort the counts and remaining times read below, so it
        // runs before the test starts.
        runPendingSecretClipboardClear();
    }
    void TearDown() override
    {
        // Runs while the memory clipboard is still installed, so that nothing scheduled by this
        // test is pending once the clipboard is taken away.
        runPendingSecretClipboardClear();
        setKitClipboard(nullptr);
        test::KitTest::TearDown();
    }

    // The window is the field's parent and deletes it with itself; a test that needs the field
    // gone sooner deletes it by hand.
    QmSecretField* field(std::optional<QString> value, bool revealable = true, bool multiline = false,
                         std::optional<QString> warning = std::nullopt)
    {
        auto* f = new QmSecretField(QStringLiteral("PASSWORD"), std::move(value), revealable, multiline, multiline,
                                    std::move(warning), window.get());
        f->setGeometry(10, 10, 400, f->sizeHint().height());
        f->show();
        return f;
    }

    std::shared_ptr<test::MemoryClipboard> clipboard;
};

TEST_F(SecretFieldTest, MasksTwelveOrTwentyFourBulletsAndADotWithoutValue)
{
    // The mask does not give away the length: seven characters still show as twelve bullets.
    EXPECT_EQ(field("hunter2")->mask(), QString(12, QChar(0x2022)));
    EXPECT_EQ(field("-----BEGIN KEY-----", true, true)->mask(), QString(24, QChar(0x2022)));
    QmSecretField* empty = field(std::nullopt);
    EXPECT_EQ(empty->mask(), QStringLiteral("·"));
    // Without a value there is nothing to reveal or copy, so both buttons are off even though the
    // field is revealable.
    EXPECT_FALSE(empty->revealButton()->isEnabledButton());
    EXPECT_FALSE(empty->copyButton()->isEnabledButton());
    EXPECT_TRUE(empty->revealButton()->toolTip().isEmpty()) << "no tooltip while the vault is unlocked";
}

TEST_F(SecretFieldTest, LockedVaultDisablesBothButtonsWithTheReason)
{
    QmSecretField* f = field("hunter2", false);
    for (QmButton* b : {f->revealButton(), f->copyButton()}) {
        EXPECT_FALSE(b->isEnabledButton());
        EXPECT_EQ(b->toolTip(), QStringLiteral("Revealing requires an unlocked vault"));
    }
    // The click is sent to the disabled button directly and must leave the mask in place.
    QTest::mouseClick(f->revealButton(), Qt::LeftButton);
    EXPECT_FALSE(f->isRevealed());
    EXPECT_TRUE(f->maskView()->isVisible());
    EXPECT_FALSE(f->valueView()->isVisible());
}

TEST_F(SecretFieldTest, RevealShowsTheValueOverAtMostItsLinesAndTheWarning)
{
    // To fit into 12 lines, this text would need about 167 characters on each line of a field 400
    // wide, so the height has to hit its limit.
    const QString key = QString(2000, QChar(u'k'));
    QmSecretField* f = field(key, true, true, QStringLiteral("The private key grants access."));
    EXPECT_EQ(f->revealButton()->label(), QStringLiteral("Reveal"));
    EXPECT_FALSE(f->warningView()->isVisible()) << "the warning shows only while revealed";
    QTest::mouseClick(f->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(f->isRevealed());
    EXPECT_EQ(f->revealButton()->label(), QStringLiteral("Hide"));
    EXPECT_EQ(f->valueView()->toPlainText(), key);
    EXPECT_TRUE(f->warningView()->isVisible());
    const qreal line = QFontMetricsF(f->valueView()->font()).lineSpacing();
    EXPECT_LE(f->valueView()->height(), 12 * line + 3) << "at most 12 lines";
    // Together with the upper bound this pins the height to twelve lines, give or take a few
    // pixels of frame and rounding.
    EXPECT_GE(f->valueView()->height(), 12 * line - 1);
    EXPECT_EQ(f->maxLines(), 12);
    EXPECT_EQ(field("pw")->maxLines(), 2);

    // The revealed state survives new parameters.
    f->setValue(QStringLiteral("other"));
    // A new value does not fall back to the mask; the open view shows the new text at once.
    EXPECT_TRUE(f->isRevealed());
    EXPECT_EQ(f->valueView()->toPlainText(), QStringLiteral("other"));
}

TEST_F(SecretFieldTest, CopyClearsAfterThirtySecondsOnlyIfUnchanged)
{
    for (const bool replacedMeanwhile : {false, true}) {
        QmSecretField* f = field("hunter2");
        QTest::mouseClick(f->copyButton(), Qt::LeftButton);
        // The click only starts the copy, so the test waits for the text to arrive before it looks
        // at the toast and the timer.
        ASSERT_TRUE(test::waitUntil([&] { return clipboard->text == QStringLiteral("hunter2"); }, 1000));
        ASSERT_NE(QmToasts::current(), nullptr);
        EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("Copied, cleared in 30 s"));
        // With no clearing pending the value falls back to 0 and the check fails.
        EXPECT_GT(pendingSecretClipboardClearMs().value_or(0), secretClipboardClearMs - 1000);
        delete f;  // closing the inspector right after the copy still clears
        if (replacedMeanwhile) {
            QCoro::waitFor(clipboard->writeText(QStringLiteral("something else")));
        }
        runPendingSecretClipboardClear();
        // In the second round the text already differs, so this holds at once, and the next line
        // checks that the clearing left it alone.
        ASSERT_TRUE(test::waitUntil([&] { return clipboard->text != QStringLiteral("hunter2"); }, 1000));
        EXPECT_EQ(clipboard->text, replacedMeanwhile ? QStringLiteral("something else") : QString());
    }
}

TEST_F(SecretFieldTest, ASecondCopyRestartsTheThirtySeconds)
{
    QmSecretField* f = field("hunter2");
    QCoro::waitFor(f->copy());
    QTest::qWait(300);
    const int before = pendingSecretClipboardClearMs().value_or(0);
    QCoro::waitFor(f->copy());
    // Without a restart the remaining time could not exceed the earlier reading; with one it gains
    // about the 300 ms waited, and 200 leaves slack for slow runs.
    EXPECT_GT(pendingSecretClipboardClearMs().value_or(0), before + 200);
    EXPECT_EQ(pendingSecretClipboardClearCount(), 1) << "the earlier clearing of the same text was replaced";
}

// Two secrets copied one after the other: each copy keeps its own clearing, so the first secret,
// copied again by other means after the second copy, is still cleared.
TEST_F(SecretFieldTest, EveryCopyKeepsItsOwnClearing)
{
    QmSecretField* first = field("first");
    QmTextField* second = new QmTextField(false, false, window.get());
    second->setObscure(true);
    second->controller()->setText(QStringLiteral("second"));
    QCoro::waitFor(first->copy());
    QCoro::waitFor(second->copy());
    // Different texts count as separate clearings, unlike a second copy of the same text.
    EXPECT_EQ(pendingSecretClipboardClearCount(), 2);
    delete first;
    delete second;
    // The user copies the first secret again from its revealed text, without the copy button.
    QCoro::waitFor(clipboard->writeText(QStringLiteral("first")));
    // Runs both clearings after their fields are gone. The one for "first" finds its own text on
    // the clipboard again and empties it.
    runPendingSecretClipboardClear();
    ASSERT_TRUE(test::waitUntil([&] { return clipboard->text == QString(); }, 1000));
}

} // namespace
} // namespace qm
