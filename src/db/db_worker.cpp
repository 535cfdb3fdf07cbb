#include "db/db_worker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qm {

namespace {

// The application thread's end of every hand-back: a child of the application, so that a job that
// ends while the application goes (a statement still running at the program's end) finds it gone
// instead of posting to freed memory.
std::mutex relayMutex;
QObject* relay = nullptr;

class Relay final : public QObject {
public:
    using QObject::QObject;
    ~Relay() override
    {
        std::lock_guard lock(relayMutex);
        relay = nullptr;
    }
};

// On the application's thread.
void makeRelay(QCoreApplication* application)
{
    std::lock_guard lock(relayMutex);
    if (!relay) {
        relay = new Relay(application);
    }
}

} // namespace

DbWorker::Queue::Queue() : sleeper(epoll_create1(EPOLL_CLOEXEC)), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake;
    if (sleeper < 0 || wake < 0 || epoll_ctl(sleeper, EPOLL_CTL_ADD, wake, &event) != 0) {
        const int error = errno;
        for (const int fd : {sleeper, wake}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw std::system_error(error, std::generic_category(), "database worker");
    }
}

DbWorker::Queue::~Queue()
{
    if (wake >= 0) {
        ::close(wake);
    }
    if (sleeper >= 0) {
        ::close(sleeper);
    }
}

void DbWorker::Queue::wakeUp() const
{
    const std::uint64_t one = 1;
    // Full only after 2^64 - 2 wake-ups unread: the thread is awake then anyway.
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
}

DbWorker::DbWorker() : queue_(std::make_shared<Queue>())
{
    thread_ = std::thread(&DbWorker::loop, queue_);
}

DbWorker::~DbWorker()
{
    bool idle = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        idle = queue_->jobs.empty() && !queue_->busy && !queue_->held;
    }
    queue_->wakeUp();
    // Waiting for a statement that runs would stall the event loop; an idle thread ends at once.
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void DbWorker::post(std::function<void()> job, const std::function<int()>& whenIdle)
{
    int socket = -1;
    {
        std::lock_guard lock(queue_->mutex);
        // Under the lock: the thread cannot take up anything while it runs.
        if (whenIdle && queue_->jobs.empty() && !queue_->busy && !queue_->held) {
            socket = whenIdle();
        }
        queue_->jobs.push_back(std::move(job));
        if (socket >= 0) {
            // Once: a socket left in the set after its answer was read must not wake the thread
            // for ever after.
            epoll_event event{};
            event.events = EPOLLIN | EPOLLONESHOT;
            event.data.fd = socket;
            if (epoll_ctl(queue_->sleeper, EPOLL_CTL_MOD, socket, &event) == 0
                || (errno == ENOENT && epoll_ctl(queue_->sleeper, EPOLL_CTL_ADD, socket, &event) == 0)) {
                return;
            }
        }
    }
    queue_->wakeUp();
}

std::optional<DbWorker::Hold> DbWorker::holdIfIdle()
{
    std::lock_guard lock(queue_->mutex);
    if (!queue_->jobs.empty() || queue_->busy || queue_->held) {
        return std::nullopt;
    }
    queue_->held = true;
    return Hold(queue_);
}

DbWorker::Hold::~Hold()
{
    if (!queue_) {
        return;
    }
    bool waited = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->held = false;
        waited = !queue_->jobs.empty() || queue_->stopping;
    }
    if (waited) {
        // What was posted meanwhile, or the thread's end, waited for this.
        queue_->wakeUp();
    }
}

void DbWorker::HandoffBase::finish(const std::shared_ptr<HandoffBase>& handoff)
{
    std::lock_guard lock(handoff->mutex);
    handoff->done = true;
    if (!handoff->waiting) {
        // Not awaited yet, or no longer: the caller reads the outcome when it comes to wait.
        return;
    }
    std::unique_lock relayLock(relayMutex, std::defer_lock);
    QObject* context = handoff->context;
    if (handoff->toApplication) {
        relayLock.lock();
        context = relay;
    }
    if (!context) {
        // The application is gone: nobody is left to resume.
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [handoff] {
            std::coroutine_handle<> caller;
            {
                std::lock_guard lock(handoff->mutex);
                caller = std::exchange(handoff->waiting, nullptr);
            }
            if (caller) {
                caller.resume();
            }
        },
        Qt::QueuedConnection);
}

DbWorker::Abandon::~Abandon()
{
    std::lock_guard lock(handoff->mutex);
    handoff->waiting = nullptr;
    handoff->context = nullptr;
    handoff->toApplication = false;
}

bool DbWorker::Awaiter::await_ready() const
{
    std::lock_guard lock(handoff->mutex);
    return handoff->done;
}

bool DbWorker::Awaiter::await_suspend(std::coroutine_handle<> caller)
{
    std::lock_guard lock(handoff->mutex);
    if (handoff->done) {
        return false;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread()) {
        makeRelay(application);
        handoff->toApplication = true;
    } else {
        QObject* context = QAbstractEventDispatcher::instance();
        if (!context) {
            // A thread whose loop has not run yet: making one gives it its dispatcher.
            QEventLoop loop;
            context = QAbstractEventDispatcher::instance();
        }
        handoff->context = context;
    }
    handoff->waiting = caller;
    return true;
}

void DbWorker::loop(std::shared_ptr<Queue> queue)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->held) {
                // Lent out: the end of the hold wakes the thread.
            } else if (!queue->jobs.empty()) {
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                queue->busy = true;
            } else if (queue->stopping) {
                break;
            }
        }
        if (job) {
            job();
            job = nullptr;
            std::lock_guard lock(queue->mutex);
            queue->busy = false;
            continue;
        }
        epoll_event events[4];
        const int ready = epoll_wait(queue->sleeper, events, 4, -1);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == queue->wake) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(queue->wake, &count, sizeof count);
            }
        }
    }
    // The wire libraries use OpenSSL, which keeps state per thread until told.
    OPENSSL_thread_stop();
}

} // namespace qm
