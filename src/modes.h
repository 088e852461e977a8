#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "battery/sources.h"
#include "hid/hid.h"

namespace bexo {

// What the command-line modes reach devices through: the real platform in the program, the devices of
// a trace file in the trace player.
struct ModeDeps {
    hid::Backend* HID = nullptr;                // the diagnostics listing
    std::function<battery::Sources()> sources;  // the refresh pass (and the Bluetooth diagnostics)
    Clock* clock = &SystemClock();              // the time of a pass and of its printed snapshot
};

// RunMain over other device sources.
int RunModes(const std::vector<std::string>& argv, const ModeDeps& deps);

}  // namespace bexo
