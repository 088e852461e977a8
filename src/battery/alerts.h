#pragma once

#include <cstdint>

#include "battery/device.h"

namespace bexo::battery {

enum AlertTier : int {
    AlertNone = 0,
    AlertLow = 1,
    AlertCritical = 2,
    AlertEmergency = 3,
};

// Which tiers have fired since the device last re-armed; each fires once per discharge.
struct AlertLatch {
    bool Low = false;
    bool Critical = false;
    bool Emergency = false;
    bool operator==(const AlertLatch&) const = default;
};

struct LowAlertEvent {
    DeviceBattery Device;
    AlertTier Tier = AlertNone;
};

// The tier to raise for this reading at the given threshold (below 0: alerts off, muted or snoozed),
// updating the latch. Without a latch nothing is raised.
AlertTier EvaluateLowAlert(int64_t threshold, AlertLatch* latch, const DeviceBattery& d);

}  // namespace bexo::battery
