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

VendorReading dualSenseStatus(uint8_t status) {
    const int64_t low = status & 0x0F;
    switch (status >> 4) {
        case 1:
            return {std::min<int64_t>(low * 10 + 5, 100), ChargeState::Charging};
        case 2:
            return {100, ChargeState::Full};
        default:
            return {std::min<int64_t>(low * 10 + 5, 100), ChargeState::Discharging};
    }
}

// Bit 4 is the cable; on the cable the low nibble counts up to 10 and above means full.
VendorReading dualShock4Status(uint8_t status) {
    const int64_t low = status & 0x0F;
    if (status & 0x10) {
        if (low >= 10) return {100, ChargeState::Full};
        return {low * 10, ChargeState::Charging};
    }
    return {std::min<int64_t>(low * 10 + 5, 100), ChargeState::Discharging};
}

}  // namespace

std::optional<SonyReading> decodeSonyController(SonyGeneration gen, uint16_t inputReportLen,
                                                std::span<const uint8_t> report) {
    if (report.size() < 35) return std::nullopt;
    const bool usbCollection = inputReportLen == usbInputLen;
    if (gen == SonyGeneration::DualSense) {
        if (report[0] == 0x01 && usbCollection && report.size() >= 54)
            return SonyReading{dualSenseStatus(report[53]), "USB"};
        if (report[0] == 0x31 && report.size() >= 55) return SonyReading{dualSenseStatus(report[54]), "Bluetooth"};
        return std::nullopt;
    }
    if (report[0] == 0x01 && usbCollection) return SonyReading{dualShock4Status(report[30]), "USB"};
    if (report[0] == 0x11) return SonyReading{dualShock4Status(report[32]), "Bluetooth"};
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
    if (!r) return std::nullopt;
    DeviceBattery rec = hidRecord(info, model->name, "Sony", DeviceType::Gamepad, r->Connection, "Sony HID");
    applyReading(rec, r->Reading);
    rec.LastUpdated = readingTime(ctx);
    return rec;
}

}  // namespace bexo::battery
