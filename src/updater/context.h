#pragma once

#include <atomic>
#include <chrono>

namespace bexo::updater {

// How long a caller lets a network operation run, and a flag that ends it sooner. The adapters turn
// the deadline into their own time-outs and look at the flag between blocks.
struct Context {
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* Cancel = nullptr;

    static Context WithTimeout(std::chrono::milliseconds d) {
        Context c;
        c.Deadline = std::chrono::steady_clock::now() + d;
        return c;
    }
    bool Done() const { return (Cancel && Cancel->load()) || std::chrono::steady_clock::now() >= Deadline; }
    // Why Done is true.
    const char* Reason() const { return (Cancel && Cancel->load()) ? "context canceled" : "context deadline exceeded"; }
    // The smaller of cap and the time left (zero once the deadline has passed).
    std::chrono::milliseconds Budget(std::chrono::milliseconds cap) const {
        if (Deadline == std::chrono::steady_clock::time_point::max()) return cap;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return std::chrono::milliseconds(0);
        return left < cap ? left : cap;
    }
};

}  // namespace bexo::updater
