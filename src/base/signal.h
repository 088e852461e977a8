#pragma once

#include <condition_variable>
#include <mutex>

#include "base/time.h"

namespace bexo {

// A wake-up signal with room for one pending request, plus a stop flag that is set once. Notify never
// blocks: a request made while one is pending is dropped, so requests coalesce. Close wakes every
// waiter and stays set.
class Signal {
public:
    enum class Wake { Timeout, Notified, Closed };

    // True when this call made a request pending (false: one was pending already, or closed).
    bool Notify();
    void Close();
    bool IsClosed() const;
    // Takes a pending request, if any.
    bool TryTake();
    // Waits up to d for a request (taken) or the close. A closed signal wins over a pending request.
    Wake WaitFor(Duration d);
    // Waits for a request or the close, with no time limit.
    Wake Wait();

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool closed_ = false;
};

}  // namespace bexo
