// The 20-byte keyboard protocol of SONiX 2.4 GHz receivers. The receiver is listed even when the
// keyboard does not answer: it is asleep more often than not.
#include "base/unicode.h"
#include "sources/vendors/vendor_common.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {

// 13 4A asks for the battery; the last byte is the 8-bit sum of the nineteen before it.
std::array<uint8_t, 20> sonix20Request() {
    std::array<uint8_t, 20> req{};
    req[0] = 0x13;
    req[1] = 0x4A;
    uint8_t sum = 0;
    for (size_t i = 0; i < 19; ++i)
        sum = uint8_t(sum + req[i]);
    req[19] = sum;
    return req;
}

// The receiver may set bit 7 of the command byte in its answer; 0x10 at byte 6 means on the cable.
std::optional<VendorReading> decodeSonix20(std::span<const uint8_t> reply) {
    if (reply.size() < 7 || reply[0] != 0x13 || (reply[1] & 0x7F) != 0x4A || reply[5] > 100) return std::nullopt;
    const int64_t level = reply[5];
    ChargeState state(ChargeState::Discharging);
    if (reply[6] == 0x10) state = level >= 100 ? ChargeState::Full : ChargeState::Charging;
    return VendorReading{level, state};
}

DeviceBattery querySonix20ByteKeyboard(const hid::Context& ctx, const hid::DeviceInfo& info) {
    const std::string_view product = unicode::TrimSpace(info.Product);
    const bool generic = product.empty() || unicode::ToLower(product) == "gaming keyboard";
    DeviceBattery rec = hidRecord(info, generic ? "Teclado Wireless 2.4 GHz" : std::string(product), "SONiX",
                                  DeviceType::Keyboard, "2.4 GHz", "SONiX 20B");
    rec.State = ChargeState::Sleeping;
    rec.LastUpdated = readingTime(ctx);

    auto dev = openWith(ctx, info, &hid::Backend::Open);
    if (!dev) return rec;
    const auto req = sonix20Request();
    if (auto r = exchange(*dev, req, hid::Millis(200), hid::Millis(300), 1, decodeSonix20)) {
        applyReading(rec, *r);
        rec.LastUpdated = readingTime(ctx);
    }
    return rec;
}

}  // namespace bexo::battery
