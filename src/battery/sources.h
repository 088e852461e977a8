#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/time.h"
#include "battery/device.h"
#include "battery/earbuds.h"
#include "battery/poll_plan.h"
#include "hid/hid.h"

namespace bexo::battery {

// Vendor/product pairs ("%04X:%04X") that a vendor protocol has handled in this pass; the generic HID
// reader leaves them alone.
using ClaimedSet = std::set<std::string>;

struct VendorScan {
    std::vector<DeviceBattery> Devices;
    ClaimedSet Claimed;
};

// A task a source runs in the background (the HID arrival listener, the BLE advertisement watcher).
class BackgroundSource {
public:
    virtual ~BackgroundSource() = default;
    virtual void Stop() = 0;
    // Asks the listener to look at the device list again now (non-blocking).
    virtual void RequestRescan() {}
};

// The device sources of a refresh pass, asked in this order. Each returns its records (possibly none)
// and never fails the pass; a source this build does not have is left empty and gives nothing.
struct Sources {
    std::function<Result<hid::Enumeration>()> EnumerateHID;
    std::function<VendorScan(const std::vector<hid::DeviceInfo>&)> ScanVendorDrivers;
    std::function<std::vector<DeviceBattery>(const std::vector<hid::DeviceInfo>&, const ClaimedSet&)> ScanGenericHID;
    std::function<std::vector<DeviceBattery>()> ReadXInput;
    // The paired Bluetooth devices, which earbuds heard in advertisements are matched against.
    std::function<std::vector<PairedBluetooth>()> ReadPairedBluetooth;
    std::function<std::vector<DeviceBattery>()> ReadBluetoothPnP;
    std::function<std::vector<DeviceBattery>()> ReadBLEGATT;
    // The senders of earbud advertisements heard in the last five minutes before now; the pass makes
    // them into records (battery/earbuds.h).
    std::function<std::vector<AdvertSighting>(Time now)> ReadBLEAdvertisements;
    // Records that need no reading, stamped with the time of the pass (the demonstration fleet).
    std::function<std::vector<DeviceBattery>(Time now)> ReadFleet;
    std::function<std::vector<DeviceBattery>()> ReadSystemBattery;
    // The Bluetooth lines of the diagnostics.
    std::function<std::vector<std::string>()> DiagnoseBluetooth;
    // Started with the polling loop outside demonstration mode; each calls back when a pass is due.
    std::function<std::unique_ptr<BackgroundSource>(std::function<void()> onEvent)> StartHIDListener;
    std::function<std::unique_ptr<BackgroundSource>(std::function<void()> onUpdate)> StartBLEWatcher;
    // Whom the sources ask in a pass and what they count; shared with the manager that runs the passes.
    // Empty: every device is asked in every pass.
    std::shared_ptr<PollPlan> Plan;
};

}  // namespace bexo::battery
