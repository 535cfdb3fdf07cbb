// The developer tools' colour texts and byte counts, and their three dialogs answered the way a
// user does: keys from the caller's prefix, the name rule, the texts they give back, and a colour
// dialog that reports each change while it is open.

#include "../../kit/kit_fixture.h"
#include "../files/dialog_answers.h"

#include "l10n/app_locales.h"
#include "ui/screens/browser/browser_devtools.h"
#include "ui/screens/browser/browser_dialogs.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace qm {
namespace {

using test::waitForTask;
using test::waitUntil;

QRgb argbOf(const QString& text)
{
    // Text that cannot be read gives a marker value instead of dereferencing an empty optional, so
    // a broken case fails under its own text and the loop goes on to the others.
    const auto color = parseCssColor(text);
    return color ? color->rgba() : 0x12345678; // a value no case expects
}

TEST(CssColors, ParseReadsNamesHexAndFunctions)
{
    // CSS writes alpha last and QRgb holds it first: "#abc8" doubles each digit to aa bb cc 88 and
    // becomes 0x88aabbcc. Half alpha is 127.5 and rounds up to 0x80. Channels are clamped, so 300
    // and -5 become 255 and 0; an unreadable channel counts as 0; a fifth argument is ignored,
    // while the fourth is alpha even in rgb(). Without percent signs, the 50s in hsl(120, 50, 50)
    // are taken as plain numbers and clamped to 1, and full lightness is white.
    const struct {
        const char* text;
        QRgb argb;
    } read[] = {
        {"#ABC", 0xffaabbcc},
        {"#aabbcc", 0xffaabbcc},
        {"#aabbccff", 0xffaabbcc},
        {"#aabbcc80", 0x80aabbcc},
        {"#abc8", 0x88aabbcc},
        {"  Red ", 0xffff0000},
        {"transparent", 0x00000000},
        {"rebeccapurple", 0xff663399},
        {"rgb(255, 0, 0)", 0xffff0000},
        {"rgb(255 0 0)", 0xffff0000},
        {"rgba(255,0,0,1)", 0xffff0000},
        {"rgb(100%, 0%, 0%)", 0xffff0000},
        {"rgb(255 0 0 / 50%)", 0x80ff0000},
        {"rgba(255,0,0,.5)", 0x80ff0000},
        {"rgb(300, -5, 0)", 0xffff0000},
        {"rgba(1, 2, 3)", 0xff010203},
        {"rgb(1, 2, 3, 0, 9)", 0x00010203},
        {"rgb(x, 2, 3)", 0xff000203},
        {"hsl(120deg, 100%, 50%)", 0xff00ff00},
        {"hsl(-120, 100%, 50%)", 0xff0000ff},
        {"hsl(120, 50, 50)", 0xffffffff},
        {"hsla(0, 100%, 50%, 0.5)", 0x80ff0000},
    };
    for (const auto& c : read) {
        EXPECT_EQ(argbOf(QLatin1String(c.text)), c.argb) << c.text;
    }
    // Hex text needs 3, 4, 6 or 8 digits, so five and ten are refused. A function needs its
    // bracket directly after the name, a closing bracket and at least three channels. The list of
    // names is limited: "darkblue" is valid CSS but is not read here.
    for (const char* nothing : {"", "  ", "#", "#abcde", "#gg0000", "#aabbccdd00", "darkblue", "rgb(1,2)",
                                "rgb (1,2,3)", "var(--x)", "rgb(1,2,3", "cmyk(1,2,3,4)"}) {
        EXPECT_FALSE(parseCssColor(QLatin1String(nothing))) << nothing;
    }
    // Hues wrap round the circle, so -120 becomes 360 - 120 = 240. A grey has no hue of its own
    // and gets 0, and lightness is a fraction from 0 to 1, not a percentage.
    EXPECT_EQ(hslOf(*parseCssColor(QStringLiteral("hsl(-120, 100%, 50%)"))).hue, 240);
    const HslColor grey = hslOf(QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(grey.hue, 0);
    EXPECT_EQ(grey.saturation, 0);
    EXPECT_NEAR(grey.lightness, 128 / 255.0, 1e-6);
}

TEST(CssColors, CssOfWritesHexOrRgba)
{
    QColor blue(0x1e, 0x88, 0xe5);
    EXPECT_EQ(cssOf(blue), QStringLiteral("#1e88e5"));
    // Alpha is rounded to two decimals and keeps at least one, so 0 is written as 0.0. Near the
    // top the form depends on the alpha itself and not on its rounded text: 0.996 prints as 1.0
    // but stays rgba(), while 0.999 counts as opaque and gives the hex form.
    const struct {
        double alpha;
        const char* text;
    } cases[] = {
        {0.5, "rgba(30, 136, 229, 0.5)"},
        {0.25, "rgba(30, 136, 229, 0.25)"},
        {0.996, "rgba(30, 136, 229, 1.0)"},
        {0.0, "rgba(30, 136, 229, 0.0)"},
        {0.999, "#1e88e5"},
    };
    for (const auto& c : cases) {
        blue.setAlphaF(static_cast<float>(c.alpha));
        EXPECT_EQ(cssOf(blue), QLatin1String(c.text)) << c.alpha;
    }
    // Reading back what it wrote gives the same colour.
    for (const char* text : {"#00ff00", "#5902a9", "rgba(253, 216, 53, 0.4)"}) {
        EXPECT_EQ(cssOf(*parseCssColor(QLatin1String(text))), QLatin1String(text));
        // The same trip by way of hue, saturation and lightness, which is the form a slider step
        // works in. Rounding on the way must not shift a channel, or moving a slider would change
        // parts of the colour the user left alone.
        EXPECT_EQ(cssOf(colorOf(hslOf(*parseCssColor(QLatin1String(text))))), QLatin1String(text));
    }
}

// Back to the language the test main starts every test in.
class FormatBytesTest : public ::testing::Test {
protected:
    // The locale is global and outlives a test, and the test below ends in French. Resetting it
    // here also covers a test that stops early.
    void TearDown() override { setAmbientLocale(AppLocale(QStringLiteral("en"))); }
};

TEST_F(FormatBytesTest, StepsAndUnitsOfTheAmbientCatalogue)
{
    setAmbientLocale(AppLocale(QStringLiteral("en")));
    // Below 10 KB one decimal is shown, from there none. The unrounded value decides: 10239 bytes
    // are 9.999 KB and print as "10.0 KB", while 10240 print as "10 KB". In the same way 1048575
    // bytes are still below 1 MB and print as "1024 KB". MB is the largest unit and keeps its
    // decimal even for 5120.0. The cast to qint64 comes before the shift because 5 << 30 does not
    // fit in an int.
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{0, "0 B"},          {1023, "1023 B"},     {1024, "1.0 KB"},  {1536, "1.5 KB"},
                 {10239, "10.0 KB"},  {10240, "10 KB"},     {20480, "20 KB"},  {1048575, "1024 KB"},
                 {1048576, "1.0 MB"}, {qint64(5) << 30, "5120.0 MB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytes(c.n), QLatin1String(c.text)) << c.n;
    }
    setAmbientLocale(AppLocale(QStringLiteral("fr")));
    // Both the unit and the decimal sign come from the language: 1536 / 1024 = 1.5 is written with
    // a comma.
    EXPECT_EQ(formatBytes(1536), QStringLiteral("1,5 Ko"));
    EXPECT_EQ(formatBytes(12), QStringLiteral("12 o"));
}

class BrowserDialogsTest : public test::KitTest {
protected:
    template <typename W = QWidget>
    W* shown(const QString& name)
    {
        return test::shownIn<W>(window.get(), name);
    }
    QLineEdit* line(const QString& field) { return qobject_cast<QLineEdit*>(shown<QmTextField>(field)->editor()); }
};

TEST_F(BrowserDialogsTest, NameValueDialogKeysNameRuleAndResult)
{
    NameValueRequest fresh;
    // The dialog builds its object names from this prefix: "-name", "-value", "-save" and
    // "-cancel" are added to it.
    fresh.keyPrefix = QStringLiteral("devtools-attr");
    auto asked = showNameValueDialog(window.get(), fresh);
    auto* name = shown<QmTextField>(QStringLiteral("devtools-attr-name"));
    auto* value = shown<QmTextField>(QStringLiteral("devtools-attr-value"));
    ASSERT_TRUE(name && value);
    // Focus arrives only once events have run, hence the wait. With no name given, the name field
    // is the one that gets it.
    ASSERT_TRUE(waitUntil([&] { return name->isFieldFocused(); }));
    EXPECT_FALSE(qobject_cast<QLineEdit*>(name->editor())->isReadOnly());
    QTest::keyClicks(name->editor(), QStringLiteral("   "));
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-attr-save")));
    // Lets a close that was started by the press take effect first; otherwise the route count
    // could still be 1 although the dialog was about to go.
    QCoreApplication::processEvents();
    EXPECT_EQ(routes().size(), 1) << "a blank name is not saved";
    test::retype(name, QStringLiteral("  data-x "));
    auto* valueEditor = qobject_cast<QPlainTextEdit*>(value->editor());
    ASSERT_NE(valueEditor, nullptr) << "the value may take several lines";
    valueEditor->setFocus();
    QTest::keyClicks(valueEditor, QStringLiteral(" a b "));
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-attr-save")));
    // The name loses its outer blanks, as they cannot belong to it, while the value comes back
    // exactly as typed.
    EXPECT_EQ(waitForTask(std::move(asked)), (NameValue{QStringLiteral("data-x"), QStringLiteral(" a b ")}));

    // Defaults: the key prefix and the labels.
    auto plain = showNameValueDialog(window.get());
    ASSERT_NE(shown(QStringLiteral("devtools-entry-name")), nullptr);
    ASSERT_NE(shown(QStringLiteral("devtools-entry-save")), nullptr);
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-entry-cancel")));
    EXPECT_FALSE(waitForTask(std::move(plain)));
}

TEST_F(BrowserDialogsTest, NameValueDialogWithANameEditsOnlyTheValue)
{
    NameValueRequest edit;
    edit.keyPrefix = QStringLiteral("devtools-decl");
    edit.name = QStringLiteral("color");
    edit.value = QStringLiteral("red");
    auto asked = showNameValueDialog(window.get(), edit);
    auto* name = shown<QmTextField>(QStringLiteral("devtools-decl-name"));
    auto* value = shown<QmTextField>(QStringLiteral("devtools-decl-value"));
    ASSERT_TRUE(name && value);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(name->editor())->isReadOnly());
    EXPECT_EQ(name->text(), QStringLiteral("color"));
    // With the name fixed, focus goes straight to the value, the only field that can be changed.
    ASSERT_TRUE(waitUntil([&] { return value->isFieldFocused(); }));
    auto* editor = qobject_cast<QPlainTextEdit*>(value->editor());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("blue"));
    QTest::keyClick(editor, Qt::Key_Return); // Enter saves
    EXPECT_EQ(waitForTask(std::move(asked)), (NameValue{QStringLiteral("color"), QStringLiteral("blue")}));
}

TEST_F(BrowserDialogsTest, TextDialogGivesTheTextAsTypedOrNothing)
{
    auto emptied = showTextDialog(window.get(), QStringLiteral("devtools-html"), QStringLiteral("<p>x</p>"),
                                  QStringLiteral("Edit HTML"));
    auto* field = shown<QmTextField>(QStringLiteral("devtools-html-field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("<p>x</p>"));
    ASSERT_TRUE(waitUntil([&] { return field->isFieldFocused(); }));
    qobject_cast<QPlainTextEdit*>(field->editor())->clear();
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-html-save")));
    // An emptied field is an answer: the result holds an empty string, which differs from the
    // missing result that cancelling gives below.
    EXPECT_EQ(waitForTask(std::move(emptied)), QString());

    auto spaced = showTextDialog(window.get(), QStringLiteral("devtools-nodetext"), QStringLiteral("  a \n b  "),
                                 QStringLiteral("Edit text"), false);
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-nodetext-save")));
    // Leading blanks, trailing blanks and the line break all survive, since they can matter in a
    // page's text.
    EXPECT_EQ(waitForTask(std::move(spaced)), QStringLiteral("  a \n b  "));

    auto cancelled = showTextDialog(window.get(), QStringLiteral("devtools-html"), QStringLiteral("x"), QStringLiteral("t"));
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-html-cancel")));
    EXPECT_FALSE(waitForTask(std::move(cancelled)));

    auto outside = showTextDialog(window.get(), QStringLiteral("devtools-html"), QStringLiteral("x"), QStringLiteral("t"));
    ASSERT_NE(shown(QStringLiteral("devtools-html-field")), nullptr);
    // The tap goes to a fixed point in the window and not to a widget, so the dialog must have
    // finished opening before it is sent.
    ASSERT_TRUE(test::waitForAnimations(*window));
    clickAt(QPoint(3, 3)); // a tap outside the card
    EXPECT_FALSE(waitForTask(std::move(outside)));
}

TEST_F(BrowserDialogsTest, ColorDialogReportsEveryChange)
{
    // The callback writes into this list by reference, so it has to live as long as the dialog
    // does.
    QStringList reported;
    auto asked = showColorDialog(window.get(), QStringLiteral(" var(--x) "), [&](const QString& t) { reported << t; });
    auto* field = shown<QmTextField>(QStringLiteral("devtools-color-field"));
    ASSERT_NE(field, nullptr);
    // The text is trimmed on the way in and shown even though it is no colour the dialog can read.
    EXPECT_EQ(field->text(), QStringLiteral("var(--x)"));
    auto* lightness = shown(QStringLiteral("devtools-color-l"));
    ASSERT_NE(lightness, nullptr);
    // Unreadable text starts at opaque grey, and typing more unreadable text reports nothing.
    QTest::keyClicks(field->editor(), QStringLiteral("z"));
    EXPECT_TRUE(reported.isEmpty());

    test::retype(field, QStringLiteral("#ff0000"));
    // Half-typed text such as "#ff0" can be a readable colour too, so the number of reports is
    // left open and only the last one is checked.
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), QStringLiteral("#ff0000"));
    EXPECT_EQ(field->text(), QStringLiteral("#ff0000")) << "typing does not rewrite the field";

    // A slider step rewrites the field with the colour's text and reports that.
    lightness->setFocus();
    QTest::keyClick(lightness, Qt::Key_Down);
    // Pure red has lightness 0.5 and one Down key takes off 0.01. The values are alpha 1, hue 0,
    // saturation 1 and lightness 0.49, which gives a red of about 0.98 * 255 = 250.
    const QString darker = cssOf(colorOf(HslColor{1, 0, 1, 0.49}));
    EXPECT_EQ(field->text(), darker);
    EXPECT_EQ(reported.last(), darker);

    // The alpha slider to 0.4, then a swatch: its colour with that alpha.
    auto* alpha = shown(QStringLiteral("devtools-color-a"));
    alpha->setFocus();
    // End puts the slider at 1 whatever it showed before, and sixty steps of 0.01 to the left then
    // make exactly 0.4.
    QTest::keyClick(alpha, Qt::Key_End);
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(alpha, Qt::Key_Left);
    }
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-color-swatch-1e88e5")));
    // 1e, 88 and e5 are 30, 136 and 229. The swatch replaces the colour but keeps the alpha set
    // before, so the text takes the rgba() form.
    EXPECT_EQ(field->text(), QStringLiteral("rgba(30, 136, 229, 0.4)"));
    EXPECT_EQ(reported.last(), field->text());

    const qsizetype before = reported.size();
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-color-save")));
    EXPECT_EQ(waitForTask(std::move(asked)), QStringLiteral("rgba(30, 136, 229, 0.4)"));
    EXPECT_EQ(reported.size(), before) << "closing reports nothing";
}

TEST_F(BrowserDialogsTest, ColorDialogSavesTextThatIsNoColourAndCancelGivesNothing)
{
    auto kept = showColorDialog(window.get(), QStringLiteral("var(--x)"), [](const QString&) {});
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-color-save")));
    // Saving returns the field's text and does not ask for a readable colour, so a value like
    // var(--x) passes through unchanged instead of turning into the grey that the sliders start
    // from.
    EXPECT_EQ(waitForTask(std::move(kept)), QStringLiteral("var(--x)"));

    auto cancelled = showColorDialog(window.get(), QStringLiteral("red"), [](const QString&) {});
    ASSERT_TRUE(test::press(window.get(), QStringLiteral("devtools-color-cancel")));
    EXPECT_FALSE(waitForTask(std::move(cancelled)));
}

} // namespace
} // namespace qm
