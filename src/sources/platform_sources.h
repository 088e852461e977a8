#pragma once

#include "battery/sources.h"

namespace bexo::battery {

// The sources this build has: the HID protocols over the platform's HID access, the radios, XInput and
// the system battery.
Sources PlatformSources();

}  // namespace bexo::battery
