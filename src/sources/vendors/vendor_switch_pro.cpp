// The Switch Pro controller streams its state; the full reports carry the battery in byte 2.
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {

// Only the standard full report (0x30) and the subcommand reply (0x21) carry the battery. The simple HID
// report 0x3F has the buttons in byte 2: decoding it would turn the Home button into a charging 5 %.
// Byte 2: top three bits the level step, bit 4 the charger.
std::optional<VendorReading> decodeSwitchPro(std::span<const uint8_t> report) {
    if (report.size() < 3 || (report[0] != 0x21 && report[0] != 0x30)) return std::nullopt;
    static constexpr int64_t ladder[8] = {5, 20, 50, 75, 100, 100, 100, 100};
    const int64_t level = ladder[report[2] >> 5];
    ChargeState state(ChargeState::Discharging);
    if (report[2] & 0x10) state = level >= 100 ? ChargeState::Full : ChargeState::Charging;
    return VendorReading{level, state};
}

std::optional<DeviceBattery> querySwitchPro(const hid::Context& ctx, const hid::DeviceInfo& info) {
    auto dev = openWith(ctx, info, &hid::Backend::OpenReadOnly);
    if (!dev) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        auto report = dev->Read(hid::Millis(250));
        if (!report) continue;  // a missed report is not the end: the next one follows
        if (auto r = decodeSwitchPro(*report)) {
            DeviceBattery rec = hidRecord(info, cleanHIDDeviceName(info), "Nintendo", DeviceType::Gamepad,
                                          "USB / Bluetooth", "Switch Pro HID");
            applyReading(rec, *r);
            rec.LastUpdated = rec.ConfirmedAt = readingTime(ctx);
            return rec;
        }
    }
    return std::nullopt;
}

}  // namespace bexo::battery
