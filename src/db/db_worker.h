#pragma once

// A thread of its own per database connection: the wire libraries block, and the event loop
// never does. Jobs run one after the other in the order given; their results come back to the
// event loop of the caller.

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace qm {

class DbWorker {
public:
    DbWorker();
    // Returns at once: a job still running finishes on its own and the thread then ends.
    ~DbWorker();
    DbWorker(const DbWorker&) = delete;
    DbWorker& operator=(const DbWorker&) = delete;

    // `whenIdle`, when given, runs at once on the caller's thread if the thread has nothing to do
    // (nothing queued, nothing running), before `job` is queued; it must never wait.
    void post(std::function<void()> job, const std::function<void()>& whenIdle = nullptr);

    // Runs `job` on the thread and awaits its result; an exception it throws is raised here.
    // `whenIdle` as for post: a statement handed to the network there has the server at work while
    // the thread wakes up (a tenth of a millisecond or more on a virtual machine).
    template <typename Fn>
    auto run(Fn job, std::function<void()> whenIdle = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>>
    {
        using T = std::invoke_result_t<Fn>;
        auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome<T>>>>();
        QFuture<std::shared_ptr<Outcome<T>>> future = promise->future();
        promise->start();
        post([promise, job = std::move(job)]() mutable {
            auto outcome = std::make_shared<Outcome<T>>();
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                } else {
                    outcome->value.emplace(job());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            promise->addResult(outcome);
            promise->finish();
        }, whenIdle);
        std::shared_ptr<Outcome<T>> outcome = co_await future;
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            T value = std::move(*outcome->value);
            co_return value;
        }
    }

private:
    template <typename T>
    struct Outcome {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool busy = false;
    };
    static void loop(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace qm
