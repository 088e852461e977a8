// The Razer feature-report protocol: a 91-byte command sent as a feature report, and the answer read
// back as the next feature report of the same ID.
#include "base/format.h"
#include "base/unicode.h"
#include "battery/brands.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

constexpr uint8_t statusSuccess = 0x02;
constexpr uint8_t transactionID = 0x1F;
constexpr uint8_t classPower = 0x07;
constexpr uint8_t cmdBatteryLevel = 0x80;
constexpr uint8_t cmdChargingStatus = 0x84;

}  // namespace

// Report ID, status, transaction ID, three reserved bytes, data size, class, command, 80 argument
// bytes, then the XOR of bytes 3 to 88 and a reserved last byte.
std::array<uint8_t, 91> razerRequest(uint8_t commandClass, uint8_t commandID, uint8_t dataSize) {
    std::array<uint8_t, 91> req{};
    req[2] = transactionID;
    req[6] = dataSize;
    req[7] = commandClass;
    req[8] = commandID;
    uint8_t x = 0;
    for (size_t i = 3; i <= 88; ++i)
        x ^= req[i];
    req[89] = x;
    return req;
}

// The mice sometimes hand back the reply of an earlier or a different command with a success status;
// only a reply that echoes the class and command at bytes 7 and 8 answers this one.
bool razerReplyAccepted(std::span<const uint8_t> reply, uint8_t commandClass, uint8_t commandID) {
    return reply.size() >= 12 && reply[1] == statusSuccess && reply[7] == commandClass && reply[8] == commandID;
}

// The level comes as 0 to 255.
int64_t razerLevel(uint8_t raw) {
    return std::min<int64_t>(int64_t(raw) * 100 / 255, 100);
}

std::optional<std::vector<uint8_t>> razerCommand(const hid::Context& ctx, hid::Device& dev, uint8_t commandClass,
                                                 uint8_t commandID, uint8_t dataSize) {
    const auto req = razerRequest(commandClass, commandID, dataSize);
    if (!dev.SetFeature(req)) return std::nullopt;
    // The mouse needs a moment to prepare the answer.
    pause(ctx, hid::Millis(35));
    auto reply = dev.GetFeature(0);
    if (!reply || !razerReplyAccepted(*reply, commandClass, commandID)) return std::nullopt;
    return std::move(*reply);
}

std::optional<DeviceBattery> queryRazerWireless(const hid::Context& ctx, const hid::DeviceInfo& info) {
    auto dev = openWith(ctx, info, &hid::Backend::OpenFeature);
    if (!dev) return std::nullopt;
    auto level = razerCommand(ctx, *dev, classPower, cmdBatteryLevel, 2);
    if (!level) return std::nullopt;
    const int64_t pct = razerLevel((*level)[10]);
    ChargeState state(ChargeState::Discharging);
    if (auto charging = razerCommand(ctx, *dev, classPower, cmdChargingStatus, 2); charging && (*charging)[10] == 1)
        state = pct >= 100 ? ChargeState::Full : ChargeState::Charging;

    const std::string_view product = unicode::TrimSpace(info.Product);
    const std::string name = product.empty() ? Sprintf("Razer Wireless (%04X)", info.ProductID) : std::string(product);
    DeviceBattery rec = hidRecord(info, name, "Razer", guessDeviceType(name), "2.4 GHz", "Razer HID");
    applyReading(rec, VendorReading{pct, state});
    rec.LastUpdated = readingTime(ctx);
    return rec;
}

}  // namespace bexo::battery
