/*
 * Waits until a session's link connects, ends or the timeout passes. The current state is checked
 * first; after that a listener records the first settling state and wakes the coroutine.
 */
#include "core/session_wait.h"

#include "core/async_wait.h"
#include "core/contracts/session_records.h"

namespace qm {

namespace {

enum class Settled { no, connected, over };

Settled settledBy(LinkState state)
{
    if (state == LinkState::connected) {
        return Settled::connected;
    }
    if (state == LinkState::failed || state == LinkState::closed) {
        return Settled::over;
    }
    return Settled::no;
}

} // namespace

QCoro::Task<bool> waitConnected(TerminalSessionPtr session, std::chrono::milliseconds timeout)
{
    Settled settled = settledBy(session->link().value().state);
    if (settled != Settled::no) {
        co_return settled == Settled::connected;
    }
    WaitWake wake;
    Subscription listening = session->link().subscribe([&settled, &wake](const LinkStatus& status) {
        // The first settling state stays: connected followed by closed still gives true.
        if (settled == Settled::no) {
            settled = settledBy(status.state);
            if (settled != Settled::no) {
                Q_EMIT wake.woke();
            }
        }
    });
    co_await waitForSignal(&wake, &WaitWake::woke, timeout);
    // The listener refers to locals of this coroutine, so it stops before they go.
    listening.cancel();
    co_return settled == Settled::connected;
}

} // namespace qm
