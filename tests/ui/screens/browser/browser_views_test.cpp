// The browser's small views and sizes, on a page model whose controller records what it is asked.

#include "../../kit/kit_fixture.h"

#include "ui/kit/qm_button.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_text_field.h"
#include "ui/screens/browser/browser_bars.h"
#include "ui/screens/browser/browser_geometry.h"
#include "ui/screens/browser/browser_screen.h"
#include "ui/screens/browser/browser_toolbar.h"

#include <QProgressBar>
#include <QScrollArea>

namespace qm {
namespace {

// Writes the two search calls into one list, in the order they arrive, so a test can compare the
// whole sequence at once. The other commands are accepted and leave no trace.
class FindRecorder final : public PageController {
public:
    QStringList calls;
    void loadUrl(const QString&) override {}
    void goBack() override {}
    void goForward() override {}
    void reload() override {}
    void stopLoading() override {}
    // The co_return makes this a coroutine that finishes with an empty optional, so a caller
    // awaiting it goes on without a result.
    QCoro::Task<std::optional<QString>> evaluate(QString) override { co_return std::nullopt; }
    void setDark(bool) override {}
    void setUserAgent(std::optional<QString>) override {}
    void zoomBy(double) override {}
    void clearCookies(QString) override {}
    void clearCache() override {}
    QCoro::Task<std::optional<QString>> getHtml() override { co_return std::nullopt; }
    void find(QString text) override { calls << QStringLiteral("find ") + text; }
    void clearMatches() override { calls << QStringLiteral("clear"); }
};

TEST(BrowserGeometry, DockedPaneSizesAndDrags)
{
    // The split is the page's share and the pane gets slightly less than the rest: 0.6 of 1000
    // leaves 400 and the pane is 393; 0.55 of 1200 leaves 540 and the pane is 533.
    EXPECT_EQ(bottomPaneHeight(1000, 0.6), 393);
    EXPECT_EQ(sidePaneWidth(1200, 0.55), 533);
    // Bounds that cross in a small area: the lower bound wins.
    EXPECT_EQ(bottomPaneHeight(150, 0.6), 120);
    // By its share the pane would get at most 180 of 400 pixels, but the lower bound of 320 holds,
    // just as 120 holds for the height above.
    EXPECT_EQ(sidePaneWidth(400, 0.55), 320);
    // The arguments are value, low and high. Here low is above high, a case std::clamp leaves
    // undefined; this function returns the low bound.
    EXPECT_DOUBLE_EQ(clampLowWins(5, 10, 2), 10);
    // The drag is divided by the area, so 10000 over 1000 would add 10 to the split. The result
    // stays between 0.15 and 0.85 here, and between 0.2 and 0.8 for the side pane.
    EXPECT_DOUBLE_EQ(draggedBottomSplit(0.6, 10000, 1000), 0.85);
    EXPECT_DOUBLE_EQ(draggedBottomSplit(0.6, -10000, 1000), 0.15);
    EXPECT_DOUBLE_EQ(draggedSideSplit(0.55, 10000, 1200, false), 0.8);
    // The last argument turns the direction round: the same drag that reached the upper bound
    // above now reaches the lower one.
    EXPECT_DOUBLE_EQ(draggedSideSplit(0.55, 10000, 1200, true), 0.2);
    // A drag within the bounds adds its share of the width: 120 / 1200 is 0.1, and 0.55 + 0.1
    // gives 0.65.
    EXPECT_DOUBLE_EQ(draggedSideSplit(0.55, 120, 1200, false), 0.65);
    EXPECT_TRUE(isBrowserNarrow(719));
    EXPECT_FALSE(isBrowserNarrow(720));
}

TEST(BrowserGeometry, DeviceSizes)
{
    // Width and height are texts, as a user types them, and count only for the custom preset. Text
    // that is no number falls back to 1024 or 768, while "1.2e3" and blanks around a number are
    // accepted. Rotation swaps the sides after the fallback: "abc" by "600" becomes 1024 by 600,
    // then 600 by 1024.
    const struct {
        DevicePreset preset;
        bool rotated;
        const char* w;
        const char* h;
        QSizeF expected;
    } cases[] = {
        {DevicePreset::phone, false, "", "", {390, 844}},
        {DevicePreset::tablet, false, "", "", {820, 1180}},
        {DevicePreset::tablet, true, "", "", {1180, 820}},
        {DevicePreset::laptop, false, "", "", {1366, 768}},
        {DevicePreset::custom, false, "abc", "600", {1024, 600}},
        {DevicePreset::custom, true, "abc", "600", {600, 1024}},
        {DevicePreset::custom, false, "oops", "", {1024, 768}},
        {DevicePreset::custom, true, "oops", "", {768, 1024}},
        {DevicePreset::custom, false, "1.2e3", " 500 ", {1200, 500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(effectiveDeviceSize(c.preset, c.rotated, QString::fromLatin1(c.w), QString::fromLatin1(c.h)), c.expected)
            << c.w << "x" << c.h;
    }
    EXPECT_EQ(deviceSizeText({844, 390}), QStringLiteral("844 \u00D7 390"));
    // Each side is rounded to the nearest whole number: 390.4 becomes 390 and 843.6 becomes 844.
    EXPECT_EQ(deviceSizeText({390.4, 843.6}), QStringLiteral("390 \u00D7 844"));
    // Both directions need room to spare: 420 by 900 leaves 30 and 56 pixels. Leaving only 10 in
    // width or 6 in height is enough to lose the centring.
    EXPECT_TRUE(deviceFrameCentred({390, 844}, {420, 900}));
    EXPECT_FALSE(deviceFrameCentred({390, 844}, {400, 900}));
    EXPECT_FALSE(deviceFrameCentred({390, 844}, {420, 850}));
}

// Page and recorder are new for each test. The page starts with an empty address and without a
// controller, so a test that wants the calls recorded has to attach the recorder itself.
class BrowserViewsTest : public test::KitTest {
protected:
    std::shared_ptr<WebPage> page = std::make_shared<WebPage>(QStringLiteral("web-7"), QString());
    std::shared_ptr<FindRecorder> recorder = std::make_shared<FindRecorder>();
};

TEST_F(BrowserViewsTest, FindBarFindsOnEveryChangeAndClearsOnEmptyAndOnClose)
{
    page->attach(recorder);
    auto* bar = new FindBar(page, window.get());
    bar->show();
    QTest::keyClicks(bar->field()->editor(), QStringLiteral("a"));
    QTest::keyClick(bar->field()->editor(), Qt::Key_Backspace);
    // Backspace empties the field, and an empty text is sent as a clear rather than as a search
    // for nothing.
    EXPECT_EQ(recorder->calls, (QStringList{"find a", "clear"}));
    QTest::keyClicks(bar->field()->editor(), QStringLiteral("b"));
    QTest::keyClick(bar->field()->editor(), Qt::Key_Return);
    // Deleting the bar is how it closes here, and that must end the search in the page: it adds
    // the final "clear". The two "find b" before it come from typing and from Return, which
    // searches again for the same text.
    delete bar;
    EXPECT_EQ(recorder->calls, (QStringList{"find a", "clear", "find b", "find b", "clear"}));

    // Without a controller nothing is asked and nothing fails.
    page->detach(recorder.get());
    auto* idle = new FindBar(page, window.get());
    QTest::keyClicks(idle->field()->editor(), QStringLiteral("x"));
    delete idle;
    // The recorder is still alive in the fixture, so a call that reached it after the detach would
    // raise the count above five.
    EXPECT_EQ(recorder->calls.size(), 5);
}

TEST_F(BrowserViewsTest, TabChipReadsNewTabThenTheHostThenTheTitle)
{
    auto* chip = new TabChip(page, true, window.get());
    EXPECT_EQ(chip->titleText(), kitL10n(chip).browserNewTab());
    // The chip follows the page's values without being rebuilt. Until a title arrives it shows the
    // host alone, without scheme or path.
    page->url.set(QStringLiteral("https://docs.example.org/guide"));
    EXPECT_EQ(chip->titleText(), QStringLiteral("docs.example.org"));
    // A title comes from the web page, so its markup must appear as plain characters, both in the
    // chip and in the label read to assistive tools.
    page->title.set(QStringLiteral("<b>Guide</b>"));
    EXPECT_EQ(chip->titleText(), QStringLiteral("<b>Guide</b>"));
    EXPECT_EQ(chip->surface()->semanticLabel(), QStringLiteral("<b>Guide</b>"));
    EXPECT_TRUE(chip->surface()->isSelected());
    EXPECT_EQ(chip->objectName(), QStringLiteral("tab-web-7"));
}

TEST_F(BrowserViewsTest, UnsupportedViewOffersTheSystemBrowserOnlyForAnAddress)
{
    auto* view = new UnsupportedView(page, window.get());
    auto* state = qobject_cast<QmEmptyState*>(view->emptyState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->primaryButton(), nullptr);
    page->url.set(QStringLiteral("https://example.org/"));
    // The state is fetched again instead of reusing the old pointer, because the view may put
    // another widget in its place when the address changes.
    state = qobject_cast<QmEmptyState*>(view->emptyState());
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->primaryButton(), nullptr);
}

TEST_F(BrowserViewsTest, ProgressLineIsEmptyIdleRunningAtZeroAndAFractionAbove)
{
    auto* line = new ProgressLine(page, window.get());
    // isVisible() is true only when the widget and its parents are shown, so without this the
    // checks on the bar would say nothing.
    line->show();
    EXPECT_FALSE(line->value());
    EXPECT_FALSE(line->bar()->isVisible());
    page->loading.set(true);
    EXPECT_TRUE(line->bar()->isVisible());
    // A QProgressBar whose minimum and maximum are both 0 draws a moving busy bar instead of a
    // share.
    EXPECT_EQ(line->bar()->maximum(), 0) << "indeterminate at 0 %";
    page->progress.set(35);
    ASSERT_TRUE(line->value());
    // The page counts in percent and the line in fractions, so 35 becomes 0.35.
    EXPECT_DOUBLE_EQ(*line->value(), 0.35);
    page->loading.set(false);
    EXPECT_FALSE(line->bar()->isVisible());
    // The line keeps its two pixels while the bar is hidden, so what lies below does not jump when
    // loading starts or ends.
    EXPECT_EQ(line->height(), 2);
}

TEST_F(BrowserViewsTest, DeviceFrameCentresWhatFitsAndScrollsTheRest)
{
    const struct {
        QSize area;
        bool centred;
    } cases[] = {{{420, 900}, true}, {{400, 900}, false}, {{420, 850}, false}};
    for (const auto& c : cases) {
        auto* frame = new DeviceFrame(window.get());
        frame->setGeometry(QRect(QPoint(0, 0), c.area));
        frame->show();
        frame->setDeviceSize({390, 844});
        EXPECT_EQ(frame->centred(), c.centred) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(frame->box()->size(), QSize(392, 846)) << "the device plus its 1-pixel border";
        EXPECT_EQ(frame->scrollArea()->isVisible(), !c.centred);
        // Each pass removes its frame, so the next one is measured alone in the window.
        delete frame;
    }
    // Sizes nobody bounded do not break the frame.
    auto* frame = new DeviceFrame(window.get());
    frame->resize(500, 500);
    // A negative and an infinite side both count as 0, which leaves only the border: 1 + 1 pixels
    // each way.
    frame->setDeviceSize({-5, std::numeric_limits<double>::infinity()});
    EXPECT_EQ(frame->box()->size(), QSize(2, 2));
    delete frame;
}

} // namespace
} // namespace qm
