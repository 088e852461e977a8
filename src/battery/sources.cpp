#include "battery/sources.h"

#include "battery/ble_adverts.h"
#include "battery/bluetooth.h"
#include "battery/xinput.h"

namespace bexo::battery {

// The vendor protocols and generic HID join as their adapters are built.
Sources PlatformSources() {
    Sources s;
    s.EnumerateHID = [] { return hid::PlatformBackend().EnumerateWithDiagnostics(); };
    s.ReadXInput = [] { return scanXInput(*PlatformXInput(), SystemClock()); };
    s.ReadBluetoothPnP = [] { return scanBluetoothPnP(*PlatformDeviceTree(), SystemClock()); };
    s.ReadBLEGATT = [] { return scanBLEGattBattery(*PlatformGattPort(), *PlatformDeviceTree(), SystemClock()); };
    s.ReadBLEAdvertisements = [](Time now) { return scanBLEAdvertDevices(ProcessAdvertTable(), now); };
    s.ReadSystemBattery = [] { return scanSystemBattery(*PlatformPower(), SystemClock()); };
    s.DiagnoseBluetooth = [] { return DiagnoseBluetooth(*PlatformDeviceTree(), *PlatformGattPort(), SystemClock()); };
    s.StartBLEWatcher = [](std::function<void()> onUpdate) { return StartPlatformBLEWatcher(std::move(onUpdate)); };
    return s;
}

}  // namespace bexo::battery
