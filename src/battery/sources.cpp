#include "battery/sources.h"

namespace bexo::battery {

// HID enumeration is the only source wired so far; the vendor protocols, generic HID, XInput, the
// Bluetooth and BLE sources and the system battery join as their adapters are built.
Sources PlatformSources() {
    Sources s;
    s.EnumerateHID = [] { return hid::PlatformBackend().EnumerateWithDiagnostics(); };
    return s;
}

}  // namespace bexo::battery
