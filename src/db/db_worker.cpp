#include "db/db_worker.h"

#include <openssl/crypto.h>

namespace qm {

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
        idle = queue_->jobs.empty() && !queue_->busy;
    }
    queue_->wake.notify_one();
    // Waiting for a statement that runs would stall the event loop; an idle thread ends at once.
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void DbWorker::post(std::function<void()> job, const std::function<void()>& whenIdle)
{
    {
        std::lock_guard lock(queue_->mutex);
        // Under the lock: the thread cannot take up anything while it runs.
        if (whenIdle && queue_->jobs.empty() && !queue_->busy) {
            whenIdle();
        }
        queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
}

void DbWorker::loop(std::shared_ptr<Queue> queue)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->jobs.empty()) {
                break;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
            queue->busy = true;
        }
        job();
        job = nullptr;
        std::lock_guard lock(queue->mutex);
        queue->busy = false;
    }
    // The wire libraries use OpenSSL, which keeps state per thread until told.
    OPENSSL_thread_stop();
}

} // namespace qm
