#pragma once

// Freeing a large value is a free for each of its pieces: a page of results holds tens of
// thousands. Dropped on the interface thread, that is time the next frame waits for; handed here,
// it is spent on a thread of its own.

#include <functional>
#include <memory>
#include <utility>

namespace qm {

// Runs `release` on the release thread, after whatever was handed before it. It must not touch
// anything of the interface. After the process has begun to end it runs at once, here.
void releaseInBackground(std::function<void()> release);

// `value` shared, and freed on the release thread when the last holder lets it go.
template <typename T>
std::shared_ptr<T> sharedReleasedInBackground(T value)
{
    return std::shared_ptr<T>(new T(std::move(value)), [](T* held) { releaseInBackground([held] { delete held; }); });
}

} // namespace qm
