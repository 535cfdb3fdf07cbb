#pragma once

// Keeps every thread of Qt's global thread pool busy until released, so that work handed to it
// (the vault's file writes) stays queued while a test arranges what overlaps it.

#include <QSemaphore>
#include <QThreadPool>

namespace qm::test {

class PoolHold {
public:
    PoolHold() : threads_(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int n = 0; n < threads_; ++n) {
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                release_.acquire();
                left_.release();
            });
        }
        started_.acquire(threads_);
    }
    ~PoolHold() { release(); }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    void release()
    {
        if (!released_) {
            released_ = true;
            release_.release(threads_);
            left_.acquire(threads_); // no thread is still inside the semaphores when they go
        }
    }

private:
    int threads_;
    bool released_ = false;
    QSemaphore started_;
    QSemaphore release_;
    QSemaphore left_;
};

} // namespace qm::test
