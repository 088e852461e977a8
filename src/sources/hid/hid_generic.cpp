// Devices read through the standard HID battery usages, for those no vendor protocol took.
#include <set>

#include "base/unicode.h"
#include "battery/brands.h"
#include "hid/counting.h"
#include "sources/hid/hid_sources.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {

DeviceType guessHIDDeviceType(std::string_view name, const hid::DeviceInfo& info) {
    if (info.UsagePage == 0x01) {
        if (info.Usage == 0x02) return DeviceType::Mouse;
        if (info.Usage == 0x04 || info.Usage == 0x05) return DeviceType::Gamepad;
        if (info.Usage == 0x06) return DeviceType::Keyboard;
    }
    if (info.UsagePage == 0x0C) return DeviceType::Headset;
    return guessDeviceType(name);
}

std::vector<DeviceBattery> scanHIDGenericBattery(const hid::Context& ctx, const std::vector<hid::DeviceInfo>& devices,
                                                 const ClaimedSet& claimed, PollPlan* plan) {
    const Time now = ctx.Clock->Now();
    std::set<std::string> read;
    std::vector<DeviceBattery> out;
    for (const hid::DeviceInfo& info : devices) {
        const std::string pair = hidIDPair(info);
        if (info.VendorID == 0 || claimed.count(pair) || read.count(pair)) continue;
        // A collection the plan does not ask now gives what it gave last time (a collection without a
        // battery usage costs no request and is looked at every time).
        const std::string key = "generic:" + info.Path;
        if (plan && !plan->Due(key)) {
            if (auto kept = plan->Kept(key); kept && !kept->empty()) {
                read.insert(pair);
                out.push_back(std::move(kept->front()));
                continue;
            }
        }
        // Another collection of the same device may still succeed when this one does not.
        hid::RequestCount requests;
        auto pct = hid::ReadGenericBatteryStrength(*ctx.HID, info);
        const uint32_t sent = requests.Take();
        if (!pct) {
            if (plan && sent > 0) plan->CountRequests("hid:" + pair, sent, now);
            continue;
        }
        read.insert(pair);
        DeviceBattery d;
        d.ID = "hid:" + pair;
        d.Name = cleanHIDDeviceName(info);
        const std::string_view mfg = unicode::TrimSpace(info.Manufacturer);
        d.Vendor = mfg.empty() ? "USB HID" : std::string(mfg);
        d.Type = guessHIDDeviceType(d.Name, info);
        d.Connection = "2.4 GHz / HID";
        d.Protocol = "HID Battery Standard";
        d.Level = d.LastKnown = *pct;
        d.State = *pct >= 100 ? ChargeState::Full : ChargeState::Discharging;
        d.ConfirmedAt = d.LastUpdated = now;
        d.VID = info.VendorID;
        d.PID = info.ProductID;
        if (plan) {
            plan->CountRequests(d.ID, sent, now);
            plan->Asked(key, {d}, false);
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace bexo::battery
