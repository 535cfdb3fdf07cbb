#include "core/background_release.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qm {

namespace {

// Set once the release thread is being destroyed at exit: what its last releases let go of, and
// anything after, is freed in place.
std::atomic<bool> releaseThreadGone{false};

class ReleaseThread {
public:
    ReleaseThread() : thread_([this] { loop(); }) {}

    // At exit: what is still queued is released before the thread ends.
    ~ReleaseThread()
    {
        releaseThreadGone = true;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void post(std::function<void()> release)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(release));
        }
        wake_.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            std::function<void()> next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next();
            next = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

void releaseInBackground(std::function<void()> release)
{
    if (releaseThreadGone) {
        release();
        return;
    }
    // Made on first use: a program that never shows a large result never starts it.
    static ReleaseThread thread;
    thread.post(std::move(release));
}

} // namespace qm
