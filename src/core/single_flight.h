#pragma once

// One run at a time of a shared piece of work (a token refresh, a key check, a publication):
// callers that come while a run is in flight wait for it and get its result or its failure; the
// first caller after it ends starts the next run.

#include "core/async_wait.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qm {

template <typename T>
class SingleFlight {
public:
    // `start` makes the run's task; it is called only when no run is in flight, and after the run
    // is recorded, so a caller reached from inside the run joins it instead of starting another.
    template <typename Start>
    QCoro::Task<T> join(Start start)
    {
        std::optional<QFuture<T>> future = slot_->running;
        if (!future) {
            future = launch(std::move(start));
        }
        if constexpr (std::is_void_v<T>) {
            co_await *future;
        } else {
            T result = co_await *future;
            co_return result;
        }
    }

    bool running() const { return slot_->running.has_value(); }

private:
    struct Slot {
        std::optional<QFuture<T>> running;
    };

    template <typename Start>
    QFuture<T> launch(Start start)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        slot_->running = future;
        // The run owns its promise and only a weak hold on the slot: it goes on to its end (and
        // its waiters get their answer) when the owner of this flight is gone.
        [](Start begin, std::shared_ptr<QPromise<T>> done, std::weak_ptr<Slot> slot) -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await begin();
                } else {
                    T result = co_await begin();
                    done->addResult(std::move(result));
                }
            } catch (...) {
                done->setException(std::current_exception());
            }
            if (const std::shared_ptr<Slot> held = slot.lock()) {
                held->running.reset();
            }
            done->finish();
        }(std::move(start), promise, slot_);
        return future;
    }

    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

} // namespace qm
