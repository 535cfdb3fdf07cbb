#pragma once

#include "core/observable.h"

namespace qm {

// A broadcast stream of events: every listener hears every event added after it subscribed.
// Closing it drops the listeners and ignores later events.
template <typename... Args>
class EventStream {
public:
    EventStream() = default;
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    [[nodiscard]] Subscription listen(std::function<void(Args...)> fn)
    {
        auto subscription = listeners_.add(std::move(fn));
        if (listeners_.size() == 1 && onFirstListener_) {
            onFirstListener_();
        }
        return subscription;
    }

    // Called whenever the stream goes from no listener to one (for a stream that replays what
    // arrived while nobody listened). The new listener is registered by then.
    void setOnFirstListener(std::function<void()> fn) { onFirstListener_ = std::move(fn); }

    void add(const Args&... args)
    {
        if (!closed_) {
            listeners_.notify(args...);
        }
    }

    void close()
    {
        closed_ = true;
        listeners_ = {};
    }
    bool isClosed() const { return closed_; }
    std::size_t listenerCount() const { return listeners_.size(); }

private:
    ListenerList<Args...> listeners_;
    std::function<void()> onFirstListener_;
    bool closed_ = false;
};

} // namespace qm
