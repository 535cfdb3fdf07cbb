#include "db/db_worker.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {
namespace {

// A job sent ahead sleeps on its socket until the answer comes; whatever is posted after it runs
// after it, and what it throws is raised where it was awaited.
TEST(DbWorker, RunsAJobWaitingOnItsSocketWhenTheAnswerComes)
{
    struct Case {
        const char* name;
        bool postAnother;
        bool fails;
    };
    const Case cases[] = {
        {"alone", false, false},
        {"another job posted after it", true, false},
        {"failing once its answer came", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int sockets[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
        std::mutex mutex;
        std::vector<int> order;
        {
            DbWorker worker;
            // The thread is in its loop, idle, before the answer is awaited.
            EXPECT_EQ(waitForTask(worker.run([] { return 0; })), 0);
            auto answer = worker.run(
                [&] {
                    char byte = 0;
                    EXPECT_EQ(::read(sockets[0], &byte, 1), 1);
                    {
                        std::lock_guard lock(mutex);
                        order.push_back(1);
                    }
                    if (c.fails) {
                        throw std::runtime_error("refused");
                    }
                    return int(byte);
                },
                [&] { return sockets[0]; });
            std::optional<QCoro::Task<int>> after;
            if (c.postAnother) {
                after.emplace(worker.run([&] {
                    std::lock_guard lock(mutex);
                    order.push_back(2);
                    return 0;
                }));
            }
            // Long enough for the thread to be asleep when the answer comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(::write(sockets[1], "x", 1), 1);
            if (c.fails) {
                EXPECT_THROW(waitForTask(std::move(answer)), std::runtime_error);
            } else {
                EXPECT_EQ(waitForTask(std::move(answer)), int('x'));
            }
            if (after) {
                EXPECT_EQ(waitForTask(std::move(*after)), 0);
            }
        }
        EXPECT_EQ(order, c.postAnother ? std::vector<int>({1, 2}) : std::vector<int>({1}));
        ::close(sockets[0]);
        ::close(sockets[1]);
    }
}

// Awaited on a thread of its own rather than the application's, a job's outcome comes back to
// that thread's loop, and its failure is raised there.
TEST(DbWorker, AnOutcomeComesBackToTheThreadThatAwaitedIt)
{
    DbWorker worker;
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::atomic<bool> done = false;
    QThread* resumedOn = nullptr;
    int value = 0;
    bool refused = false;
    QMetaObject::invokeMethod(&context, [&] {
        [](DbWorker& w, QThread*& on, int& got, bool& failed, std::atomic<bool>& finished) -> QCoro::Task<> {
            got = co_await w.run([] { return 42; });
            try {
                co_await w.run([]() -> int { throw std::runtime_error("refused"); });
            } catch (const std::runtime_error&) {
                failed = true;
            }
            on = QThread::currentThread();
            finished = true;
        }(worker, resumedOn, value, refused, done);
    });
    for (int waited = 0; !done && waited < 5000; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread.quit();
    thread.wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(refused);
    EXPECT_EQ(resumedOn, &thread);
}

// Lent to the caller's thread, the worker takes up nothing, and lends itself to nobody else, until
// the hold ends; what was posted meanwhile then runs in order, even once the worker itself is gone.
TEST(DbWorker, AHeldWorkerTakesUpNothingUntilTheHoldEnds)
{
    for (const bool workerGoesFirst : {false, true}) {
        SCOPED_TRACE(workerGoesFirst ? "the worker gone while held" : "the worker kept");
        auto worker = std::make_unique<DbWorker>();
        std::optional<DbWorker::Hold> hold = worker->holdIfIdle();
        ASSERT_TRUE(hold.has_value());
        EXPECT_FALSE(worker->holdIfIdle().has_value());
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> ran = 0;
        for (int job = 1; job <= 2; ++job) {
            worker->post([&, job] {
                std::lock_guard lock(mutex);
                order.push_back(job);
                ++ran;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ran, 0) << "a job ran on a connection lent out";
        if (workerGoesFirst) {
            worker.reset();
        }
        hold.reset();
        for (int waited = 0; ran < 2 && waited < 5000; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, std::vector<int>({1, 2}));
        if (worker) {
            // Idle again: it can be lent again, but not while a job is queued or runs.
            EXPECT_TRUE(worker->holdIfIdle().has_value());
            std::atomic<bool> release = false;
            worker->post([&] {
                while (!release) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            EXPECT_FALSE(worker->holdIfIdle().has_value());
            release = true;
            EXPECT_EQ(waitForTask(worker->run([] { return 3; })), 3);
        }
    }
}

} // namespace
} // namespace qm::test
