#pragma once

#include <memory>

#include "battery/sources.h"
#include "replay_hid.h"
#include "sources/hid/hid_sources.h"

namespace bexo::replay {

// What the trace's HID section answers: the backend, and the clock and pause its protocols use (the
// player's clock; the pause returns at once).
struct HIDReplay {
    std::unique_ptr<ReplayBackend> backend;
    Clock* clock = &SystemClock();
    std::shared_ptr<battery::HidppFeatureCache> cache = std::make_shared<battery::HidppFeatureCache>();
    std::shared_ptr<battery::PollPlan> plan = std::make_shared<battery::PollPlan>();
    hid::Context Context() const;
};

// Fills the HID members of sources from the replay.
void FillHIDSources(const HIDReplay& r, battery::Sources& sources);

// Every field of each record, under the record's own JSON names, as a JSON list.
std::string RecordsJSON(const std::vector<battery::DeviceBattery>& devices);

}  // namespace bexo::replay
