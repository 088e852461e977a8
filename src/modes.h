#pragma once

#include <functional>
#include <string>
#include <vector>

#include "battery/sources.h"
#include "hid/hid.h"

namespace bexo {

// What the command-line modes reach devices through: the real platform in the program, the devices of
// a trace file in the trace player.
struct ModeDeps {
    hid::Backend* HID = nullptr;                // the diagnostics listing
    std::function<battery::Sources()> sources;  // the refresh pass (and the Bluetooth diagnostics)
};

// RunMain over other device sources.
int RunModes(const std::vector<std::string>& argv, const ModeDeps& deps);

}  // namespace bexo
