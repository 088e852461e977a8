#include "battery/alerts.h"

namespace bexo::battery {

AlertTier EvaluateLowAlert(int64_t threshold, AlertLatch* latch, const DeviceBattery& d) {
    if (!latch) return AlertNone;
    if (threshold >= 0 && d.State != ChargeState::Charging && d.State != ChargeState::Full) {
        // A reading without a fresh level (asleep, offline, unknown) neither fires nor re-arms.
        if (d.State != ChargeState::Discharging || d.Level < 0 || d.Level > 100) return AlertNone;
        if (d.Level <= threshold + 10) {
            if (d.Level <= 5 && !latch->Emergency) {
                *latch = {true, true, true};
                return AlertEmergency;
            }
            // The critical tier only makes sense above it: a threshold of 10 or less goes straight
            // from low to emergency.
            if (threshold >= 11 && d.Level <= 10 && !latch->Critical) {
                latch->Low = latch->Critical = true;
                return AlertCritical;
            }
            if (d.Level <= threshold && !latch->Low) {
                latch->Low = true;
                return AlertLow;
            }
            return AlertNone;
        }
    }
    // Re-arm: well above the threshold, on the charger, or alerts off for the device. The band of 10
    // points above the threshold keeps a level that wobbles around it from firing twice.
    *latch = {};
    return AlertNone;
}

}  // namespace bexo::battery
