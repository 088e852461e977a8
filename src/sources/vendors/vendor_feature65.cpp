// The 65-byte feature-report protocol of Glorious mice and of the Nordic-based mice of Endgame Gear,
// Lamzu / VGN and Pulsar: command 0x83 asks for the battery, its answer echoes the command.
#include "base/unicode.h"
#include "hid/usb_ids.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

constexpr uint8_t cmdBattery = 0x83;

std::optional<DeviceBattery> queryFeature65(const hid::Context& ctx, const hid::DeviceInfo& info, std::string vendor,
                                            std::string protocol) {
    auto dev = openWith(ctx, info, &hid::Backend::OpenFeature);
    if (!dev) return std::nullopt;
    const auto req = feature65Request();
    if (!dev->SetFeature(req)) return std::nullopt;
    pause(ctx, hid::Millis(45));
    auto reply = dev->GetFeature(0);
    if (!reply) return std::nullopt;
    auto r = decodeFeature65(*reply);
    if (!r) return std::nullopt;
    DeviceBattery rec =
        hidRecord(info, cleanHIDDeviceName(info), std::move(vendor), DeviceType::Mouse, "2.4 GHz", std::move(protocol));
    applyReading(rec, *r);
    rec.LastUpdated = rec.ConfirmedAt = readingTime(ctx);
    return rec;
}

std::string nordicVendor(const hid::DeviceInfo& info) {
    const std::string_view m = unicode::TrimSpace(info.Manufacturer);
    if (!m.empty()) return std::string(m);
    switch (info.VendorID) {
        case hid::kVendorEndgameGear:
            return "Endgame Gear";
        case hid::kVendorLamzuVGN:
            return "Lamzu / VGN";
        case hid::kVendorPulsar:
            return "Pulsar";
        default:
            return "";
    }
}

}  // namespace

std::array<uint8_t, 65> feature65Request() {
    std::array<uint8_t, 65> req{};
    req[3] = 0x02;
    req[4] = 0x02;
    req[6] = cmdBattery;
    return req;
}

// Charge byte at 7, level at 8. A buffer without the echo is the answer to something else (or the
// mouse has not answered yet) even when byte 8 looks like a level.
std::optional<VendorReading> decodeFeature65(std::span<const uint8_t> reply) {
    if (reply.size() < 10 || reply[6] != cmdBattery || reply[8] > 100) return std::nullopt;
    return VendorReading{reply[8], chargeByteState(reply[7], reply[8])};
}

std::optional<DeviceBattery> queryGloriousMouse(const hid::Context& ctx, const hid::DeviceInfo& info) {
    return queryFeature65(ctx, info, "Glorious", "Glorious HID");
}

std::optional<DeviceBattery> queryNordic65Mouse(const hid::Context& ctx, const hid::DeviceInfo& info) {
    return queryFeature65(ctx, info, nordicVendor(info), "Nordic 65B HID");
}

}  // namespace bexo::battery
