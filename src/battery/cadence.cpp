#include "battery/cadence.h"

#include <algorithm>

#include "battery/status.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

bool awake(const DeviceBattery& d) {
    return d.State == ChargeState::Discharging || d.State == ChargeState::Charging || d.State == ChargeState::Full;
}

class realWaiter final : public Waiter {
public:
    Signal::Wake Wait(Signal& wake, Duration d) override { return wake.WaitFor(d); }
};

}  // namespace

Waiter& RealWaiter() {
    static realWaiter w;
    return w;
}

Duration smartInterval(int64_t pollIntervalSec, Duration idle) {
    const Duration base = PollInterval(pollIntervalSec);
    // Nobody is looking: fewer HID and Bluetooth queries.
    if (idle >= 10min) return std::max<Duration>(base, 180s);
    if (idle >= 2min) return std::max<Duration>(base, 60s);
    return base;
}

RefreshPolicy RefreshPolicy::Begin(RefreshMode mode, const std::vector<DeviceBattery>& current) {
    RefreshPolicy p{mode, 0, {}, {}};
    for (const auto& d : current) {
        if (d.Level >= 0) p.readyBefore.insert(d.ID);
        if (awake(d)) p.awakeBefore.insert(d.ID);
    }
    return p;
}

Duration RefreshPolicy::NextDelay(const std::vector<DeviceBattery>& devices) {
    static const std::vector<Duration> kStartup = {3s, 7s, 15s};
    static const std::vector<Duration> kBurst = {3s, 5s, 10s, 15s};
    if (mode == RefreshIdle) return Duration(0);
    const std::vector<Duration>* schedule = nullptr;
    if (mode == RefreshStartup)
        schedule = &kStartup;
    else if (mode == RefreshResume || mode == RefreshArrival)
        schedule = &kBurst;
    if (!schedule || step >= schedule->size()) {
        *this = {};
        return Duration(0);
    }
    const bool pending = std::any_of(devices.begin(), devices.end(),
                                     [](const auto& d) { return d.Level < 0 && d.State == ChargeState::Unknown; });
    if (mode == RefreshResume && !pending && !awakeBefore.empty()) {
        // Settled once every device that was awake before the sleep reports again (or says it sleeps).
        const bool settled = std::all_of(awakeBefore.begin(), awakeBefore.end(), [&](const std::string& id) {
            return std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
                return d.ID == id && (d.Level >= 0 || d.State == ChargeState::Sleeping);
            });
        });
        if (settled) {
            *this = {};
            return Duration(0);
        }
    }
    if (mode == RefreshArrival && !pending) {
        const bool newDevice = std::any_of(devices.begin(), devices.end(),
                                           [&](const auto& d) { return d.Level >= 0 && !readyBefore.count(d.ID); });
        if (newDevice) {
            *this = {};
            return Duration(0);
        }
    }
    return (*schedule)[step++];
}

}  // namespace bexo::battery
