#include "sources/platform_sources.h"

#include "sources/hid/hid_sources.h"
#include "sources/radio/ble_adverts.h"
#include "sources/radio/bluetooth.h"
#include "sources/radio/xinput.h"

namespace bexo::battery {

Sources PlatformSources() {
    Sources s;
    // One cache for the life of the process: feature indexes outlive a pass.
    static const auto cache = std::make_shared<HidppFeatureCache>();
    // One plan too: what each device was asked and told, and its counts, outlive a pass.
    static const auto plan = std::make_shared<PollPlan>();
    AddHIDSources(s, hid::PlatformContext(), cache, plan);
    s.ReadXInput = [] { return scanXInput(*PlatformXInput(), SystemClock()); };
    s.ReadPairedBluetooth = [] { return scanPairedBluetooth(*PlatformDeviceTree()); };
    s.ReadBluetoothPnP = [] { return scanBluetoothPnP(*PlatformDeviceTree(), SystemClock()); };
    // One set of reads from the device for the life of the process: a read still running is not started
    // again, and the levels read keep their times.
    static const auto gattReads = std::make_shared<GattDeviceReads>(kGattDeviceReadDeadline, SystemClock());
    s.ReadBLEGATT = [] {
        return scanBLEGattBattery(*PlatformGattPort(), *PlatformDeviceTree(), SystemClock(), *gattReads, plan.get());
    };
    s.ReadBLEAdvertisements = [](Time now) { return scanBLEAdverts(ProcessAdvertTable(), now); };
    s.ReadSystemBattery = [] { return scanSystemBattery(*PlatformPower(), SystemClock()); };
    s.DiagnoseBluetooth = [] {
        return DiagnoseBluetooth(*PlatformDeviceTree(), *PlatformGattPort(), SystemClock(), *gattReads);
    };
    s.StartBLEWatcher = [](std::function<void()> onUpdate) { return StartPlatformBLEWatcher(std::move(onUpdate)); };
    return s;
}

}  // namespace bexo::battery
