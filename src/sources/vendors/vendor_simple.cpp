// The simple request/response headsets: HyperX, SteelSeries and Corsair. Each answers one output report
// with one input report that carries the level.
#include "base/unicode.h"
#include "battery/brands.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

constexpr hid::Millis writeTimeout{200};
constexpr hid::Millis readTimeout{250};

std::string productOr(const hid::DeviceInfo& info, std::string_view fallback) {
    const std::string_view p = unicode::TrimSpace(info.Product);
    return std::string(p.empty() ? fallback : p);
}

bool reportsAtLeast(const hid::DeviceInfo& info, uint16_t n) {
    return info.OutputReportLen >= n && info.InputReportLen >= n;
}

// One request, one reply; the record on a reading.
template <class Decode>
std::optional<DeviceBattery> askOnce(const hid::Context& ctx, const hid::DeviceInfo& info,
                                     std::initializer_list<uint8_t> head, Decode decode, DeviceBattery rec) {
    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return std::nullopt;
    const auto req = requestOf(info, head);
    auto r = exchange(*dev, req, writeTimeout, readTimeout, 1, decode);
    if (!r) return std::nullopt;
    applyReading(rec, *r);
    rec.LastUpdated = readingTime(ctx);
    return rec;
}

}  // namespace

// The headset reports its level at byte 7 and no charge state.
std::optional<VendorReading> decodeHyperX(std::span<const uint8_t> reply) {
    if (reply.size() < 8 || reply[0] != 0x06 || reply[7] > 100) return std::nullopt;
    return VendorReading{reply[7], ChargeState::Discharging};
}

std::optional<VendorReading> decodeSteelSeries(std::span<const uint8_t> reply) {
    if (reply.size() < 5 || reply[0] != 0x06 || reply[1] != 0xB0 || reply[2] > 100) return std::nullopt;
    return VendorReading{reply[2], reply[3] == 1 ? ChargeState::Charging : ChargeState::Discharging};
}

// Bit 7 of the level byte is the charger flag.
std::optional<VendorReading> decodeCorsair(std::span<const uint8_t> reply) {
    if (reply.size() < 5 || reply[0] != 0x64) return std::nullopt;
    const int64_t level = reply[2] & 0x7F;
    if (level > 100) return std::nullopt;
    return VendorReading{level, (reply[2] & 0x80) ? ChargeState::Charging : ChargeState::Discharging};
}

std::optional<DeviceBattery> queryHyperXHeadset(const hid::Context& ctx, const hid::DeviceInfo& info) {
    if (!reportsAtLeast(info, 20)) return std::nullopt;
    return askOnce(ctx, info, {0x06, 0xFF, 0xBB, 0x02}, decodeHyperX,
                   hidRecord(info, productOr(info, "HyperX Wireless Headset"), "HyperX", DeviceType::Headset, "2.4 GHz",
                             "HyperX HID"));
}

std::optional<DeviceBattery> querySteelSeries(const hid::Context& ctx, const hid::DeviceInfo& info) {
    if (!reportsAtLeast(info, 16)) return std::nullopt;
    const std::string name = productOr(info, "SteelSeries Wireless");
    return askOnce(ctx, info, {0x06, 0xB0}, decodeSteelSeries,
                   hidRecord(info, name, "SteelSeries", guessDeviceType(name), "2.4 GHz", "SteelSeries HID"));
}

std::optional<DeviceBattery> queryCorsair(const hid::Context& ctx, const hid::DeviceInfo& info) {
    if (!reportsAtLeast(info, 16)) return std::nullopt;
    const std::string name = productOr(info, "Corsair Wireless");
    return askOnce(ctx, info, {0xC9, 0x64}, decodeCorsair,
                   hidRecord(info, name, "Corsair", guessDeviceType(name), "2.4 GHz", "Corsair HID"));
}

}  // namespace bexo::battery
