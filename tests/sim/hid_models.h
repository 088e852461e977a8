#pragma once

// Device models that are no single vendor's protocol: a HID++ receiver with paired slots, a collection
// that reports a standard battery usage through the parser, and a streaming device that plays a list.

#include <cstdint>
#include <map>
#include <vector>

#include "sim/hid_sim.h"

namespace bexo::sim {

// A HID++ receiver collection (or a directly attached HID++ device at index 0xFF). Each slot lists the
// features it has, at the indexes the device assigns them; the battery reply comes from the slot's
// bytes. Empty slots answer every request with a HID++ 1.0 error reply; stray notifications for other
// indexes come before each reply.
class HidppReceiver final : public Model {
public:
    struct Slot {
        std::map<uint16_t, uint8_t> features{};  // feature ID -> feature index
        std::vector<uint8_t> battery{};          // parameter bytes of the battery reply (from byte 4)
        // The unified battery's capabilities: every level flag, rechargeable, reports a percentage.
        std::vector<uint8_t> capabilities{0x0F, 0x03};
        // HID++ 1.0: answers every 2.0 request with an invalid sub-ID error, and short register reads from
        // these registers (the reply's three bytes each).
        bool v1 = false;
        std::map<uint8_t, std::vector<uint8_t>> registers{};
        std::string name{};   // told through feature 0x0005 when the slot lists it
        uint8_t kind = 3;     // the feature's device kind (3: mouse)
        bool asleep = false;  // the receiver knows it but it does not answer
    };
    std::map<uint8_t, Slot> slots;  // device index -> paired device
    bool strayReports = true;

    std::vector<Bytes> OnOutput(std::span<const uint8_t> msg) override;
};

// Reports one standard battery usage through the parser, in a report of the cap's ID.
class BatteryCollection final : public Model {
public:
    hid::ValueCap cap;
    uint32_t value = 0;
    std::vector<hid::ValueCap> Caps(hid::ReportType t) override;
    std::optional<uint32_t> Value(const hid::ValueCap& c) override;
};

// A streaming device that plays a fixed list of items, then times out.
class StreamingDevice final : public Model {
public:
    explicit StreamingDevice(std::vector<StreamItem> items) : items_(std::move(items)) {}
    std::optional<StreamItem> Streamed() override;

private:
    std::vector<StreamItem> items_;
    size_t next_ = 0;
};

}  // namespace bexo::sim
