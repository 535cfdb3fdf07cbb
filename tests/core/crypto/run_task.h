#pragma once

// Runs a task to completion on a nested event loop and passes its exception on.
// (QCoro::waitFor of QCoro 0.8 never returns when the task throws.)

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace qm::test {

template <typename T>
T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace qm::test
