/*
 * Checks the strip that shows a link's state, at two levels. The first test calls signalStrokes
 * with hand-made paint data and compares the returned segments, so no widget or timer is involved.
 * The others build a SignalLine on a driven session, push link states through the fixture's set()
 * and read back its animation state and currentPaint(). The states have to be pushed in order,
 * since whether the line settles or turns solid depends on the state before.
 */
#include "ui/kit/kit_fixture.h"
#include "ui/app/test_session.h"
#include "ui/kit/signal_line.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Gives the four roles four different colours, so a stroke drawn in the wrong role fails the
// colour check. The defaults describe a line at rest: t = 0, not settling, motion allowed.
SignalPaint paint(LinkState state, double t = 0, bool settling = false, bool reduced = false)
{
    SignalPaint p;
    p.state = state;
    p.t = t;
    p.settling = settling;
    p.reducedMotion = reduced;
    p.success = Qt::green;
    p.warning = Qt::yellow;
    p.danger = Qt::red;
    p.muted = Qt::gray;
    return p;
}

using Spans = std::vector<std::pair<double, double>>;

// Keeps just the x range of each stroke; the y values are checked apart, on whole lines, for the
// failed slash and the mark.
Spans spans(const std::vector<SignalStroke>& strokes)
{
    Spans out;
    for (const auto& s : strokes) {
        out.emplace_back(s.line.x1(), s.line.x2());
    }
    return out;
}

TEST(SignalStrokes, EveryStateDrawsItsShape)
{
    struct Case {
        const char* name;
        SignalPaint paint;
        double width;
        Spans expected;
        QColor color;
    };
    // At width 200 the settling gap starts at 32 %, 64 wide, from 68 to 132, while the offline gap
    // is held at 40, from 80 to 120. Reconnecting draws dashes of 6 with gaps of 4; at t = 0.5 the
    // pattern has moved by half its period of 10, so one dash covers -5 to 1 and shows as 0 to 1.
    const Case cases[] = {
        {"connecting, reduced", paint(LinkState::connecting, 0.8, false, true), 200, {{0, 100}}, Qt::gray},
        {"connecting at the start", paint(LinkState::connecting, 0), 200, {}, Qt::gray},
        {"connecting half way", paint(LinkState::connecting, 0.5), 200, {{0, 100}}, Qt::gray},
        {"connected", paint(LinkState::connected), 200, {{0, 200}}, Qt::green},
        {"settling from the start", paint(LinkState::connected, 0, true), 200, {{0, 68}, {132, 200}}, Qt::green},
        {"settled", paint(LinkState::connected, 1, true), 200, {{0, 100}, {100, 200}}, Qt::green},
        {"reconnecting, reduced", paint(LinkState::reconnecting, 0.5, false, true), 25, {{0, 6}, {10, 16}, {20, 25}},
         Qt::yellow},
        {"reconnecting half a period on", paint(LinkState::reconnecting, 0.5), 25, {{0, 1}, {5, 11}, {15, 21}, {25 - 0.0, 25}},
         Qt::yellow},
        {"offline, wide: the gap stops at 40", paint(LinkState::offline), 200, {{0, 80}, {120, 200}}, Qt::yellow},
        {"offline, narrow: 32 %", paint(LinkState::offline), 100, {{0, 34}, {66, 100}}, Qt::yellow},
        {"failed", paint(LinkState::failed), 200, {{0, 200}, {97, 103}}, Qt::red},
        {"closed", paint(LinkState::closed), 200, {}, Qt::red},
    };
    for (const auto& c : cases) {
        auto strokes = signalStrokes(c.paint, c.width, 2);
        // Empty segments are never drawn.
        std::erase_if(strokes, [](const SignalStroke& s) { return s.line.x1() >= s.line.x2(); });
        // The expected list is filtered the same way, which lets the table keep the dash that
        // would begin right at the edge, 25 to 25.
        Spans expected = c.expected;
        std::erase_if(expected, [](const auto& span) { return span.first >= span.second; });
        const Spans got = spans(strokes);
        // Must be fatal: the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, expected[i].first, 1e-9) << c.name;
            EXPECT_NEAR(got[i].second, expected[i].second, 1e-9) << c.name;
            EXPECT_EQ(strokes[i].color, c.color) << c.name;
        }
    }
    // The failed slash rises from lower left to upper right across the middle.
    const auto failed = signalStrokes(paint(LinkState::failed), 200, 2);
    EXPECT_EQ(failed[1].line, QLineF(97, 4, 103, -2));
    const auto mark = signalMarkStrokes(Qt::blue, 100, 2);
    ASSERT_EQ(mark.size(), 2u);
    EXPECT_EQ(mark[0].line, QLineF(0, 1, 58, 1));
    EXPECT_EQ(mark[1].line, QLineF(66, 1, 100, 1));
}

class SignalLineTest : public test::KitTest {
protected:
    void SetUp() override { makeWindow(test::kitTheme("graphite", false)); }
    std::shared_ptr<test::DrivenSession> session = std::make_shared<test::DrivenSession>();
    void set(LinkState state)
    {
        LinkStatus s;
        s.state = state;
        session->link().set(s);
    }
};

TEST_F(SignalLineTest, CyclesWhileDownAndSettlesAfterAReconnect)
{
    auto* line = new SignalLine(session->link(), session, window.get());
    EXPECT_EQ(line->height(), 2);
    EXPECT_TRUE(line->isAnimating());
    EXPECT_EQ(line->cycleMs(), SignalLine::connectingCycleMs);

    set(LinkState::reconnecting);
    EXPECT_TRUE(line->isAnimating());
    EXPECT_EQ(line->cycleMs(), SignalLine::reconnectingCycleMs);
    // Back to connecting while running: the same run goes on with the longer cycle.
    QTest::qWait(50);
    // Read before the state changes, so the later check can tell a run that went on from one that
    // restarted near zero.
    const int elapsed = line->controller().currentTime();
    set(LinkState::connecting);
    EXPECT_EQ(line->cycleMs(), SignalLine::connectingCycleMs);
    EXPECT_GE(line->controller().currentTime(), elapsed);

    set(LinkState::connected);
    EXPECT_TRUE(line->isSettling());
    EXPECT_EQ(line->cycleMs(), SignalLine::settleMs);
    EXPECT_TRUE(line->currentPaint().settling);
    ASSERT_TRUE(test::waitUntil([&] { return !line->isSettling(); }, 2000));
    EXPECT_FALSE(line->isAnimating());
    EXPECT_EQ(line->currentPaint().t, 0);

    // Failed or closed to connected: solid at once.
    for (LinkState from : {LinkState::failed, LinkState::closed}) {
        set(from);
        EXPECT_FALSE(line->isAnimating());
        set(LinkState::connected);
        EXPECT_FALSE(line->isSettling());
    }
}

TEST_F(SignalLineTest, FirstSeenConnectedIsSolidAtOnce)
{
    set(LinkState::connected);
    auto* line = new SignalLine(session->link(), session, window.get());
    EXPECT_FALSE(line->isSettling());
    EXPECT_FALSE(line->isAnimating());
    // Following another link, even mid-settle, takes that link's state and cycles for good.
    set(LinkState::offline);
    set(LinkState::connected);
    // Without a settle in progress here, the switch below would not test what happens to a
    // half-finished run.
    ASSERT_TRUE(line->isSettling());
    auto other = std::make_shared<test::DrivenSession>();
    LinkStatus reconnecting;
    reconnecting.state = LinkState::reconnecting;
    other->link().set(reconnecting);
    line->setLink(other->link(), other);
    EXPECT_FALSE(line->isSettling());
    EXPECT_EQ(line->cycleMs(), SignalLine::reconnectingCycleMs);
    // -1 is Qt's endless loop; a count left over from the finite settle run would stop the cycle.
    EXPECT_EQ(line->controller().loopCount(), -1);
    set(LinkState::offline);  // the old link no longer counts
    EXPECT_EQ(line->currentPaint().state, LinkState::reconnecting);
}

TEST_F(SignalLineTest, ReducedMotionGivesAStaticLine)
{
    // Replaces the SetUp window before the line exists, so the line has reduced motion from its
    // first state on.
    makeWindow(test::kitTheme("graphite", true));
    auto* line = new SignalLine(session->link(), session, window.get());
    EXPECT_FALSE(line->isAnimating());
    EXPECT_TRUE(line->currentPaint().reducedMotion);
    set(LinkState::reconnecting);
    EXPECT_FALSE(line->isAnimating());
    set(LinkState::connected);
    EXPECT_FALSE(line->isSettling());
}

} // namespace
} // namespace qm
