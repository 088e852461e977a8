// The request/response families of the second dispatch stage: ASUS ROG, Keychron VIA, Rapoo, JBL
// Quantum, Astro and Sony INZONE. Each asks with one output report and reads the level and a charge
// byte from the reply.
#include "battery/brands.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

std::optional<VendorReading> levelAt(std::span<const uint8_t> reply, size_t level, size_t charge) {
    if (reply.size() <= std::max(level, charge) || reply[level] > 100) return std::nullopt;
    return VendorReading{reply[level], chargeByteState(reply[charge], reply[level])};
}

struct Family {
    const char* vendor;
    DeviceType type;  // None: guessed from the name
    const char* connection;
    const char* protocol;
};

std::optional<DeviceBattery> recordOf(const hid::Context& ctx, const hid::DeviceInfo& info, const Family& f,
                                      const VendorReading& r) {
    const std::string name = cleanHIDDeviceName(info);
    DeviceBattery rec = hidRecord(info, name, f.vendor, f.type == DeviceType::None ? guessDeviceType(name) : f.type,
                                  f.connection, f.protocol);
    applyReading(rec, r);
    rec.LastUpdated = rec.ConfirmedAt = readingTime(ctx);
    return rec;
}

template <class Decode>
std::optional<DeviceBattery> askOnce(const hid::Context& ctx, const hid::DeviceInfo& info,
                                     std::initializer_list<uint8_t> head, Decode decode, const Family& f) {
    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return std::nullopt;
    const auto req = requestOf(info, head);
    auto r = exchange(*dev, req, hid::Millis(200), hid::Millis(250), 1, decode);
    if (!r) return std::nullopt;
    return recordOf(ctx, info, f, *r);
}

}  // namespace

std::optional<VendorReading> decodeAsusROG(std::span<const uint8_t> reply) {
    if (reply.size() < 6 || reply[1] != 0x12 || reply[2] != 0x07) return std::nullopt;
    return levelAt(reply, 4, 3);
}

std::optional<VendorReading> decodeKeychronVIA(std::span<const uint8_t> reply) {
    if (reply.size() < 5 || reply[1] != 0x07) return std::nullopt;
    return levelAt(reply, 3, 2);
}

std::optional<VendorReading> decodeRapoo(std::span<const uint8_t> reply) {
    if (reply.size() < 7 || reply[0] != 0x07) return std::nullopt;
    return levelAt(reply, 4, 5);
}

std::optional<VendorReading> decodeJBLQuantum(std::span<const uint8_t> reply) {
    if (reply.size() < 5 || reply[0] != 0x06 || reply[1] != 0x18) return std::nullopt;
    return levelAt(reply, 3, 4);
}

std::optional<VendorReading> decodeAstro(std::span<const uint8_t> reply) {
    if (reply.size() < 6 || reply[1] != 0x72) return std::nullopt;
    return levelAt(reply, 4, 5);
}

std::optional<VendorReading> decodeSonyInzone(std::span<const uint8_t> reply) {
    if (reply.size() < 7 || reply[0] != 0x02) return std::nullopt;
    return levelAt(reply, 5, 6);
}

// The keyboard-side MCU may send other reports in between; up to three are looked at, and a short or
// failed read ends the wait.
std::optional<DeviceBattery> queryAsusROG(const hid::Context& ctx, const hid::DeviceInfo& info) {
    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return std::nullopt;
    dev->Flush();
    const auto req = requestOf(info, {0x00, 0x12, 0x07});
    if (!dev->Write(req, hid::Millis(250))) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        auto reply = dev->Read(hid::Millis(250));
        if (!reply || reply->size() < 6) return std::nullopt;
        if (auto r = decodeAsusROG(*reply))
            return recordOf(ctx, info, {"ASUS ROG", DeviceType::None, "2.4 GHz", "ASUS ROG HID"}, *r);
    }
    return std::nullopt;
}

std::optional<DeviceBattery> queryKeychronVIA(const hid::Context& ctx, const hid::DeviceInfo& info) {
    return askOnce(ctx, info, {0x00, 0x07, 0x01}, decodeKeychronVIA,
                   {"Keychron", DeviceType::Keyboard, "2.4 GHz / USB", "Keychron VIA"});
}

std::optional<DeviceBattery> queryRapooMouse(const hid::Context& ctx, const hid::DeviceInfo& info) {
    if (info.OutputReportLen < 8) return std::nullopt;
    return askOnce(ctx, info, {0x07, 0x01, 0x00, 0x04}, decodeRapoo,
                   {"Rapoo", DeviceType::Mouse, "2.4 GHz", "Rapoo HID"});
}

std::optional<DeviceBattery> queryJBLQuantum(const hid::Context& ctx, const hid::DeviceInfo& info) {
    return askOnce(ctx, info, {0x06, 0x18}, decodeJBLQuantum,
                   {"JBL", DeviceType::Headset, "2.4 GHz", "JBL Quantum HID"});
}

std::optional<DeviceBattery> queryAstroHeadset(const hid::Context& ctx, const hid::DeviceInfo& info) {
    return askOnce(ctx, info, {0x02, 0x72}, decodeAstro, {"Astro", DeviceType::Headset, "2.4 GHz", "Astro HID"});
}

std::optional<DeviceBattery> querySonyInzone(const hid::Context& ctx, const hid::DeviceInfo& info) {
    if (info.OutputReportLen < 8) return std::nullopt;
    return askOnce(ctx, info, {0x02, 0x00, 0x00, 0x10}, decodeSonyInzone,
                   {"Sony", DeviceType::Headset, "2.4 GHz", "Sony INZONE"});
}

}  // namespace bexo::battery
