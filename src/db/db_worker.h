#pragma once

// A thread of its own per database connection: the wire libraries block, and the event loop
// never does. Jobs run one after the other in the order given; their results come back to the
// event loop of the caller. Where a library reads without blocking, the caller may borrow the
// idle connection instead (Hold), and jobs wait behind it.

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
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
    struct Queue;

public:
    DbWorker();
    // Returns at once: a job still running finishes on its own and the thread then ends.
    ~DbWorker();
    DbWorker(const DbWorker&) = delete;
    DbWorker& operator=(const DbWorker&) = delete;

    // `whenIdle`, when given, runs at once on the caller's thread if the thread has nothing to do
    // (nothing queued, nothing running), before `job` is queued; it must never wait. When it
    // returns a socket (not -1), the job's first step is to wait for that socket to be readable:
    // the thread then sleeps on until it is, rather than wake now only to wait there.
    void post(std::function<void()> job, const std::function<int()>& whenIdle = nullptr);

    // The connection lent to the caller's thread while the thread has nothing to do: it takes up no
    // job until the hold ends. Jobs posted meanwhile wait behind it.
    class Hold {
    public:
        Hold(Hold&&) noexcept = default;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class DbWorker;
        explicit Hold(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
        std::shared_ptr<Queue> queue_;
    };
    // None while a job is queued or running.
    std::optional<Hold> holdIfIdle();

    // Runs `job` on the thread and awaits its result; an exception it throws is raised here.
    // `whenIdle` as for post: a statement handed to the network there has the server at work while
    // the thread wakes up (a tenth of a millisecond or more on a virtual machine).
    template <typename Fn>
    auto run(Fn job, std::function<int()> whenIdle = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>>
    {
        using T = std::invoke_result_t<Fn>;
        auto handoff = std::make_shared<Handoff<T>>();
        post([handoff, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                } else {
                    handoff->value.emplace(job());
                }
            } catch (...) {
                handoff->error = std::current_exception();
            }
            HandoffBase::finish(handoff);
        }, whenIdle);
        const Abandon abandon{handoff};
        Awaiter outcome{handoff};
        co_await outcome;
        if (handoff->error) {
            std::rethrow_exception(handoff->error);
        }
        if constexpr (!std::is_void_v<T>) {
            T value = std::move(*handoff->value);
            co_return value;
        }
    }

private:
    // A job's outcome on its way back: one event to the awaiting thread's loop when the job ends,
    // none when it ended before the caller began to wait.
    struct HandoffBase {
        std::mutex mutex;
        bool done = false;
        // Where the event goes while someone waits: the application's relay when the application's
        // thread waits (looked up when the job ends, since the application may be gone by then),
        // else the waiting thread's dispatcher, which lives as long as that thread's loop.
        bool toApplication = false;
        QObject* context = nullptr;
        std::coroutine_handle<> waiting;
        std::exception_ptr error;
        // On the worker, once the job's outcome is in.
        static void finish(const std::shared_ptr<HandoffBase>& handoff);
    };
    template <typename T>
    struct Handoff : HandoffBase {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    // Kept by the caller while it waits: a caller gone before the job ended (its coroutine
    // destroyed) is not resumed.
    struct Abandon {
        std::shared_ptr<HandoffBase> handoff;
        explicit Abandon(std::shared_ptr<HandoffBase> held) : handoff(std::move(held)) {}
        Abandon(const Abandon&) = delete;
        Abandon& operator=(const Abandon&) = delete;
        ~Abandon();
    };
    struct Awaiter {
        std::shared_ptr<HandoffBase> handoff;
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> caller);
        void await_resume() const {}
    };
    // The thread sleeps on `sleeper` (an epoll set) until `wake` (an event counter written for a
    // job and at the end) or the socket of an answer it is about to read is readable.
    struct Queue {
        Queue();
        ~Queue();
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;
        void wakeUp() const;
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool busy = false;
        // Lent to the caller's thread (see Hold).
        bool held = false;
        int sleeper = -1;
        int wake = -1;
    };
    static void loop(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace qm
