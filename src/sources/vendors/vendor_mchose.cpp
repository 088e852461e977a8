// The MCHOSE headset status protocol: "Ue" 01 asks, "Ue" <level> <status> answers. The headset is
// always listed; without an answer it is offline.
#include "base/unicode.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {

std::optional<VendorReading> decodeMCHOSEStatus(std::span<const uint8_t> reply) {
    if (reply.size() < 4 || reply[0] != 0x55 || reply[1] != 0x65) return std::nullopt;
    VendorReading r{-1, ChargeState::Offline};
    if (reply[2] <= 100) r.Level = reply[2];
    switch (reply[3]) {
        case 0x02:
            r.State = ChargeState::Discharging;
            break;
        case 0x03:
            r.State = ChargeState::Charging;
            break;
        case 0x04:
            r.State = ChargeState::Full;
            if (r.Level < 0) r.Level = 100;
            break;
        case 0x1A:
            r.State = ChargeState::Sleeping;
            break;  // the headset is off its dongle's link
        default:
            if (r.Level >= 0) r.State = ChargeState::Discharging;
            break;
    }
    return r;
}

DeviceBattery queryMCHOSEHeadset(const hid::Context& ctx, const hid::DeviceInfo& info) {
    const std::string_view product = unicode::TrimSpace(info.Product);
    DeviceBattery rec = hidRecord(info, product.empty() ? "MCHOSE Headset" : std::string(product), "MCHOSE",
                                  DeviceType::Headset, "2.4 GHz", "MCHOSE BLK");
    rec.State = ChargeState::Offline;
    rec.LastUpdated = readingTime(ctx);

    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return rec;
    std::vector<uint8_t> req(info.OutputReportLen < 3 ? 64 : info.OutputReportLen, 0);
    req[0] = 0x55;
    req[1] = 0x65;
    req[2] = 0x01;
    if (auto r = exchange(*dev, req, hid::Millis(250), hid::Millis(350), 3, decodeMCHOSEStatus)) {
        applyReading(rec, *r);
        rec.LastUpdated = readingTime(ctx);
    }
    return rec;
}

}  // namespace bexo::battery
