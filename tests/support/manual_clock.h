#pragma once

#include "core/session_clock.h"

#include <map>
#include <utility>

namespace qm::test {

// A session clock that only moves when the test says so.
class ManualClock final : public SessionClock {
public:
    Duration now() const override { return now_; }
    Duration nowWithSleep() const override { return now_ + slept_; }
    // The system sleeps: only nowWithSleep() moves, and no timer fires.
    void sleep(Duration duration) { slept_ += duration; }
    Subscription schedule(Duration delay, std::function<void()> fire) override
    {
        const auto id = next_++;
        timers_.emplace(std::make_pair(now_ + delay, id), std::move(fire));
        return Subscription([this, id] {
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->first.second == id) {
                    timers_.erase(it);
                    return;
                }
            }
        });
    }
    // Fires every timer due until `until`, in time order.
    void advanceTo(Duration until)
    {
        while (!timers_.empty() && timers_.begin()->first.first <= until) {
            auto node = timers_.extract(timers_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = until;
    }
    void advanceBy(Duration step) { advanceTo(now_ + step); }

private:
    Duration now_{0};
    Duration slept_{0};
    unsigned long long next_ = 0;
    std::map<std::pair<Duration, unsigned long long>, std::function<void()>> timers_;
};

} // namespace qm::test
