#pragma once

#include "core/observable.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

// The time and timers a session's connection logic runs on. The real one uses Qt timers; tests
// step a clock of their own so that timing rules are checked without waiting.
class SessionClock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~SessionClock() = default;
    // Monotonic time since an arbitrary start.
    virtual Duration now() const = 0;
    // Like now(), but also running while the system sleeps: for how long the program was away.
    virtual Duration nowWithSleep() const { return now(); }
    // Runs `fire` once after `delay`; dropping the subscription cancels it.
    [[nodiscard]] virtual Subscription schedule(Duration delay, std::function<void()> fire) = 0;
};

// Qt's timers and a monotonic clock.
class QtSessionClock final : public SessionClock {
public:
    Duration now() const override;
    Duration nowWithSleep() const override;
    Subscription schedule(Duration delay, std::function<void()> fire) override;
    // Timers of every such clock that are set and have neither fired nor been cancelled (a test
    // lets the waits it started end before it goes).
    static int pendingTimers();
};

// An event that happens once. Coroutines awaiting it resume inside fire() (or at once when it has
// already fired), so fire it only where the resumed code cannot free what the caller still uses.
// Copies share the event.
class OnceEvent {
public:
    void fire()
    {
        if (state_->fired) {
            return;
        }
        state_->fired = true;
        auto waiters = std::exchange(state_->waiters, {});
        for (auto handle : waiters) {
            handle.resume();
        }
    }
    bool fired() const { return state_->fired; }

    bool await_ready() const noexcept { return state_->fired; }
    void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
    void await_resume() const noexcept {}

private:
    struct State {
        bool fired = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits `delay` on the clock.
QCoro::Task<> sleepOn(SessionClock& clock, SessionClock::Duration delay);

enum class BoundedEnd { completed, failed, timedOut };

// Runs `task` on its own and waits for it at most `limit` on the clock. A task that outlives
// the limit runs on; its end is then ignored. The clock is kept until the wait ends.
QCoro::Task<BoundedEnd> boundedOn(std::shared_ptr<SessionClock> clock, QCoro::Task<> task,
                                  SessionClock::Duration limit);

} // namespace qm
