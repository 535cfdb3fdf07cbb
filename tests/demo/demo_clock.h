#pragma once

#include "core/coded_exception.h"
#include "support/manual_clock.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <string>

namespace qm::test {

// Moves the manual clock only as far as `task` waits on it, until the task ends; gives the time
// that took on the clock.
template <typename T>
std::chrono::milliseconds driveToEnd(ManualClock& clock, const QCoro::Task<T>& task,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto start = clock.now();
    for (;;) {
        clock.advanceBy(std::chrono::milliseconds(0));
        QCoreApplication::processEvents();
        if (task.isReady() || clock.now() - start >= limit) {
            return clock.now() - start;
        }
        clock.advanceBy(std::chrono::milliseconds(1));
    }
}

// The code of the coded exception `run` throws; "" when it throws none.
template <typename Run>
std::string failureCode(Run&& run)
{
    try {
        run();
    } catch (const CodedException& e) {
        return e.code().toStdString();
    }
    return {};
}

// A test whose demo services wait on a manual clock.
class DemoClockTest : public ::testing::Test {
protected:
    // Runs the operation to its end on the clock; rethrows its failure.
    template <typename T>
    T finish(QCoro::Task<T> task)
    {
        driveToEnd(*clock, task);
        return waitForTask(std::move(task));
    }
    void finish(QCoro::Task<> task)
    {
        driveToEnd(*clock, task);
        waitForTask(std::move(task));
    }
    template <typename T>
    std::string codeOf(QCoro::Task<T> task)
    {
        return failureCode([&] { finish(std::move(task)); });
    }
    // The time the operation waited and the code it failed with ("" on success).
    template <typename T>
    std::pair<std::chrono::milliseconds, std::string> timedCodeOf(QCoro::Task<T> task)
    {
        const auto took = driveToEnd(*clock, task);
        return {took, failureCode([&] { waitForTask(std::move(task)); })};
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

} // namespace qm::test
