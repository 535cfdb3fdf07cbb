#include "core/background_release.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Says on which thread it was destroyed, and in which order among its kind.
struct Witness {
    struct Seen {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        std::promise<void> last;
        int expected = 0;
    };
    std::shared_ptr<Seen> seen;
    int id = 0;

    Witness(std::shared_ptr<Seen> s, int i) : seen(std::move(s)), id(i) {}
    Witness(Witness&& other) noexcept : seen(std::move(other.seen)), id(other.id) {}
    ~Witness()
    {
        if (!seen) {
            return; // moved from
        }
        std::lock_guard lock(seen->mutex);
        seen->order.push_back(id);
        seen->threads.push_back(std::this_thread::get_id());
        if (int(seen->order.size()) == seen->expected) {
            seen->last.set_value();
        }
    }
};

TEST(BackgroundRelease, TheLastHolderLettingGoFreesOnTheReleaseThreadInOrder)
{
    auto seen = std::make_shared<Witness::Seen>();
    seen->expected = 3;
    std::future<void> done = seen->last.get_future();
    {
        std::shared_ptr<Witness> first = sharedReleasedInBackground(Witness(seen, 1));
        std::shared_ptr<Witness> kept = first;
        first.reset();
        std::shared_ptr<Witness> second = sharedReleasedInBackground(Witness(seen, 2));
        std::shared_ptr<Witness> third = sharedReleasedInBackground(Witness(seen, 3));
        {
            std::lock_guard lock(seen->mutex);
            EXPECT_TRUE(seen->order.empty()) << "freed while still held";
        }
        kept.reset();
        second.reset();
        third.reset();
    }
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->order, (std::vector<int>{1, 2, 3}));
    for (const std::thread::id& thread : seen->threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// A freed value may hold the last share of another: that one is released as well, not waited for
// by the thread that releases it.
TEST(BackgroundRelease, AReleaseThatLetsGoOfAnotherValueFreesBoth)
{
    auto seen = std::make_shared<Witness::Seen>();
    seen->expected = 2;
    std::future<void> done = seen->last.get_future();
    struct Holder {
        Witness own;
        std::shared_ptr<Witness> inner;
    };
    {
        std::shared_ptr<Witness> inner = sharedReleasedInBackground(Witness(seen, 2));
        std::shared_ptr<Holder> outer = sharedReleasedInBackground(Holder{Witness(seen, 1), std::move(inner)});
    }
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->order.size(), 2U);
    for (const std::thread::id& thread : seen->threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

} // namespace
} // namespace qm
