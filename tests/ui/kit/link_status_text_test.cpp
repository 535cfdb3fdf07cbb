/*
 * Checks how a link's status is put into words, first through plain functions and then through the
 * label and countdown that keep those words up to date. The status() helper builds each LinkStatus
 * with a retry time measured from the fixed instant t0, so no expected text depends on the real
 * date. The plain tests pass t0 in as the current time where one is needed. The fixture tests
 * instead replace the countdown's clock with one that reads `now`, which a test moves by hand.
 * Only the clock reading is replaced: the countdown's timer still runs in real time, so a test has
 * to wait for a tick.
 */
#include "ui/kit/kit_fixture.h"
#include "support/english.h"
#include "ui/app/test_session.h"
#include "ui/kit/link_status_text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::en;

// Serves both as the base of the retry times and as the current time, so the time left in a case
// is exactly the retryInMs it was built with.
const UtcTime t0 = fromMillisSinceEpoch(1'700'000'000'000);

// Builds a status from the few fields a case cares about. A negative retryInMs gives a retry time
// already passed. Leaving it out gives no retry time at all, which is a different case from 0.
LinkStatus status(LinkState state, int attempt = 0, std::optional<QString> reason = std::nullopt,
                  std::optional<qint64> retryInMs = std::nullopt, bool waiting = false)
{
    LinkStatus s;
    s.state = state;
    s.attempt = attempt;
    s.reason = std::move(reason);
    // Asks whether a value was given, not whether it is non-zero: a delay of 0 still sets retryAt,
    // to t0 itself.
    if (retryInMs) {
        s.retryAt = t0 + std::chrono::milliseconds(*retryInMs);
    }
    s.waitingForNetwork = waiting;
    return s;
}

TEST(LinkStatusText, StateAndDetailLines)
{
    struct Case {
        LinkStatus status;
        QString line;
        QString detail;
    };
    const QString unreachable = en().reasonUnreachable();
    // Attempt 0 adds no attempt part to the line. Seconds are rounded up, so 4200 ms reads as 5 s.
    // Without a retry time a reconnecting link says "retrying now", while a connecting one says
    // nothing about retrying.
    const Case cases[] = {
        {status(LinkState::connecting), QStringLiteral("Connecting"), QStringLiteral("Connecting")},
        {status(LinkState::connecting, 2, std::nullopt, 1000), QStringLiteral("Connecting, attempt 2"),
         QStringLiteral("Connecting, attempt 2 · retrying in 1 s")},
        {status(LinkState::reconnecting, 3, QStringLiteral("unreachable"), 4200), QStringLiteral("Reconnecting, attempt 3"),
         QStringLiteral("Reconnecting, attempt 3 · host unreachable · retrying in 5 s")},
        // No retry time: the retry is now.
        {status(LinkState::reconnecting, 1), QStringLiteral("Reconnecting, attempt 1"),
         QStringLiteral("Reconnecting, attempt 1 · retrying now")},
        // A retry time already passed reads 0 s, not "now".
        {status(LinkState::reconnecting, 1, std::nullopt, -1500), QStringLiteral("Reconnecting, attempt 1"),
         QStringLiteral("Reconnecting, attempt 1 · retrying in 0 s")},
        // Waiting for the network: no retry part.
        {status(LinkState::reconnecting, 2, QStringLiteral("unreachable"), 3000, true),
         QStringLiteral("Reconnecting, attempt 2"), en().linkWaitingNetwork() + QStringLiteral(" · ") + unreachable},
        {status(LinkState::failed), QStringLiteral("Failed: unknown cause"), QStringLiteral("Failed: unknown cause")},
        {status(LinkState::failed, 0, QStringLiteral("relay_too_many")), en().linkFailed(en().remoteReasonTooMany()),
         en().linkFailed(en().remoteReasonTooMany())},
        {status(LinkState::offline), en().linkOffline(), en().linkOffline()},
        {status(LinkState::connected), QStringLiteral("Connected"), QStringLiteral("Connected")},
        {status(LinkState::closed), QStringLiteral("Closed"), QStringLiteral("Closed")},
    };
    // Only the detail text takes the current time, as the short line never mentions the retry.
    for (const auto& c : cases) {
        EXPECT_EQ(linkStatusText(en(), c.status), c.line);
        EXPECT_EQ(linkStatusDetailText(en(), c.status, t0), c.detail);
    }
}

TEST(LinkStatusText, ReasonsSecondsPathsAndHints)
{
    EXPECT_EQ(linkReasonText(en(), QStringLiteral("host_key_changed")), en().reasonHostKeyChanged());
    // Two vocabularies meet here: a refused device key reads the same as a failed sign-in.
    EXPECT_EQ(linkReasonText(en(), QStringLiteral("device_key_refused")), en().remoteReasonAuthFailed());
    // A code the function does not know gives the general text and not the code itself.
    EXPECT_EQ(linkReasonText(en(), QStringLiteral("no_such_code")), en().reasonUnknown());

    // Part of a second counts as a whole one: 4001 ms gives 5, exactly 4000 ms gives 4. Without a
    // retry time the result is empty, so callers can tell "none" from "0 seconds left".
    EXPECT_EQ(linkRetrySecondsLeft(status(LinkState::reconnecting, 1, std::nullopt, 4001), t0), 5);
    EXPECT_EQ(linkRetrySecondsLeft(status(LinkState::reconnecting, 1, std::nullopt, 4000), t0), 4);
    EXPECT_EQ(linkRetrySecondsLeft(status(LinkState::reconnecting, 1, std::nullopt, 0), t0), 0);
    EXPECT_EQ(linkRetrySecondsLeft(status(LinkState::reconnecting, 1), t0), std::nullopt);

    // A path labelled with blanks only is named by its endpoint.
    EXPECT_EQ(pathDisplayName(HostPath{QStringLiteral("  "), QStringLiteral("10.0.0.5"), 2222}), QStringLiteral("10.0.0.5:2222"));
    // Blanks around a label are cut off, and a path that has a label is shown without its address
    // and port.
    EXPECT_EQ(pathDisplayName(HostPath{QStringLiteral(" LAN "), QStringLiteral("10.0.0.5"), 22}), QStringLiteral("LAN"));
    LinkStatus withPath = status(LinkState::connected);
    withPath.forcedPath = HostPath{QStringLiteral("LAN"), QStringLiteral("10.0.0.5"), 22};
    // The same forced path is worded by state: in use when connected, being tried when
    // reconnecting, and not mentioned once the link has failed. A connected link without a path
    // gives no text either.
    EXPECT_EQ(linkPathText(en(), withPath), en().linkViaPath(QStringLiteral("LAN")));
    withPath.state = LinkState::reconnecting;
    EXPECT_EQ(linkPathText(en(), withPath), en().linkTryingPath(QStringLiteral("LAN")));
    withPath.state = LinkState::failed;
    EXPECT_EQ(linkPathText(en(), withPath), std::nullopt);
    EXPECT_EQ(linkPathText(en(), status(LinkState::connected)), std::nullopt);

    // This address lies in the shared range that Tailscale hands out, where the first number is
    // 100 and the second runs from 64 to 127. The hint needs such an address, a reason that means
    // the host was not reached, and a link that is not connected. The checks below take away one
    // of these at a time.
    const QString tailnet = QStringLiteral("100.101.102.103");
    EXPECT_EQ(linkHintText(en(), status(LinkState::failed, 0, QStringLiteral("timeout")), tailnet), en().hintTailscale());
    EXPECT_EQ(linkHintText(en(), status(LinkState::reconnecting, 1, QStringLiteral("unreachable")), tailnet),
              en().hintTailscale());
    EXPECT_EQ(linkHintText(en(), status(LinkState::failed, 0, QStringLiteral("auth_failed")), tailnet), std::nullopt);
    EXPECT_EQ(linkHintText(en(), status(LinkState::failed, 0, QStringLiteral("timeout")), QStringLiteral("10.0.0.5")),
              std::nullopt);
    EXPECT_EQ(linkHintText(en(), status(LinkState::connected, 0, QStringLiteral("timeout")), tailnet), std::nullopt);
}

// Gives each test a window from KitTest and a countdown clock that stands still until the test
// changes `now`.
class LinkCountdownTest : public test::KitTest {
protected:
    void SetUp() override
    {
        test::KitTest::SetUp();
        // Set before the clock is installed, so the clock never reads an unset time.
        now = t0;
        LinkCountdown::setClockForTesting([this] { return now; });
    }
    void TearDown() override
    {
        // The clock is set on the class, not on one countdown, and its function holds a pointer to
        // this fixture. Left in place, it would be called after the fixture is gone.
        LinkCountdown::setClockForTesting({});
        test::KitTest::TearDown();
    }
    // What the countdown takes for the current time. Changing it updates nothing by itself; the
    // text follows at the next tick.
    UtcTime now;
};

TEST_F(LinkCountdownTest, TicksOnlyWhileARetryIsPending)
{
    auto session = std::make_shared<test::DrivenSession>();
    session->link().set(status(LinkState::reconnecting, 2, QStringLiteral("unreachable"), 4200));
    // The window owns the label, so it is not deleted here. The `true` asks for the detail form,
    // which has a countdown.
    auto* label = new LinkStatusLabel(session->link(), session, std::nullopt, true, window.get());
    EXPECT_TRUE(label->countdown()->isTicking());
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("retrying in 5 s")));

    // The seconds count down while the engine's status stays the same.
    now = t0 + std::chrono::milliseconds(2300);
    // The link sends no new status here, so only a tick of the real timer can change the text.
    ASSERT_TRUE(test::waitUntil([&] { return label->text().endsWith(QStringLiteral("retrying in 2 s")); }, 2500));

    // Waiting for the network, or no retry time: no timer.
    session->link().set(status(LinkState::reconnecting, 2, std::nullopt, 4200, true));
    EXPECT_FALSE(label->countdown()->isTicking());
    EXPECT_EQ(label->text(), en().linkWaitingNetwork());
    // The text for this status says "retrying now", which has no seconds to count.
    session->link().set(status(LinkState::reconnecting, 3));
    EXPECT_FALSE(label->countdown()->isTicking());
    // A stopped countdown starts again when a later status brings a retry time. Each check follows
    // set() without a wait, so the label has to react within that call.
    session->link().set(status(LinkState::connecting, 1, std::nullopt, 1000));
    EXPECT_TRUE(label->countdown()->isTicking());
    session->link().set(status(LinkState::connected));
    EXPECT_FALSE(label->countdown()->isTicking());
    EXPECT_EQ(label->text(), en().linkConnected());

    // The short form shows the state line and has no countdown.
    auto* shortLabel = new LinkStatusLabel(session->link(), session, std::nullopt, false, window.get());
    EXPECT_EQ(shortLabel->countdown(), nullptr);
    // Both labels watch the same link, so one change has to reach the short and the detail form.
    session->link().set(status(LinkState::offline));
    EXPECT_EQ(shortLabel->text(), en().linkOffline());
    EXPECT_EQ(label->text(), en().linkOffline());
}

// Uses the countdown without a label, counting how often it asks for its text to be built.
TEST_F(LinkCountdownTest, ATickAfterTheRetryStopsStopsTheTimer)
{
    LinkStatus pending = status(LinkState::reconnecting, 1, std::nullopt, 3000);
    int builds = 0;
    // The callback runs once during construction, so the text is there before the first tick. The
    // counter is declared first because the callback refers to it for as long as the countdown
    // lives.
    LinkCountdown countdown(pending, [&builds](UtcTime) { ++builds; }, nullptr);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(countdown.isTicking());
    // `now` stays at t0, so the seconds left do not change. A second build shows that each tick
    // calls back without comparing the text.
    ASSERT_TRUE(test::waitUntil([&] { return builds >= 2; }, 2500));
    // The timer has to stop within setStatus(), as nothing here waits for another tick.
    countdown.setStatus(status(LinkState::connected));
    EXPECT_FALSE(countdown.isTicking());
}

} // namespace
} // namespace qm
