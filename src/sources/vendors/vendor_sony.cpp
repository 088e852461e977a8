// Sony game controllers stream their input reports; the battery sits in a status byte whose place
// depends on the generation and the link.
#include <algorithm>

#include "hid/usb_ids.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

struct SonyModel {
    uint16_t pid;
    SonyGeneration gen;
    const char* name;
};

constexpr SonyModel sonyModels[] = {
    {hid::kProductDualShock4, SonyGeneration::DualShock4, "DualShock 4"},
    {hid::kProductDualShock4V2, SonyGeneration::DualShock4, "DualShock 4"},
    {hid::kProductDualShock4Adapter, SonyGeneration::DualShock4, "DualShock 4"},
    {hid::kProductDualSense, SonyGeneration::DualSense, "DualSense Controller"},
    {hid::kProductDualSenseEdge, SonyGeneration::DualSense, "DualSense Edge"},
};

// The USB collection's input report is 64 bytes. Over Bluetooth the controllers send the short report
// 0x01 until they are switched to full reports, and Windows pads it with zeros to the collection's
// length, so on any other collection report 0x01 carries no battery at all.
constexpr uint16_t usbInputLen = 64;

// The low nibble counts tenths of the battery; the high nibble is the charger's state. Only 0
// (discharging), 1 (charging) and 2 (full) carry a level: 0xA and 0xB are a voltage or temperature fault
// that stops charging, 0xF a charging error, and other values have no meaning.
std::optional<VendorReading> dualSenseStatus(uint8_t status) {
    const int64_t low = status & 0x0F;
    switch (status >> 4) {
        case 0:
            return VendorReading{std::min<int64_t>(low * 10 + 5, 100), ChargeState::Discharging};
        case 1:
            return VendorReading{std::min<int64_t>(low * 10 + 5, 100), ChargeState::Charging};
        case 2:
            return VendorReading{100, ChargeState::Full};
        default:
            return std::nullopt;
    }
}

// Bit 4 is the cable; on the cable the low nibble counts up to 10, 11 means full, 14 is a voltage or
// temperature fault and 15 a charging error (12 and 13 have no meaning): none of those is a level.
std::optional<VendorReading> dualShock4Status(uint8_t status) {
    const int64_t low = status & 0x0F;
    if (status & 0x10) {
        if (low > 11) return std::nullopt;
        if (low >= 10) return VendorReading{100, ChargeState::Full};
        return VendorReading{low * 10, ChargeState::Charging};
    }
    return VendorReading{std::min<int64_t>(low * 10 + 5, 100), ChargeState::Discharging};
}

// The feature report whose read switches a controller on Bluetooth to its full input report: the
// calibration report, 0x05 over Bluetooth (the DualShock 4 also switches on its USB calibration report,
// 0x02).
constexpr uint8_t calibrationBluetooth = 0x05, calibrationUSB = 0x02;

bool isShortReport(uint16_t inputReportLen, std::span<const uint8_t> report) {
    return !report.empty() && report[0] == 0x01 && inputReportLen != usbInputLen;
}

}  // namespace

std::optional<SonyReading> decodeSonyController(SonyGeneration gen, uint16_t inputReportLen,
                                                std::span<const uint8_t> report) {
    if (report.size() < 35) return std::nullopt;
    const bool usbCollection = inputReportLen == usbInputLen;
    auto reading = [](std::optional<VendorReading> r, const char* link) -> std::optional<SonyReading> {
        if (!r) return std::nullopt;
        return SonyReading{*r, link};
    };
    if (gen == SonyGeneration::DualSense) {
        if (report[0] == 0x01 && usbCollection && report.size() >= 54)
            return reading(dualSenseStatus(report[53]), "USB");
        if (report[0] == 0x31 && report.size() >= 55) return reading(dualSenseStatus(report[54]), "Bluetooth");
        return std::nullopt;
    }
    if (report[0] == 0x01 && usbCollection) return reading(dualShock4Status(report[30]), "USB");
    if (report[0] == 0x11) return reading(dualShock4Status(report[32]), "Bluetooth");
    return std::nullopt;
}

std::optional<DeviceBattery> querySonyController(const hid::Context& ctx, const hid::DeviceInfo& info) {
    const auto model = std::find_if(std::begin(sonyModels), std::end(sonyModels),
                                    [&](const SonyModel& m) { return m.pid == info.ProductID; });
    if (model == std::end(sonyModels)) return std::nullopt;
    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return std::nullopt;
    auto report = dev->Read(hid::Millis(250));
    if (!report) return std::nullopt;
    auto r = decodeSonyController(model->gen, info.InputReportLen, *report);
    // Over Bluetooth the controller sends its short report until the host reads its calibration; once
    // read, it sends the full report until the link drops, so this happens once per connection.
    if (!r && isShortReport(info.InputReportLen, *report)) {
        bool switched = dev->GetFeature(calibrationBluetooth).has_value();
        if (!switched && model->gen == SonyGeneration::DualShock4)
            switched = dev->GetFeature(calibrationUSB).has_value();
        if (!switched) return std::nullopt;
        // Short reports already queued are not what the controller sends now.
        dev->Flush();
        for (int i = 0; i < 2 && !r; ++i) {
            report = dev->Read(hid::Millis(250));
            if (!report) return std::nullopt;
            r = decodeSonyController(model->gen, info.InputReportLen, *report);
        }
    }
    if (!r) return std::nullopt;
    DeviceBattery rec = hidRecord(info, model->name, "Sony", DeviceType::Gamepad, r->Connection, "Sony HID");
    applyReading(rec, r->Reading);
    rec.LastUpdated = readingTime(ctx);
    return rec;
}

}  // namespace bexo::battery
