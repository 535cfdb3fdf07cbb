#pragma once

// The one shape of a screen's asynchronous call: await the task, catch whatever it throws, and
// act on the outcome only while the screen is still there. A screen may be closed while its call
// runs; the outcome of a call that outlived its screen is dropped, and no callback ever touches a
// widget that is gone.

#include "ui/kit/error_text.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm {

namespace detail {

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<std::weak_ptr<T>> : std::true_type {};

// A guard is a QPointer (there while its object lives), a weak pointer to the caller's alive token
// (there until the token goes), or a callable saying whether the caller is still there (a sheet
// that is closing is not).
template <typename Guard>
bool stillThere(const Guard& guard)
{
    if constexpr (IsWeakPtr<Guard>::value) {
        return !guard.expired();
    } else if constexpr (std::is_invocable_r_v<bool, const Guard&>) {
        return guard();
    } else {
        return !guard.isNull();
    }
}

} // namespace detail

// Awaits `task`. Then, only while `guard` says the caller is still there, calls `onSuccess` with
// the task's value (with nothing for a task without one) or `onError` with the `Failure` it threw
// (`failureText` gives its words). Answers whether the caller was still there.
//
// GCC 12 destroys a capturing lambda written inside a `co_await` expression twice: name the call
// first (`auto settling = settle(...); co_await settling;`).
template <typename Guard, typename T, typename OnSuccess, typename OnError>
QCoro::Task<bool> settle(Guard guard, QCoro::Task<T> task, OnSuccess onSuccess, OnError onError)
{
    constexpr bool kNoValue = std::is_void_v<T>;
    std::optional<std::conditional_t<kNoValue, std::monostate, T>> value;
    std::exception_ptr failure;
    try {
        if constexpr (kNoValue) {
            co_await task;
            value.emplace();
        } else {
            T got = co_await task;
            value.emplace(std::move(got));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!detail::stillThere(guard)) {
        co_return false;
    }
    if (failure) {
        onError(Failure(failure));
    } else if constexpr (kNoValue) {
        onSuccess();
    } else {
        onSuccess(std::move(*value));
    }
    co_return true;
}

namespace detail {

template <typename T>
struct AwaitedValue {
    using type = std::optional<T>;
};
template <>
struct AwaitedValue<void> {
    using type = bool;
};

} // namespace detail

// For work that goes on without the screen (a session opened from it is opened all the same):
// awaits `task` and answers its value whatever became of the caller, or nothing when it failed
// (for a task without a value: whether it succeeded). The failure goes to `onError` only while
// `guard` says the caller is still there.
template <typename Guard, typename T, typename OnError>
QCoro::Task<typename detail::AwaitedValue<T>::type> awaitValue(Guard guard, QCoro::Task<T> task, OnError onError)
{
    typename detail::AwaitedValue<T>::type value{};
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value = true;
        } else {
            T got = co_await task;
            value.emplace(std::move(got));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && detail::stillThere(guard)) {
        onError(Failure(failure));
    }
    co_return value;
}

} // namespace qm
