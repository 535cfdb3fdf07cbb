/*
 * Covers three ways of switching views: a tab strip, a segmented control and a container that
 * swaps its child. The strip and the segmented control report a choice to a callback, and the
 * owner passes the new index back to the strip with setIndex, as most tests here do. Key tests
 * send events to whatever holds the focus, so the focus has to follow the chosen tab. The
 * container is tested once with instant swaps and once with a running animation.
 */
#include "ui/kit/qm_tabs.h"

#include "ui/kit/kit_fixture.h"
#include "l10n/app_locales.h"
#include "ui/kit/qm.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace qm {
namespace {

class TabsTest : public test::KitTest {};

// Records the keys that reach it, to see what a control passes on.
class KeySink : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    // The base class is not called, so the event stays accepted and travels no further up.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

TEST_F(TabsTest, ArrowsMoveBetweenTabsAndPassTheKeyOnAtTheEnds)
{
    auto* sink = new KeySink(window.get());
    // The sink is the parent of the strip, because Qt offers a key that a widget ignores to its
    // parent next.
    sink->setGeometry(0, 0, 600, 100);
    auto* tabs = new QmTabs({{"Hosts", {}}, {"Keys", {}}, {"Snippets", {}}}, 0, sink);
    QList<int> changes;
    // Recording and setting the index in one callback mimics an owner that accepts every choice.
    tabs->setOnChanged([&](int i) {
        changes.append(i);
        tabs->setIndex(i);
    });
    sink->show();
    tabs->tab(0)->setFocus();
    QTest::keyClick(tabs->tab(0), Qt::Key_Left);
    EXPECT_EQ(sink->keys, QList<int>{Qt::Key_Left}) << "the first tab passes Left on";
    // The key goes to the focused widget, not to a fixed tab: after the first Right, focus sits on
    // tab 1, and the second Right starts from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(changes, QList<int>({1, 2}));
    EXPECT_EQ(QApplication::focusWidget(), tabs->tab(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(sink->keys, QList<int>({Qt::Key_Left, Qt::Key_Right})) << "the last tab passes Right on";
    // Passing the key on is not a choice, so the callback was not called again.
    EXPECT_EQ(changes.size(), 2);
    press(Qt::Key_Return);
    EXPECT_EQ(changes.last(), 2) << "Enter activates the focused tab";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(changes.last(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tabs->tab(1));
}

// The focus ring never stays on a tab other than the chosen one; focus outside the strip stays put.
TEST_F(TabsTest, FocusInTheStripFollowsTheChosenTab)
{
    auto* field = new QLineEdit(window.get());
    auto* tabs = new QmTabs({{"Sessions", {}}, {"Hosts", {}}, {"Keys", {}}}, 0, window.get());
    tabs->move(0, 40);
    tabs->setOnChanged([tabs](int i) { tabs->setIndex(i); });
    field->show();
    tabs->show();
    tabs->tab(0)->setFocus();
    QTest::mouseClick(tabs->tab(2), Qt::LeftButton);
    EXPECT_TRUE(tabs->tab(2)->isSelected());
    EXPECT_EQ(QApplication::focusWidget(), tabs->tab(2)) << "a click";
    // Focus is inside the strip at this moment, so an index set from code takes it along.
    tabs->setIndex(1);
    EXPECT_EQ(QApplication::focusWidget(), tabs->tab(1)) << "a choice made elsewhere";
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Now the line edit has the focus, and the same call must not pull it away.
    tabs->setIndex(0);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(TabsTest, SelectedTabIsAnnouncedAndDrawnInInk)
{
    // Only the second tab has an icon, and it is the chosen one.
    auto* tabs = new QmTabs({{"Hosts", {}}, {"Keys", QmIcons::copy()}}, 1, window.get());
    tabs->show();
    const QmColors c = tokens().colors;
    EXPECT_TRUE(tabs->tab(1)->isSelected());
    EXPECT_FALSE(tabs->tab(0)->isSelected());
    EXPECT_EQ(tabs->textColor(1, false), c.ink);
    EXPECT_EQ(tabs->textColor(0, false), c.inkMuted);
    // The same unselected tab turns from muted to full ink when the second argument is true.
    EXPECT_EQ(tabs->textColor(0, true), c.ink);
    EXPECT_EQ(tabs->textStyle(1).weight(), 600);
    EXPECT_EQ(tabs->textStyle(0).weight(), 500);
    EXPECT_EQ(tabs->tab(0)->height(), 44);
    EXPECT_EQ(tabs->tab(1)->toolTip(), QStringLiteral("Keys")) << "an icon tab names itself in a tooltip";
    EXPECT_EQ(tabs->tab(1)->semanticLabel(), QStringLiteral("Keys"));
    tabs->setCompact(true);
    EXPECT_EQ(tabs->textStyle(0).size(), 12);
}

TEST_F(TabsTest, SegmentedChoosesEnabledValuesOnly)
{
    QList<int> chosen;
    // Values and positions differ here: segment(1) stands for value 2 and segment(2) for value 3,
    // which is disabled.
    QmSegmented<int> seg({1, 2, 3}, 1, {"One", "Two", "Three"}, [&](const int& v) { chosen.append(v); },
                         window.get());
    seg.setEnabledValues(QList<bool>{true, true, false});
    seg.setTooltips({"first", "second", "third"});
    seg.resize(300, seg.sizeHint().height());
    seg.show();
    EXPECT_EQ(seg.height(), 28);
    const QmColors c = tokens().colors;
    QTest::mouseClick(seg.segment(1), Qt::LeftButton);
    QTest::mouseClick(seg.segment(2), Qt::LeftButton);
    EXPECT_EQ(chosen, QList<int>{2}) << "a disabled value cannot be chosen";
    EXPECT_EQ(seg.segment(2)->focusPolicy(), Qt::NoFocus);
    // Shares are whole pixels, so a difference of one is allowed.
    EXPECT_LE(std::abs(seg.segment(0)->width() - seg.segment(1)->width()), 1) << "equal shares";
    // The callback merely records the 2. Nobody sets it as the new value, so the control keeps
    // showing value 1.
    EXPECT_TRUE(seg.segment(0)->isSelected());
    EXPECT_EQ(seg.fill(0, false), c.accent);
    EXPECT_EQ(seg.fill(1, true), c.hover());
    EXPECT_EQ(seg.fill(2, true), QColor(Qt::transparent));
    EXPECT_EQ(seg.labelColor(0), c.onAccent);
    EXPECT_EQ(seg.labelColor(1), c.ink);
    EXPECT_EQ(seg.labelColor(2), c.inkDisabled());
    EXPECT_EQ(seg.segment(2)->toolTip(), QStringLiteral("third"));
}

// A label wider than its share wraps instead of being cut, in every shipped language; labels that
// fit keep the one-line height.
TEST_F(TabsTest, SegmentedLabelsWrapRatherThanCut)
{
    // Measures the label wrapped to the segment's width less 16, with practically unlimited
    // height. A word too long to wrap shows up as too much width, too many lines as too much
    // height. A segment 120 wide leaves 104 for its text.
    const auto fits = [](const QmSegmentedBase& seg, const QString& label, int segmentWidth) {
        const QFontMetricsF metrics(qm(&seg).type.smallStrong().font);
        const qreal share = segmentWidth - 16;
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, share, 1e6), Qt::TextWordWrap, label);
        return needed.width() <= share + 0.5 && needed.height() <= seg.height() - 4;
    };
    for (const QString& code : AppLocalizationsDelegate::supportedLanguageCodes()) {
        // Names the language in a failure message, since the same checks run for each one.
        SCOPED_TRACE(code.toStdString());
        const auto l = lookupAppLocalizations(localeForLanguageCode(code));
        QmSegmented<bool> seg({true, false}, true, {l->settingsCloseKeep(), l->settingsCloseKill()}, [](const bool&) {},
                              window.get());
        const int width = 240; // the settings row's control
        seg.resize(width, seg.heightForWidth(width));
        seg.show();
        for (int i = 0; i < seg.count(); ++i) {
            const QString label = i == 0 ? l->settingsCloseKeep() : l->settingsCloseKill();
            EXPECT_TRUE(fits(seg, label, seg.segment(i)->width())) << label.toStdString();
        }
        // The size hint must be wide enough for the longest label, or the height at that width
        // would grow past one line.
        EXPECT_EQ(seg.heightForWidth(seg.sizeHint().width()), 28) << "at its own width every label has one line";
    }
    QmSegmented<int> small({1, 2}, 1, {"One", "Two"}, [](const int&) {}, window.get());
    EXPECT_EQ(small.heightForWidth(200), 28);
}

TEST_F(TabsTest, SegmentedWithoutOnChangedIsReadOnly)
{
    QmSegmented<QString> seg({"a", "b"}, "b", {"A", "B"}, {}, window.get());
    seg.resize(200, 28);
    seg.show();
    const QmColors c = tokens().colors;
    // The chosen segment stays recognisable while read-only, by the accent at 40 percent.
    EXPECT_EQ(seg.fill(1, false), withAlpha(c.accent, 0.40));
    EXPECT_EQ(seg.labelColor(1), c.onAccent);
    EXPECT_EQ(seg.labelColor(0), c.inkDisabled());
    for (int i = 0; i < seg.count(); ++i) {
        EXPECT_EQ(seg.segment(i)->focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(seg.segment(i)->hasOnTap());
    }
}

TEST_F(TabsTest, ViewSwitcherSwapsAtOnceUnderReducedMotion)
{
    auto* switcher = new QmViewSwitcher(window.get());
    switcher->setGeometry(0, 0, 300, 200);
    switcher->show();
    // The guarded pointer turns null when the view is deleted, which is how the last line sees it
    // go.
    QPointer<QWidget> first = new QWidget();
    switcher->setChild(first);
    EXPECT_EQ(switcher->switchDurationMs(), 0);
    auto* second = new QWidget();
    switcher->setChild(second);
    EXPECT_TRUE(switcher->leaving().isEmpty());
    EXPECT_EQ(second->graphicsEffect(), nullptr) << "no fade";
    EXPECT_EQ(second->geometry(), switcher->rect()) << "no slide";
    // deleteLater only posts an event; sending it here deletes the old view without a return to
    // the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(TabsTest, ViewSwitcherFadesForOneHundredSixtyMillisecondsAndOnlyTheIncomingViewTakesClicks)
{
    // Replaces the fixture's window by one whose theme lets animations run, so this has to come
    // before the switcher is built.
    makeWindow(test::kitTheme("graphite", false));
    auto* switcher = new QmViewSwitcher(window.get());
    switcher->setSlide(true);
    switcher->setGeometry(0, 0, 300, 200);
    switcher->show();
    int oldClicks = 0;
    int newClicks = 0;
    auto* oldView = new QmInteractive();
    oldView->setOnTap([&] { ++oldClicks; });
    switcher->setChild(oldView);
    // Lets the first view settle, so that the state read below belongs to the second swap alone.
    QTest::qWait(QmViewSwitcher::durationMs + 80);
    auto* newView = new QmInteractive();
    newView->setOnTap([&] { ++newClicks; });
    switcher->setChild(newView);
    EXPECT_EQ(switcher->switchDurationMs(), 160);
    EXPECT_EQ(switcher->leaving(), QList<QWidget*>{oldView});
    EXPECT_GT(newView->y(), 0) << "slides up from below its place";
    // Clicks a place in the window that both views cover during the change, rather than sending
    // the event to one of them.
    clickAt(QPoint(150, 100));
    EXPECT_EQ(newClicks, 1);
    EXPECT_EQ(oldClicks, 0);
    ASSERT_TRUE(test::waitUntil([&] { return switcher->leaving().isEmpty(); }, 2000));
    EXPECT_EQ(newView->geometry(), switcher->rect());
    // Once the old view has left, the new one fills the container and has no effect on it that
    // would still cost painting.
    EXPECT_EQ(newView->graphicsEffect(), nullptr);
}

} // namespace
} // namespace qm
