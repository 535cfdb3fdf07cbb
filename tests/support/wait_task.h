#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace qm::test {

// QCoro::waitFor never returns when the task throws (its event loop is only left on success).
// This runs the task to completion and rethrows its exception here instead.
template <typename T>
T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& failure) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void waitForTask(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& failure) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace qm::test
