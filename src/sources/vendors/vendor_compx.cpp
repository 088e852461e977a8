// The 17-byte protocol of Compx mouse dongles: a link check first, then the battery request. A dongle
// that answers nothing is still reported (offline) so that its collections are not read again.
#include "base/format.h"
#include "base/unicode.h"
#include "hid/usb_ids.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

constexpr hid::Millis ioTimeout{250};
constexpr hid::Millis batteryReadTimeout{300};
constexpr hid::Millis gap{40};

std::string compxName(const hid::DeviceInfo& info) {
    const std::string_view product = unicode::TrimSpace(info.Product);
    const bool dongle = unicode::ToLower(product).find("dongle") != std::string::npos;
    if (!product.empty() && !dongle) return std::string(product);
    if (info.VendorID == hid::kVendorCompx && info.ProductID == hid::kProductCompx8K)
        return "ATK / Compx Wireless Mouse (8K)";
    if (product.empty()) return Sprintf("Compx Wireless Mouse (%04X:%04X)", info.VendorID, info.ProductID);
    return std::string(product);
}

}  // namespace

// 08 <command>, zeros, and a last byte that brings the sum of all seventeen to 0x55.
std::array<uint8_t, 17> compxRequest(uint8_t command) {
    std::array<uint8_t, 17> req{};
    req[0] = 0x08;
    req[1] = command;
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i)
        sum = uint8_t(sum + req[i]);
    req[16] = uint8_t(0x55 - sum);
    return req;
}

// Byte 6 of the link reply is 0 while the mouse is off or out of range.
bool compxLinkDown(std::span<const uint8_t> reply) {
    return reply.size() >= 7 && reply[0] == 0x08 && reply[1] == 0x03 && reply[6] == 0;
}

// Level at 6, charger at 7 (1: on the cable), cell voltage big-endian at 8 and 9.
std::optional<VendorReading> decodeCompxBattery(std::span<const uint8_t> reply) {
    if (reply.size() < 10 || reply[0] != 0x08 || reply[1] != 0x04 || reply[6] > 100) return std::nullopt;
    const int64_t level = reply[6];
    VendorReading r{level, ChargeState::Discharging, uint16_t(reply[8] << 8 | reply[9])};
    if (reply[7] == 1) r.State = level >= 100 ? ChargeState::Full : ChargeState::Charging;
    return r;
}

std::optional<DeviceBattery> queryCompxMouse(const hid::Context& ctx, const hid::DeviceInfo& info) {
    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return std::nullopt;
    dev->Flush();

    DeviceBattery rec = hidRecord(info, compxName(info), info.Manufacturer, DeviceType::Mouse, "2.4 GHz", "Compx 17B");
    rec.State = ChargeState::Sleeping;

    const auto link = compxRequest(0x03);
    if (!dev->Write(link, ioTimeout)) return std::nullopt;
    if (auto reply = dev->Read(ioTimeout); reply && compxLinkDown(*reply)) {
        rec.LastUpdated = readingTime(ctx);
        return rec;
    }

    pause(ctx, gap);
    const auto ask = compxRequest(0x04);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) pause(ctx, gap);
        if (!dev->Write(ask, ioTimeout)) break;
        for (int i = 0; i < 3; ++i) {
            auto reply = dev->Read(batteryReadTimeout);
            if (!reply) break;
            if (auto r = decodeCompxBattery(*reply)) {
                applyReading(rec, *r);
                rec.LastUpdated = readingTime(ctx);
                return rec;
            }
        }
    }
    rec.State = ChargeState::Offline;
    rec.LastUpdated = readingTime(ctx);
    return rec;
}

}  // namespace bexo::battery
