#include "battery/sources.h"

#include "battery/hid_sources.h"

namespace bexo::battery {

// The HID sources are wired; XInput, the Bluetooth and BLE sources and the system battery join as their
// adapters are built.
Sources PlatformSources() {
    Sources s;
    // One cache for the life of the process: feature indexes outlive a pass.
    static const auto cache = std::make_shared<HidppFeatureCache>();
    AddHIDSources(s, hid::PlatformContext(), cache);
    return s;
}

}  // namespace bexo::battery
