#pragma once

#include <mutex>

#include "base/time.h"

namespace bexo::test {

// A clock that moves only when a test says so.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Time start = Time::FromCivil(2025, 3, 1, 8, 0, 0)) : now_(start) {}
    Time Now() override {
        std::lock_guard lock(mu_);
        return now_;
    }
    void Advance(Duration d) {
        std::lock_guard lock(mu_);
        now_ = now_.Add(d);
    }
    void Set(Time t) {
        std::lock_guard lock(mu_);
        now_ = t;
    }

private:
    std::mutex mu_;
    Time now_;
};

}  // namespace bexo::test
