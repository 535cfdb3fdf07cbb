/*
 * Checks how settle() and awaitValue() deliver the end of an asynchronous call when the caller may
 * have gone in the meantime. Each test starts a coroutine that waits on a WaitWake, optionally
 * ends the caller's life, then emits the signal and waits for the outer task. That order matters:
 * the signal is not stored, so the coroutine must already be waiting when it is emitted. settle()
 * reports through callbacks and answers whether the caller was told, while awaitValue() hands the
 * value back and uses a callback for failures alone.
 */
#include "ui/kit/settled.h"

#include "core/async_wait.h"
#include "core/contracts/exceptions.h"
#include "l10n/app_locales.h"
#include "l10n/generated/app_localizations.h"

#include "support/wait_task.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace qm {
namespace {

// A call that answers once `wake` fires: 7, or a refused password.
QCoro::Task<int> answerWhenWoken(WaitWake* wake, bool refuse)
{
    // A QCoro task runs as soon as it is called, up to this point, so the call has begun before
    // the test emits the signal. The pointer is kept across the wait, so the WaitWake must outlive
    // the task.
    co_await qCoro(wake, &WaitWake::woke);
    if (refuse) {
        throw VaultException(VaultError::wrongPassword, QStringLiteral("detail"));
    }
    co_return 7;
}

QCoro::Task<> doneWhenWoken(WaitWake* wake)
{
    co_await qCoro(wake, &WaitWake::woke);
}

QCoro::Task<> refusedWhenWoken(WaitWake* wake)
{
    co_await qCoro(wake, &WaitWake::woke);
    // Thrown after the wait, so the failure arrives through the task and not from the call that
    // created it.
    throw VaultException(VaultError::wrongPassword, QStringLiteral("detail"));
}

// Both callbacks raise the same counter, so 1 shows that exactly one of them ran, once, and 0 that
// neither did. The default value stands for a caller who heard nothing.
struct Outcome {
    std::optional<int> value;
    std::optional<QString> error;
    int calls = 0;
};

TEST(Settle, CallsBackOnlyWhileTheCallerIsThere)
{
    const auto en = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const struct {
        const char* name;
        bool refuse;
        bool closeFirst;
        bool answer;
        Outcome expected;
    } cases[] = {
        {"value", false, false, true, {7, std::nullopt, 1}},
        {"failure in words", true, false, true, {std::nullopt, en->vaultUnlockWrongPassword(), 1}},
        {"widget gone meanwhile", false, true, false, {}},
        {"widget gone before a failure", true, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the task, as are the widget and the outcome, because the coroutine and
        // the callbacks refer to them until the task ends.
        WaitWake wake;
        auto widget = std::make_unique<QWidget>();
        Outcome seen;
        auto settling = settle(
            QPointer<QWidget>(widget.get()), answerWhenWoken(&wake, c.refuse),
            [&seen](int value) {
                seen.value = value;
                ++seen.calls;
            },
            [&seen, &en](const Failure& failure) {
                // The failure is compared as the localized sentence, so the exception's own
                // "detail" must not be what the user reads.
                seen.error = failureText(*en, failure);
                ++seen.calls;
            });
        // The widget goes after the call has started but before it answers. QPointer turns null
        // when its object is destroyed, which is how the caller's absence can be noticed.
        if (c.closeFirst) {
            widget.reset();
        }
        Q_EMIT wake.woke();
        EXPECT_EQ(test::waitForTask(std::move(settling)), c.answer);
        EXPECT_EQ(seen.value, c.expected.value);
        EXPECT_EQ(seen.error, c.expected.error);
        EXPECT_EQ(seen.calls, c.expected.calls);
    }
}

TEST(Settle, AGuardMaySayTheCallerLeftThoughItStillLives)
{
    // A sheet on its way out still exists but takes no more results.
    for (const bool closing : {false, true}) {
        WaitWake wake;
        int successes = 0;
        // Here the caller is represented by a function that returns true while results are still
        // wanted, so no object has to be destroyed.
        auto settling = settle([&closing] { return !closing; }, doneWhenWoken(&wake), [&successes] { ++successes; },
                               [](const Failure&) { ADD_FAILURE() << "no failure here"; });
        Q_EMIT wake.woke();
        EXPECT_EQ(test::waitForTask(std::move(settling)), !closing);
        EXPECT_EQ(successes, closing ? 0 : 1);
    }
}

TEST(Settle, AnAliveTokenGoneMeanwhileTakesNoResult)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "there");
        WaitWake wake;
        auto token = std::make_shared<bool>(true);
        int successes = 0;
        // Only a weak reference is handed over. The test keeps the sole owner, so resetting the
        // token expires it; a shared one would keep it alive.
        auto settling = settle(std::weak_ptr<bool>(token), doneWhenWoken(&wake), [&successes] { ++successes; },
                               [](const Failure&) { ADD_FAILURE() << "no failure here"; });
        if (gone) {
            token.reset();
        }
        Q_EMIT wake.woke();
        EXPECT_EQ(test::waitForTask(std::move(settling)), !gone);
        EXPECT_EQ(successes, gone ? 0 : 1);
    }
}

TEST(AwaitValue, GivesTheValueEvenWithoutTheCallerButTellsFailuresOnlyToIt)
{
    const struct {
        const char* name;
        bool refuse;
        bool closeFirst;
        std::optional<int> value;
        int failuresTold;
    } cases[] = {
        {"value", false, false, 7, 0},
        {"value for a caller gone meanwhile", false, true, 7, 0},
        {"failure told", true, false, std::nullopt, 1},
        {"failure of a caller gone meanwhile", true, true, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitWake wake;
        auto widget = std::make_unique<QWidget>();
        int told = 0;
        auto awaiting = awaitValue(QPointer<QWidget>(widget.get()), answerWhenWoken(&wake, c.refuse),
                                   [&told](const Failure& failure) {
                                       EXPECT_TRUE(failure.is(VaultError::wrongPassword));
                                       ++told;
                                   });
        if (c.closeFirst) {
            widget.reset();
        }
        Q_EMIT wake.woke();
        EXPECT_EQ(test::waitForTask(std::move(awaiting)), c.value);
        EXPECT_EQ(told, c.failuresTold);
    }
}

TEST(AwaitValue, SaysWhetherWorkWithoutAValueSucceeded)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "done");
        WaitWake wake;
        auto widget = std::make_unique<QWidget>();
        int told = 0;
        // Only the chosen coroutine is created, so a single one waits on the signal. As neither
        // yields a value, the awaited result is a plain bool: true when done, false when refused.
        auto awaiting = awaitValue(QPointer<QWidget>(widget.get()), refuse ? refusedWhenWoken(&wake) : doneWhenWoken(&wake),
                                   [&told](const Failure&) { ++told; });
        Q_EMIT wake.woke();
        EXPECT_EQ(test::waitForTask(std::move(awaiting)), !refuse);
        EXPECT_EQ(told, refuse ? 1 : 0);
    }
}

} // namespace
} // namespace qm
