#pragma once

// A simulated stretch of the tray application's life: the real background loop (the manager's polling
// thread, its listener and event readers) over the devices of a trace, on a clock that jumps from one
// wait to the next instead of sleeping, and what the devices were asked and told in that time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/signal.h"
#include "base/time.h"
#include "battery/cadence.h"
#include "battery/poll_plan.h"
#include "battery/sources.h"
#include "replay_hid.h"

namespace bexo::replay {

// A clock that moves only when told; any thread may read it.
class SimClock final : public Clock {
public:
    explicit SimClock(Time t) : t_(t) {}
    Time Now() override;
    void Set(Time t);

private:
    std::mutex mu_;
    Time t_;
};

// "90s", "15m", "24h": 1 s to 30 days, digits and one unit; nothing otherwise.
std::optional<Duration> ParseSoakSpan(std::string_view text);

// The manager's waiter in a simulated run. Asked to wait d, it steps the clock through the timed reports
// and announcements that fall within d, sends each and lets the listener read it (for real, bounded);
// a refresh request that follows ends the wait as Notified. Otherwise the clock moves on by d. Once the
// span is over the signal is closed.
class SoakWaiter final : public battery::Waiter {
public:
    SoakWaiter(SimClock& clock, ReplayBackend& backend, Time end);
    Signal::Wake Wait(Signal& wake, Duration d) override;
    // Returns once the waiter has closed the signal.
    void WaitUntilOver();
    // Waits until the backend is quiet and has been still for that long (bounded, counted when not).
    void Settle(std::chrono::milliseconds still);
    // How many times the listener did not settle within the bound (its reads then raced the clock).
    int Unsettled() const;

private:
    SimClock& clock_;
    ReplayBackend& backend_;
    const Time end_;
    bool first_ = true;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool over_ = false;
    int unsettled_ = 0;
};

struct SoakRun {
    battery::Sources sources;
    ReplayBackend* backend = nullptr;
    SimClock* clock = nullptr;
    Duration span{};
};

// Runs the loop for the span, with no settings and no files, on an idle day, and gives the report: a
// line per record in the order first published ("ID  NAME: requests N, events M, level updates U,
// longest wait W s"), then a line per receiver whose empty slots were asked.
std::string RunSoak(SoakRun run);

}  // namespace bexo::replay
