// The wait for a host session before an agent starts there.

#include "core/session_wait.h"

#include "support/fake_terminal_session.h"
#include "support/wait_task.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Runs waitConnected() on a fresh fake session per row: the link starts in one state and may move
// to another while the wait is on. Connected gives true, failed or closed gives false, and a link
// that stays connecting gives false once the 300 ms are over.
TEST(WaitConnected, SettlesAtOnceOnAFinalStateAndFollowsTheLinkOtherwise)
{
    const struct {
        LinkState now;
        std::optional<LinkState> later;
        bool expected;
    } cases[] = {
        {LinkState::connected, std::nullopt, true},
        {LinkState::failed, std::nullopt, false},
        {LinkState::closed, std::nullopt, false},
        {LinkState::reconnecting, LinkState::connected, true},
        {LinkState::connecting, LinkState::failed, false},
        {LinkState::offline, LinkState::closed, false},
        {LinkState::connecting, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto session = std::make_shared<FakeTerminalSession>();
        session->setLink(c.now);
        if (c.later) {
            const LinkState later = *c.later;
            // 20 ms falls well inside the wait. The captured pointer keeps the session alive until
            // the timer fires.
            QTimer::singleShot(20, [session, later] { session->setLink(later); });
        }
        EXPECT_EQ(waitForTask(waitConnected(session, 300ms)), c.expected) << static_cast<int>(c.now);
        // Checked on each way out, the timeout included.
        EXPECT_EQ(session->link().listenerCount(), 0u) << "it stops listening";
    }
}

} // namespace
} // namespace qm::test
