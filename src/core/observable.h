#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace qm {

// A handle that cancels a listener registration when it goes out of scope.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto fn = std::exchange(cancel_, {})) {
            fn();
        }
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// Listeners keyed by token, so a listener may remove itself (or others) while being called, and a
// subscription may outlive the list it was made on.
template <typename... Args>
class ListenerList {
public:
    using Fn = std::function<void(Args...)>;

    Subscription add(Fn fn)
    {
        const auto token = state_->next++;
        state_->listeners.emplace(token, std::make_shared<Fn>(std::move(fn)));
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, token] {
            if (auto state = weak.lock()) {
                state->listeners.erase(token);
            }
        });
    }

    void notify(const Args&... args) const
    {
        // Copy first: listeners may change the list.
        auto snapshot = state_->listeners;
        for (const auto& [token, fn] : snapshot) {
            if (state_->listeners.contains(token)) {
                (*fn)(args...);
            }
        }
    }

    std::size_t size() const { return state_->listeners.size(); }

private:
    struct State {
        std::map<unsigned long long, std::shared_ptr<Fn>> listeners;
        unsigned long long next = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A value plus change listeners. `set` notifies only when the value changed (for types that can
// be compared); other types notify on every set.
template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return value_; }

    void set(T next)
    {
        if constexpr (std::equality_comparable<T>) {
            if (next == value_) {
                return;
            }
        }
        value_ = std::move(next);
        listeners_.notify(value_);
    }

    // Changes the value where it is (a long list gains an entry without being copied), then
    // notifies, whether or not anything changed.
    template <typename Change>
    void modify(Change&& change)
    {
        std::forward<Change>(change)(value_);
        listeners_.notify(value_);
    }

    // Calls `fn` with the new value after every change.
    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> fn) { return listeners_.add(std::move(fn)); }

    std::size_t listenerCount() const { return listeners_.size(); }

private:
    T value_{};
    ListenerList<T> listeners_;
};

} // namespace qm
