#pragma once

#include <vector>

#include "base/time.h"
#include "battery/device.h"
#include "battery/sources.h"

// Five made-up devices for trying the program (and its screens) without hardware.
namespace bexo::battery {

// The demonstration fleet (a zero time means now).
std::vector<DeviceBattery> DemoDevices(Time now);
// Sources that give the fleet and nothing else; a manager made on them keeps its history in memory only.
Sources DemoSources();

}  // namespace bexo::battery
