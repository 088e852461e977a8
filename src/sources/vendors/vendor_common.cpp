#include "sources/vendors/vendor_common.h"

#include <algorithm>

#include "base/format.h"

namespace bexo::battery {

ChargeState chargeByteState(uint8_t charge, int64_t level) {
    if (charge == 1) return level >= 100 ? ChargeState::Full : ChargeState::Charging;
    return ChargeState::Discharging;
}

DeviceBattery hidRecord(const hid::DeviceInfo& info, std::string name, std::string vendor, DeviceType type,
                        std::string connection, std::string protocol) {
    DeviceBattery rec;
    rec.ID = Sprintf("hid:%04X:%04X", info.VendorID, info.ProductID);
    rec.Name = std::move(name);
    rec.Vendor = std::move(vendor);
    rec.Type = type;
    rec.Connection = std::move(connection);
    rec.Protocol = std::move(protocol);
    rec.VID = info.VendorID;
    rec.PID = info.ProductID;
    return rec;
}

void applyReading(DeviceBattery& rec, const VendorReading& r) {
    rec.Level = r.Level;
    rec.LastKnown = r.Level;
    rec.State = r.State;
    rec.VoltageMV = r.VoltageMV;
}

Time readingTime(const hid::Context& ctx) {
    return ctx.Clock ? ctx.Clock->Now() : Now();
}

void pause(const hid::Context& ctx, hid::Millis d) {
    if (ctx.Sleep) ctx.Sleep(d);
}

hid::DevicePtr openWith(const hid::Context& ctx, const hid::DeviceInfo& info, OpenFn opener) {
    if (!ctx.HID) return nullptr;
    auto dev = (ctx.HID->*opener)(info);
    if (!dev || !*dev) return nullptr;
    return std::move(*dev);
}

std::vector<uint8_t> requestOf(const hid::DeviceInfo& info, std::initializer_list<uint8_t> head, size_t minLen) {
    std::vector<uint8_t> req(std::max<size_t>({info.OutputReportLen, minLen, head.size()}), 0);
    std::copy(head.begin(), head.end(), req.begin());
    return req;
}

}  // namespace bexo::battery
