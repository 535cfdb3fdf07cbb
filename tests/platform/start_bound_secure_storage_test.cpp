/*
 * Checks a storage wrapper that limits how long a call may take while the program starts, and
 * drops that limit after endStart. The fake store behind it can hold its answers, release them or
 * refuse, and one table runs read, write and remove through these situations. A call that overruns
 * the limit fails as "unavailable", while values and errors that arrive in time pass through
 * unchanged.
 */
#include "platform/fake_secure_storage.h"
#include "platform/platform_errors.h"
#include "platform/start_bound_secure_storage.h"

#include "support/wait_task.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace qm {
namespace {

using namespace std::chrono_literals;

// The storage is passed by reference into a coroutine, so it must outlive the returned task.
struct Call {
    const char* name;
    std::function<QCoro::Task<void>(SecureStorage&)> run;
};

const Call kCalls[] = {
    {"read", [](SecureStorage& s) -> QCoro::Task<void> { co_await s.read(QStringLiteral("k")); }},
    {"write", [](SecureStorage& s) -> QCoro::Task<void> { co_await s.write(QStringLiteral("k"), QStringLiteral("v")); }},
    {"remove", [](SecureStorage& s) -> QCoro::Task<void> { co_await s.remove(QStringLiteral("k")); }},
};

TEST(StartBoundSecureStorage, AStoreThatDoesNotAnswerIsUnavailableAtStartOnly)
{
    for (const Call& call : kCalls) {
        SCOPED_TRACE(call.name);
        auto inner = std::make_shared<FakeSecureStorage>();
        inner->holdAnswers();
        StartBoundSecureStorage storage(inner, 150ms);
        QElapsedTimer clock;
        clock.start();
        try {
            test::waitForTask(call.run(storage));
            ADD_FAILURE() << "a held call succeeded";
        } catch (const SecureStorageException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
        }
        // The limit is 150 ms; 10 ms of slack allows for a timer that fires slightly early.
        EXPECT_GE(clock.elapsed(), 140);
        EXPECT_LT(clock.elapsed(), 2000);
        // The store still had the call; its late answer is dropped.
        inner->answerHeld();

        // Once the start is over a call waits for the store, however long it takes.
        storage.endStart();
        inner->holdAnswers();
        bool done = false;
        // The lambda is a temporary that is gone before the coroutine resumes, so it captures
        // nothing and takes what it needs as parameters.
        auto waiting = [](SecureStorage& s, const Call& c, bool& finished) -> QCoro::Task<void> {
            co_await c.run(s);
            finished = true;
        }(storage, call, done);
        QElapsedTimer later;
        later.start();
        // 400 ms is well past the 150 ms limit, and processing events lets timers fire, so a limit
        // still in force would end the call here.
        while (later.elapsed() < 400) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_FALSE(done);
        inner->answerHeld();
        test::waitForTask(std::move(waiting));
        EXPECT_TRUE(done);
    }
}

TEST(StartBoundSecureStorage, AnswersInTimePassThroughWithTheirValuesAndErrors)
{
    auto inner = std::make_shared<FakeSecureStorage>();
    inner->entries().insert(QStringLiteral("k"), QStringLiteral("secret"));
    StartBoundSecureStorage storage(inner, 2s);
    EXPECT_EQ(test::waitForTask(storage.read(QStringLiteral("k"))), QStringLiteral("secret"));
    EXPECT_EQ(test::waitForTask(storage.read(QStringLiteral("none"))), std::nullopt);
    test::waitForTask(storage.write(QStringLiteral("w"), QStringLiteral("x")));
    EXPECT_EQ(inner->entries().value(QStringLiteral("w")), QStringLiteral("x"));
    test::waitForTask(storage.remove(QStringLiteral("w")));
    EXPECT_FALSE(inner->entries().contains(QStringLiteral("w")));

    // The store's own code must survive the wrapper and not turn into "unavailable", which would
    // hide a refusal behind a timeout.
    inner->failWith(QStringLiteral("access_denied"));
    for (const Call& call : kCalls) {
        SCOPED_TRACE(call.name);
        try {
            test::waitForTask(call.run(storage));
            ADD_FAILURE() << "a refused call succeeded";
        } catch (const SecureStorageException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("access_denied"));
        }
    }
}

} // namespace
} // namespace qm
