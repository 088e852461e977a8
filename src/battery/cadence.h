#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/signal.h"
#include "base/time.h"
#include "battery/device.h"

// When the polling loop runs its next pass: the poll interval stretched while the user is idle, and
// bursts of quick passes after start-up, resume or a device arrival.
namespace bexo::battery {

enum RefreshMode : int {
    RefreshIdle = 0,
    RefreshStartup = 1,
    RefreshResume = 2,
    RefreshArrival = 3,
};

// The burst of quick passes after start-up, resume or a device arrival: devices take a few seconds to
// report after such events.
struct RefreshPolicy {
    RefreshMode mode = RefreshIdle;
    size_t step = 0;
    std::set<std::string> awakeBefore;  // awake (discharging, charging, full) when the burst began
    std::set<std::string> readyBefore;  // had a level when the burst began

    // A burst of the given mode, starting from the list shown now.
    static RefreshPolicy Begin(RefreshMode mode, const std::vector<DeviceBattery>& current);
    // The delay before the next pass of the burst, or 0 when the burst is over (or there is none).
    Duration NextDelay(const std::vector<DeviceBattery>& devices);
};

// The wait between passes: real time in the program, a hand-driven clock in tests.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits up to d for a refresh request or the stop on wake.
    virtual Signal::Wake Wait(Signal& wake, Duration d) = 0;
};
Waiter& RealWaiter();

// How long the user has not touched keyboard or mouse (platform adapter; 0 where unknown).
Duration UserIdleDuration();
// The poll interval, stretched while the user is idle.
Duration smartInterval(int64_t pollIntervalSec, Duration idle);

}  // namespace bexo::battery
