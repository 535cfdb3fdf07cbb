#include "core/session_clock.h"
#include "core/single_flight.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>
#include <vector>

namespace qm {
namespace {

// A run that waits for the test to let it go, counting how often it was started.
struct GatedRun {
    int starts = 0;
    OnceEvent gate;
    bool fail = false;
    int value = 0;

    auto starter()
    {
        return [this]() -> QCoro::Task<int> {
            ++starts;
            const int mine = ++value;
            co_await gate;
            if (fail) {
                throw std::runtime_error("run failed");
            }
            co_return mine;
        };
    }
};

// Starts a join in the background and keeps what it ends with.
struct Joiner {
    std::optional<int> result;
    bool failed = false;
    bool ended = false;
};

QCoro::Task<> joinInto(SingleFlight<int>& flight, std::function<QCoro::Task<int>()> start,
                       std::shared_ptr<Joiner> into)
{
    try {
        into->result = co_await flight.join(std::move(start));
    } catch (const std::runtime_error&) {
        into->failed = true;
    }
    into->ended = true;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(SingleFlight, CallersDuringARunShareItsResultOrItsFailure)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing run" : "succeeding run");
        SingleFlight<int> flight;
        GatedRun run;
        run.fail = fail;
        std::vector<std::shared_ptr<Joiner>> joiners;
        for (int i = 0; i < 3; ++i) {
            joiners.push_back(std::make_shared<Joiner>());
            joinInto(flight, run.starter(), joiners.back());
        }
        EXPECT_EQ(run.starts, 1);
        EXPECT_TRUE(flight.running());
        run.gate.fire();
        settle();
        for (const auto& joiner : joiners) {
            ASSERT_TRUE(joiner->ended);
            EXPECT_EQ(joiner->failed, fail);
            if (!fail) {
                EXPECT_EQ(joiner->result, 1);
            }
        }
        EXPECT_FALSE(flight.running());
    }
}

TEST(SingleFlight, TheFirstCallerAfterARunEndsStartsTheNext)
{
    SingleFlight<int> flight;
    GatedRun first;
    first.gate.fire();
    EXPECT_EQ(test::waitForTask(flight.join(first.starter())), 1);
    EXPECT_FALSE(flight.running());
    GatedRun second;
    second.value = 10;
    auto joiner = std::make_shared<Joiner>();
    joinInto(flight, second.starter(), joiner);
    EXPECT_EQ(second.starts, 1);
    second.gate.fire();
    settle();
    EXPECT_EQ(joiner->result, 11);
}

TEST(SingleFlight, ACallerReachedFromInsideTheRunJoinsIt)
{
    SingleFlight<void> flight;
    int starts = 0;
    OnceEvent gate;
    bool innerEnded = false;
    std::function<QCoro::Task<>()> start = [&]() -> QCoro::Task<> {
        ++starts;
        // Work that, before its first wait, asks for the same piece of work again.
        [](SingleFlight<void>& f, std::function<QCoro::Task<>()> again, bool& ended) -> QCoro::Task<> {
            co_await f.join(std::move(again));
            ended = true;
        }(flight, start, innerEnded);
        co_await gate;
    };
    auto outer = [](SingleFlight<void>& f, std::function<QCoro::Task<>()> s) -> QCoro::Task<> { co_await f.join(s); };
    outer(flight, start);
    EXPECT_EQ(starts, 1);
    gate.fire();
    settle();
    EXPECT_TRUE(innerEnded);
    EXPECT_EQ(starts, 1);
}

TEST(SingleFlight, ARunThatEndsAtOnceLeavesNothingInFlight)
{
    SingleFlight<int> flight;
    EXPECT_EQ(test::waitForTask(flight.join([]() -> QCoro::Task<int> { co_return 7; })), 7);
    EXPECT_FALSE(flight.running());
}

TEST(SingleFlight, WaitersGetTheirAnswerWhenTheFlightsOwnerIsGone)
{
    auto flight = std::make_unique<SingleFlight<int>>();
    GatedRun run;
    auto joiner = std::make_shared<Joiner>();
    joinInto(*flight, run.starter(), joiner);
    flight.reset();
    run.gate.fire();
    settle();
    ASSERT_TRUE(joiner->ended);
    EXPECT_EQ(joiner->result, 1);
}

} // namespace
} // namespace qm
