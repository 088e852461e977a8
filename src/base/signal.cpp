#include "base/signal.h"

namespace bexo {

bool Signal::Notify() {
    {
        std::lock_guard lock(mu_);
        if (pending_ || closed_) return false;
        pending_ = true;
    }
    cv_.notify_all();
    return true;
}

void Signal::Close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool Signal::IsClosed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

bool Signal::TryTake() {
    std::lock_guard lock(mu_);
    const bool was = pending_;
    pending_ = false;
    return was;
}

Signal::Wake Signal::WaitFor(Duration d) {
    std::unique_lock lock(mu_);
    const bool woke = cv_.wait_for(lock, d, [this] { return pending_ || closed_; });
    if (closed_) return Wake::Closed;
    if (!woke) return Wake::Timeout;
    pending_ = false;
    return Wake::Notified;
}

Signal::Wake Signal::Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return pending_ || closed_; });
    if (closed_) return Wake::Closed;
    pending_ = false;
    return Wake::Notified;
}

}  // namespace bexo
