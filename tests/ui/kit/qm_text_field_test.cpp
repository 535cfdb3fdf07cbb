/*
 * Tests the text field from border to clipboard: painted pixels, the order of its buttons, copy
 * and paste, formatters, the controller and the single-line and multi-line editors. Text lives in
 * a controller, and typing, pasting and setting it all have to end in the same text there and in
 * the editor. Copy and paste go through a replaceable kit clipboard, an in-memory one here, while
 * Ctrl+V in the editor reads the system clipboard. Painting is judged by colour distance, since
 * smoothed glyph edges rarely match a colour exactly.
 */
#include "ui/kit/qm_text_field.h"

#include "kit_fixture.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/platform/system_clipboard.h"
#include "ui/kit/qm_clipboard.h"
#include "ui/kit/kit_fixture.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace qm {
namespace {

class TextFieldTest : public test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        setKitClipboard(clipboard);
    }
    void TearDown() override
    {
        // Taken away before the base class tears down the rest, so the next test does not start
        // with this one's clipboard.
        setKitClipboard(nullptr);
        KitTest::TearDown();
    }

    // The window owns the field. Tests that build several delete each one, so that they do not
    // pile up at the same place.
    QmTextField* field(bool mono = false)
    {
        auto* f = new QmTextField(mono, false, window.get());
        f->setGeometry(20, 20, 300, 80);
        f->show();
        return f;
    }
    // Looks a button up by object name and treats a hidden one like a missing one. isVisibleTo
    // asks about the field alone, so the result does not depend on the window being on screen.
    // Callers that use the result directly expect the button to be there.
    static QmIconButton* clip(QmTextField* f, const char* key)
    {
        auto* b = f->findChild<QmIconButton*>(QString::fromLatin1(key));
        return b != nullptr && b->isVisibleTo(f) ? b : nullptr;
    }
    void hover(QmTextField* f)
    {
        // The event is sent by hand, so the hover state does not depend on where the real pointer
        // is.
        QEnterEvent enter(QPointF(5, 5), f->box()->mapToGlobal(QPointF(5, 5)), f->box()->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(f->box(), &enter);
    }

    // googletest builds a new fixture object for each test, so each one starts with its own
    // clipboard.
    std::shared_ptr<test::MemoryClipboard> clipboard = std::make_shared<test::MemoryClipboard>();
};

TEST_F(TextFieldTest, BorderStates)
{
    const QmColors c = tokens().colors;
    // A second widget that can take the focus, needed further down to take it away from the field.
    auto* other = new QLineEdit(window.get());
    other->show();
    QmTextField* f = field();
    EXPECT_EQ(f->borderColor(), c.lineStrong()) << f->isBoxHovered() << f->isFieldFocused() << " cursor " << QCursor::pos().x() << "," << QCursor::pos().y() << " win " << window->mapToGlobal(QPoint()).x();
    EXPECT_EQ(f->borderWidth(), 1);
    // The hover stays on for the rest of the test, so the later steps also show that error, focus
    // and disabling win over it.
    hover(f);
    EXPECT_EQ(f->borderColor(), lerpColor(c.lineStrong(), c.ink, 0.25));
    f->setError(QStringLiteral("Required"));
    EXPECT_EQ(f->borderColor(), c.danger);
    EXPECT_EQ(f->borderWidth(), 1);
    f->focusEditor();
    EXPECT_EQ(f->borderColor(), c.danger);
    // Focus changes the width but not the colour while there is an error.
    EXPECT_EQ(f->borderWidth(), 2);
    // An empty error removes the error, and the colour of the focus, still in place, comes
    // through.
    f->setError(QString());
    EXPECT_EQ(f->borderColor(), c.accent);
    // Focus has to leave first, so that the last check sees the disabled state and not the end of
    // a focused one.
    other->setFocus();
    f->setFieldEnabled(false);
    EXPECT_EQ(f->borderColor(), c.lineStrong()) << "no hover tint while disabled";
}

// The leftmost column inside the box (border excluded) where something other than the box's
// fill was drawn, in the middle band of the box.
int firstInkColumn(QmTextField* f, const QColor& fill)
{
    // Lets pending layout and paint work finish, so that the grabbed image shows the current
    // state.
    QCoreApplication::processEvents();
    const QImage image = f->box()->grab().toImage();
    // Eight rows around the middle: in a box 30 high these are rows 11 to 18.
    const int y0 = image.height() / 2 - 4;
    // Starting at 3 skips the border even when focus makes it 2 wide.
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = y0; y < y0 + 8; ++y) {
            const QColor px = image.pixelColor(x, y);
            // Adds up the differences of the three channels. A faint edge with 15 in each gives 45
            // and is passed over; real ink goes beyond 60.
            if (std::abs(px.red() - fill.red()) + std::abs(px.green() - fill.green()) +
                    std::abs(px.blue() - fill.blue()) > 60) {
                return x;
            }
        }
    }
    // No ink found; the caller has to rule this out before it compares columns.
    return -1;
}

TEST_F(TextFieldTest, TextStaysPutWhenFocusedAndTheHintLinesUpWithIt)
{
    const QColor surface = tokens().colors.surface;
    auto* other = new QLineEdit(window.get());
    other->setGeometry(400, 400, 50, 20);
    other->show();
    QmTextField* typed = field();
    // The letter has a straight left stem, which gives a clear first column.
    typed->controller()->setText(QStringLiteral("H"));
    QmTextField* hinted = field();
    hinted->move(20, 120);
    hinted->setHint(QStringLiteral("H"));
    // Without focus, neither field shows a caret that could be taken for ink.
    other->setFocus();
    const int unfocused = firstInkColumn(typed, surface);
    ASSERT_GT(unfocused, 0);
    EXPECT_EQ(unfocused, firstInkColumn(hinted, surface)) << "the hint starts where typed text starts";
    typed->focusEditor();
    // Puts the caret behind the letter; in front of it, the caret would be the first ink found and
    // not the text.
    typed->editor()->setProperty("cursorPosition", 1);
    EXPECT_EQ(firstInkColumn(typed, surface), unfocused) << "focus thickens the border, not the insets";
    EXPECT_NEAR(unfocused, 12, 1) << "12 from the box's edge";
}

TEST_F(TextFieldTest, CaretIsOurOwnAccentLine)
{
    const QColor accent = tokens().colors.accent;
    for (const bool multi : {false, true}) {
        QmTextField* f = field();
        // This picks the editor class, so both the QLineEdit and the QPlainTextEdit are covered.
        f->setMaxLines(multi ? 3 : 1);
        f->controller()->setText(QStringLiteral("abc"));
        QWidget* editor = f->editor();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
            EXPECT_EQ(plain->cursorWidth(), 0) << "the toolkit draws no caret of its own";
        } else {
            // QLineEdit has no setter for the caret width and asks its style, so the style is
            // asked here too.
            EXPECT_EQ(editor->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, editor), 0)
                << "the toolkit draws no caret of its own";
        }
        f->focusEditor();
        QCoreApplication::processEvents();
        const QRectF caret = f->caretLine();
        ASSERT_FALSE(caret.isNull() && caret.height() <= 0);
        const QImage image = f->box()->grab().toImage();
        const int y = static_cast<int>(caret.center().y());
        // Larger than the greatest possible distance, 3 * 255 = 765, so the first pixel compared
        // replaces it.
        int best = 1000;
        // The caret's left edge may fall between two pixels, so the closest of three neighbouring
        // columns counts.
        for (int x = static_cast<int>(caret.left()) - 1; x <= static_cast<int>(caret.left()) + 1; ++x) {
            const QColor px = image.pixelColor(x, y);
            best = std::min(best, std::abs(px.red() - accent.red()) + std::abs(px.green() - accent.green()) +
                                      std::abs(px.blue() - accent.blue()));
        }
        EXPECT_LT(best, 60) << (multi ? "multi-line" : "single-line") << ": an accent caret at the cursor ";
        delete f;
    }
}

TEST_F(TextFieldTest, ObscuredTextUsesBullets)
{
    QmTextField* f = field();
    f->setObscure(true);
    f->controller()->setText(QStringLiteral("abc"));
    auto* line = qobject_cast<QLineEdit*>(f->editor());
    ASSERT_NE(line, nullptr);
    // The controller still holds the plain text; only what the line edit displays is replaced, one
    // bullet per character.
    EXPECT_EQ(line->displayText(), QString(3, QChar(0x2022)));
}

TEST_F(TextFieldTest, EmptyErrorShowsTheNote)
{
    QmTextField* f = field();
    f->setNote(QStringLiteral("Shown to you only"));
    f->setError(QString());
    // The note and the error share one label, so the same pointer serves for both.
    auto* below = f->findChildren<QLabel*>().value(0);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->text(), QStringLiteral("Shown to you only"));
    // An empty string counts as no error, so the note is what shows.
    EXPECT_FALSE(f->hasError());
    f->setError(QStringLiteral("Too short"));
    EXPECT_EQ(below->text(), QStringLiteral("Too short"));
    EXPECT_EQ(below->palette().color(QPalette::WindowText), tokens().colors.danger);
}

TEST_F(TextFieldTest, ClipboardGroupOrderAndKeys)
{
    struct Case {
        bool obscure;
        bool copyable;
        bool pasteable;
        QStringList shown;
    };
    // Copyable brings the paste button along, pasteable alone brings just that one. An obscured
    // field shows its reveal button here only together with copy.
    const Case cases[] = {
        {false, true, false, {"field-copy", "field-paste"}},
        {false, false, true, {"field-paste"}},
        {true, false, false, {}},
        {true, true, false, {"field-reveal", "field-copy", "field-paste"}},
        {false, false, false, {}},
    };
    for (const Case& k : cases) {
        QmTextField* f = field();
        f->setObscure(k.obscure);
        f->setCopyable(k.copyable);
        f->setPasteable(k.pasteable);
        QStringList shown;
        QList<int> xs;
        for (const char* key : {"field-reveal", "field-copy", "field-paste"}) {
            // The button must be visible, lie inside the box and sit in a visible group.
            if (QmIconButton* b = clip(f, key); b != nullptr && f->box()->isAncestorOf(b) &&
                                                b->parentWidget()->isVisibleTo(f)) {
                shown << QString::fromLatin1(key);
                xs << b->mapTo(f, QPoint()).x();
            }
        }
        EXPECT_EQ(shown, k.shown);
        EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << "left to right in this order";
        // Tab goes from the text to the buttons that act on it, in the same order (copy is a
        // stop once there is text to copy).
        f->controller()->setText(QStringLiteral("abc"));
        QStringList tabbed;
        // The focus chain is a ring through the whole window, so the walk ends on leaving the
        // field or on coming back to the editor.
        for (QWidget* w = f->editor()->nextInFocusChain(); w != f->editor() && f->isAncestorOf(w);
             w = w->nextInFocusChain()) {
            // The chain also holds widgets that Tab skips, so hidden ones and those without a Tab
            // policy are left out.
            if (w->isVisibleTo(f) && w->focusPolicy() & Qt::TabFocus) {
                tabbed << w->objectName();
            }
        }
        EXPECT_EQ(tabbed, k.shown) << "after the text, in Tab order";
        delete f;
    }
}

TEST_F(TextFieldTest, ClipboardButtonsEnablement)
{
    QmTextField* f = field();
    f->setCopyable(true);
    // The button is there, since clip returned it, but stays disabled until there is text.
    EXPECT_FALSE(clip(f, "field-copy")->isSurfaceEnabled()) << "nothing to copy";
    f->controller()->setText(QStringLiteral("abc"));
    EXPECT_TRUE(clip(f, "field-copy")->isSurfaceEnabled());
    EXPECT_EQ(clip(f, "field-copy")->toolTip(), QStringLiteral("Copy"));
    EXPECT_EQ(clip(f, "field-paste")->toolTip(), QStringLiteral("Paste"));
    f->setFieldEnabled(false);
    // Copying does not change the field, so it still works when the field is disabled; pasting
    // does, and is off.
    EXPECT_TRUE(clip(f, "field-copy")->isSurfaceEnabled());
    EXPECT_FALSE(clip(f, "field-paste")->isSurfaceEnabled());
    EXPECT_FALSE(f->editor()->isEnabled());
}

TEST_F(TextFieldTest, RevealTogglesObscuring)
{
    QmTextField* f = field();
    f->setObscure(true);
    f->setCopyable(true);
    auto* line = qobject_cast<QLineEdit*>(f->editor());
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(clip(f, "field-reveal")->toolTip(), QStringLiteral("Reveal"));
    QTest::mouseClick(clip(f, "field-reveal"), Qt::LeftButton);
    // The same line edit switches its echo mode; the pointer taken before the click stays in use.
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(clip(f, "field-reveal")->toolTip(), QStringLiteral("Hide"));
}

TEST_F(TextFieldTest, CopyShowsToastAndClearsAnObscuredCopyOnlyIfStillHeld)
{
    for (const bool replacedMeanwhile : {false, true}) {
        clipboard->writes.clear();
        QmTextField* f = field();
        f->setObscure(true);
        f->setCopyable(true);
        f->controller()->setText(QStringLiteral("s3cret"));
        QCoro::waitFor(f->copy());
        EXPECT_EQ(clipboard->text, QStringLiteral("s3cret"));
        ASSERT_NE(QmToasts::current(), nullptr);
        EXPECT_EQ(QmToasts::current()->accessibleName(), QStringLiteral("Copied"));
        const auto pending = pendingSecretClipboardClearMs();
        ASSERT_TRUE(pending.has_value());
        // The wait has just begun, with up to a second allowed for the steps since the copy.
        EXPECT_GT(*pending, secretClipboardClearMs - 1000);
        delete f;  // the clearing outlives the field
        if (replacedMeanwhile) {
            QCoro::waitFor(clipboard->writeText(QStringLiteral("something else")));
        }
        runPendingSecretClipboardClear();
        ASSERT_TRUE(test::waitUntil([&] { return clipboard->text != QStringLiteral("s3cret"); }, 1000) ||
                    replacedMeanwhile);
        // With the secret still held, the clearing leaves an empty text; with something else
        // copied since, it must not touch it.
        EXPECT_EQ(clipboard->text, replacedMeanwhile ? QStringLiteral("something else") : QString());
    }
}

TEST_F(TextFieldTest, ANewSecretCopyRestartsTheWait)
{
    QmTextField* f = field();
    f->setObscure(true);
    f->setCopyable(true);
    f->controller()->setText(QStringLiteral("first"));
    QCoro::waitFor(f->copy());
    QTest::qWait(300);
    const int before = pendingSecretClipboardClearMs().value_or(0);
    // A different secret this time, and the remaining time still starts afresh.
    f->controller()->setText(QStringLiteral("second"));
    QCoro::waitFor(f->copy());
    // Without a restart this could not exceed the earlier reading; 300 ms were waited, and 200
    // leaves slack.
    EXPECT_GT(pendingSecretClipboardClearMs().value_or(0), before + 200);
    runPendingSecretClipboardClear();
    EXPECT_EQ(clipboard->text, QString()) << "the later secret is the one cleared";
}

TEST_F(TextFieldTest, PlainCopyIsNeverCleared)
{
    QmTextField* f = field();
    f->setCopyable(true);
    f->controller()->setText(QStringLiteral("host.example"));
    // Removes any clearing still pending, so that the last check speaks for this copy alone.
    runPendingSecretClipboardClear();
    QCoro::waitFor(f->copy());
    EXPECT_EQ(clipboard->text, QStringLiteral("host.example"));
    EXPECT_FALSE(pendingSecretClipboardClearMs().has_value());
}

TEST_F(TextFieldTest, SecretCopyCarriesThePasswordManagerHint)
{
    // The memory clipboard keeps no MIME data to look at, so this test uses the system's; TearDown
    // takes it out again.
    setKitClipboard(std::make_shared<SystemClipboard>());
    QmTextField* f = field();
    f->setObscure(true);
    f->setCopyable(true);
    f->controller()->setText(QStringLiteral("hunter2"));
    QCoro::waitFor(f->copy());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("hunter2"));
    // Clipboard managers that know this KDE type can leave the entry out of their history.
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    runPendingSecretClipboardClear();
    EXPECT_TRUE(test::waitUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 1000));
}

TEST_F(TextFieldTest, PasteAppendsOrReplacesTheSelectionThroughTheFormatters)
{
    struct Case {
        QString before;
        int base;
        int extent;
        QString clip;
        bool digits;
        QString after;
        int caret;
    };
    // Base and extent are the ends of the selection, -1 meaning none, so the text is appended.
    // With 1 and 3 in "abcdef", "bc" gives way to "XY" and the caret lands at 1 + 2 = 3; 3 and 1
    // do the same. An extent of 99 is cut to the text's length, which leaves "a" plus "Z". With
    // digits only, "3a4b" adds "34".
    const Case cases[] = {
        {"abc", -1, -1, "XY", false, "abcXY", 5},
        {"abcdef", 1, 3, "XY", false, "aXYdef", 3},
        {"abcdef", 3, 1, "XY", false, "aXYdef", 3},
        {"abc", 1, 99, "Z", false, "aZ", 2},
        {"12", -1, -1, "3a4b", true, "1234", 4},
        {"12", -1, -1, "ab", true, "12", 2},
    };
    for (const Case& k : cases) {
        QmTextField* f = field();
        QStringList changes;
        f->setOnChanged([&](const QString& t) { changes << t; });
        if (k.digits) {
            f->setInputFormatters(digitsOnly());
        }
        f->controller()->setValue({k.before, k.base, k.extent});
        clipboard->text = k.clip;
        QCoro::waitFor(f->paste());
        EXPECT_EQ(f->text(), k.after) << k.before.toStdString() << " + " << k.clip.toStdString();
        // Both ends equal means a bare caret, so nothing stays selected after a paste.
        EXPECT_EQ(f->controller()->value().selectionBase, k.caret);
        EXPECT_EQ(f->controller()->value().selectionExtent, k.caret);
        EXPECT_EQ(qobject_cast<QLineEdit*>(f->editor())->text(), k.after);
        // One paste reports one change, and none when the formatter drops everything, as with "ab"
        // after "12".
        EXPECT_EQ(changes, k.after == k.before ? QStringList{} : QStringList{k.after});
        delete f;
    }
    // An empty clipboard changes nothing.
    QmTextField* f = field();
    f->controller()->setText(QStringLiteral("keep"));
    // Holds no text at all now, which is not the same as holding an empty string.
    clipboard->text.reset();
    QCoro::waitFor(f->paste());
    EXPECT_EQ(f->text(), QStringLiteral("keep"));
}

TEST_F(TextFieldTest, TypingGoesThroughTheFormattersAndCallsBack)
{
    QmTextField* f = field();
    f->setInputFormatters(digitsOnly());
    QStringList changes;
    QStringList submitted;
    f->setOnChanged([&](const QString& t) { changes << t; });
    f->setOnSubmitted([&](const QString& t) { submitted << t; });
    f->focusEditor();
    QTest::keyClicks(f->editor(), QStringLiteral("2a2"));
    EXPECT_EQ(f->text(), QStringLiteral("22"));
    // The dropped "a" leaves the text as it was, so it is not reported as a change.
    EXPECT_EQ(changes, (QStringList{"2", "22"}));
    // Ctrl+V in the editor is filtered the same way.
    QGuiApplication::clipboard()->setText(QStringLiteral("x9"));
    QTest::keyClick(f->editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f->text(), QStringLiteral("229"));
    QTest::keyClick(f->editor(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"229"});
}

TEST_F(TextFieldTest, ControllerOwnedByTheCaller)
{
    QmTextController controller(QStringLiteral("root"));
    QmTextField* f = field();
    // The field takes over the text that the controller already holds. After that, edits travel
    // both ways: from code to the editor and from typing to the controller.
    f->setController(&controller);
    auto* line = qobject_cast<QLineEdit*>(f->editor());
    EXPECT_EQ(line->text(), QStringLiteral("root"));
    controller.setText(QStringLiteral("admin"));
    EXPECT_EQ(line->text(), QStringLiteral("admin"));
    f->focusEditor();
    QTest::keyClicks(line, QStringLiteral("1"));
    EXPECT_EQ(controller.text(), QStringLiteral("admin1"));
}

TEST_F(TextFieldTest, HintStartsAt36WithPrefixAndGoesWithText)
{
    QmTextField* f = field();
    f->setHint(QStringLiteral("user@host"));
    f->setPrefix(new QLabel(QStringLiteral("ssh")));
    const auto render = [&] {
        QImage image(f->box()->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        f->box()->render(&image);
        return image;
    };
    const auto inkColumns = [&](const QImage& image) {
        // Columns where muted hint ink shows, right of the prefix.
        QList<int> xs;
        const QColor muted = tokens().colors.inkMuted;
        // Starts at 30, past the prefix, and stops 12 short of the right edge.
        for (int x = 30; x < image.width() - 12; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor p = image.pixelColor(x, y);
                // Each channel has to be within 30 of the muted colour, so the fill and full ink
                // do not count.
                if (std::abs(p.red() - muted.red()) < 30 && std::abs(p.green() - muted.green()) < 30 &&
                    std::abs(p.blue() - muted.blue()) < 30) {
                    xs << x;
                    break;
                }
            }
        }
        return xs;
    };
    const QList<int> hint = inkColumns(render());
    ASSERT_FALSE(hint.isEmpty());
    EXPECT_GE(hint.first(), 36);
    // The first glyph may have a little empty space at its left, so up to two columns more are
    // allowed.
    EXPECT_LE(hint.first(), 38);
    f->controller()->setText(QStringLiteral("a"));
    // Edges of the typed letter can come close to the muted colour, so a few columns may remain:
    // of 40 for the hint, fewer than 20.
    EXPECT_LT(inkColumns(render()).size(), hint.size() / 2);
}

TEST_F(TextFieldTest, MultiLineAndSingleLineForms)
{
    QmTextField* f = field();
    f->setMaxLines(1);
    f->setMinLines(1);
    EXPECT_FALSE(f->isMultiLine());
    EXPECT_NE(qobject_cast<QLineEdit*>(f->editor()), nullptr);
    EXPECT_EQ(f->box()->layout()->contentsMargins().top(), 0);
    // More than one line swaps the editor for another class, so editor() is asked again and no
    // earlier pointer is kept.
    f->setMaxLines(4);
    EXPECT_TRUE(f->isMultiLine());
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(f->editor()), nullptr);
    // The multi-line box adds space above and below the text; the single-line one has no margin at
    // its top.
    EXPECT_EQ(f->box()->layout()->contentsMargins().top(), 8);
    EXPECT_EQ(f->box()->layout()->contentsMargins().bottom(), 8);
    // Enter adds a line in a multi-line field instead of submitting.
    QStringList submitted;
    f->setOnSubmitted([&](const QString& t) { submitted << t; });
    f->focusEditor();
    QTest::keyClicks(f->editor(), QStringLiteral("a"));
    QTest::keyClick(f->editor(), Qt::Key_Return);
    QTest::keyClicks(f->editor(), QStringLiteral("b"));
    EXPECT_EQ(f->text(), QStringLiteral("a\nb"));
    EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(TextFieldTest, HeightsAndEscapePassesThrough)
{
    QmTextField* f = field();
    EXPECT_EQ(f->box()->minimumHeight(), 30);
    f->setSmall(true);
    EXPECT_EQ(f->box()->minimumHeight(), 24);
    f->focusEditor();
    // Built by hand, because the test needs the event object afterwards to see whether it was
    // accepted.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(f->editor(), &escape);
    // Qt offers an ignored key to one parent after another, so an unaccepted event means that none
    // of them took it either.
    EXPECT_FALSE(escape.isAccepted()) << "the field leaves Escape to its screen";
}

} // namespace
} // namespace qm
