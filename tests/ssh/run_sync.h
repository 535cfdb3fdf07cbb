#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace qm::test {

// Runs a task to its end on a nested event loop, like QCoro::waitFor, but also returns when the
// task fails (QCoro 0.8's waitFor never stops its loop then) and rethrows its exception.
template <typename T>
T runSync(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> work, std::exception_ptr* failed) -> QCoro::Task<void> {
            try {
                co_await std::move(work);
            } catch (...) {
                *failed = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result = QCoro::waitFor(
            [](QCoro::Task<T> work, std::exception_ptr* failed) -> QCoro::Task<std::optional<T>> {
                try {
                    co_return co_await std::move(work);
                } catch (...) {
                    *failed = std::current_exception();
                }
                co_return std::nullopt;
            }(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

} // namespace qm::test
