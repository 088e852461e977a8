#include "sim/hid_models.h"

namespace bexo::sim {

std::vector<Bytes> HidppReceiver::OnOutput(std::span<const uint8_t> msg) {
    if (msg.size() < 7 || (msg[0] != 0x10 && msg[0] != 0x11)) return {};
    const uint8_t index = msg[1], feature = msg[2], function = msg[3];
    const size_t len = msg[0] == 0x10 ? 7 : 20;
    auto reply = [&](std::initializer_list<uint8_t> head, std::span<const uint8_t> params = {}) {
        Bytes r(len, 0);
        size_t i = 0;
        for (uint8_t b : head)
            r[i++] = b;
        for (size_t k = 0; k < params.size() && i < len; ++k)
            r[i++] = params[k];
        return r;
    };
    std::vector<Bytes> out;
    if (strayReports) {
        // A battery broadcast from another slot, then a short notification of our own slot's link.
        out.push_back(reply({0x11, static_cast<uint8_t>(index == 1 ? 2 : 1), 0x04, 0x00, 0x37}));
        out.push_back(reply({0x10, index, 0x41, 0x04, 0x00}));
    }
    auto it = slots.find(index);
    if (it == slots.end()) {
        // Nothing paired there: the receiver answers with a HID++ 1.0 error (unknown device).
        out.push_back(reply({0x10, index, 0x8F, feature, function, 0x09}));
        return out;
    }
    const Slot& slot = it->second;
    if (slot.asleep) return out;
    if (slot.v1) {
        auto r = feature == 0x81 ? slot.registers.find(function) : slot.registers.end();
        if (r == slot.registers.end()) {
            // Invalid sub-ID for what it does not know, invalid address for a register it lacks.
            const uint8_t code = feature == 0x81 ? 0x02 : 0x01;
            out.push_back(Bytes{0x10, index, 0x8F, feature, function, code, 0x00});
        } else {
            out.push_back(reply({0x10, index, 0x81, function}, r->second));
        }
        return out;
    }
    if (feature == 0) {
        const uint16_t wanted = static_cast<uint16_t>(msg[4] << 8 | msg[5]);
        auto f = slot.features.find(wanted);
        // The root feature answers index 0 for a feature the device does not have.
        const uint8_t idx = f == slot.features.end() ? 0 : f->second;
        out.push_back(reply({msg[0], index, 0x00, function, idx}));
        return out;
    }
    for (const auto& [id, idx] : slot.features) {
        if (idx != feature) continue;
        if (id == 0x0005) {
            // Device name and type: the length, the name from a character index, the kind.
            const std::string& n = slot.name;
            const uint8_t from = msg[4];
            std::vector<uint8_t> params;
            switch (function >> 4) {
                case 0:
                    params = {static_cast<uint8_t>(n.size())};
                    break;
                case 1:
                    for (size_t i = from; i < n.size(); ++i)
                        params.push_back(static_cast<uint8_t>(n[i]));
                    break;
                default:
                    params = {slot.kind};
            }
            out.push_back(reply({msg[0], index, feature, function}, params));
            return out;
        }
        // The unified battery's function 0 tells its capabilities; every other request gets the reading.
        const bool caps = id == 0x1004 && (function >> 4) == 0;
        out.push_back(reply({msg[0], index, feature, function}, caps ? slot.capabilities : slot.battery));
        return out;
    }
    // HID++ 2.0 error: invalid feature index.
    out.push_back(reply({0x11, index, 0xFF, feature, function, 0x05}));
    return out;
}

std::vector<hid::ValueCap> BatteryCollection::Caps(hid::ReportType t) {
    if (t != cap.Type) return {};
    return {cap};
}

std::optional<uint32_t> BatteryCollection::Value(const hid::ValueCap& c) {
    if (c.ReportID != cap.ReportID || c.Usage != cap.Usage || c.UsagePage != cap.UsagePage) return std::nullopt;
    return value;
}

std::optional<StreamItem> StreamingDevice::Streamed() {
    if (next_ >= items_.size()) return TimeoutItem();
    return items_[next_++];
}

}  // namespace bexo::sim
