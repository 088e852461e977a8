#pragma once

// Device models behind the HID port that answer at the byte level, so the real protocol code runs
// against them: a HID++ receiver with paired slots, a device that never answers, one that disappears
// in the middle of a read, and collections that report a standard battery usage.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid.h"

namespace bexo::sim {

// One modelled collection. The default answers nothing; models override what they speak.
class Model {
public:
    virtual ~Model() = default;
    // An output report as the device receives it (padded to the output length).
    virtual void OnWrite(std::span<const uint8_t>) {}
    // The next input report, or nothing (the read times out); an error for a vanished device.
    virtual Result<std::optional<std::vector<uint8_t>>> NextInput() {
        if (queue.empty()) return std::optional<std::vector<uint8_t>>{};
        auto r = std::move(queue.front());
        queue.pop_front();
        return std::optional<std::vector<uint8_t>>{std::move(r)};
    }
    virtual void Flush() { queue.clear(); }
    virtual std::vector<hid::ValueCap> Caps(hid::ReportType) { return {}; }
    virtual std::optional<uint32_t> Value(const hid::ValueCap&) { return std::nullopt; }
    // A feature or input report requested by ID; nothing when the device refuses.
    virtual std::optional<std::vector<uint8_t>> GetReport(hid::ReportType, uint8_t id) {
        return std::vector<uint8_t>{id};
    }

    std::deque<std::vector<uint8_t>> queue;
};

// A HID++ receiver collection (or a directly attached HID++ device at index 0xFF). Each slot lists the
// features it has, at the indexes the device assigns them; the battery reply comes from the slot's
// bytes. Empty slots answer every request with a HID++ 1.0 error reply; stray notifications for other
// indexes come before each reply.
class HidppReceiver final : public Model {
public:
    struct Slot {
        std::map<uint16_t, uint8_t> features;  // feature ID -> feature index
        std::vector<uint8_t> battery;          // parameter bytes of the battery reply (from byte 4)
        bool asleep = false;                   // the receiver knows it but it does not answer
    };
    std::map<uint8_t, Slot> slots;  // device index -> paired device
    bool strayReports = true;
    std::vector<std::vector<uint8_t>> written;  // every message received

    void OnWrite(std::span<const uint8_t> msg) override;
};

// Answers nothing, ever.
class Silent final : public Model {};

// Gives its queued reports, then fails like an unplugged device.
class Vanishing final : public Model {
public:
    int readsLeft = 1;
    Result<std::optional<std::vector<uint8_t>>> NextInput() override;
};

// Reports one standard battery usage through the parser.
class BatteryCollection final : public Model {
public:
    hid::ValueCap cap;
    uint32_t value = 0;
    bool refuseReport = false;
    std::vector<hid::ValueCap> Caps(hid::ReportType t) override;
    std::optional<uint32_t> Value(const hid::ValueCap& c) override;
    std::optional<std::vector<uint8_t>> GetReport(hid::ReportType, uint8_t id) override;
};

struct SimInterface {
    hid::DeviceInfo info;
    std::shared_ptr<Model> model;
    bool refuseOpen = false;
    bool refuseWrite = false;  // read-only access
};

// Counts of what the code under test did, by operation.
struct SimCounts {
    int opens = 0, writes = 0, reads = 0, flushes = 0, closes = 0, featureReads = 0;
    int openNow = 0;  // handles not yet closed
    int maxOpenNow = 0;
};

class SimBackend final : public hid::Backend {
public:
    std::vector<SimInterface> interfaces;
    std::vector<std::string> failures;
    bool enumerationFails = false;
    // A read of an empty queue waits this long on real time before timing out (0: at once); the
    // listener's readers use it so that they do not spin.
    hid::Millis readDelay{0};

    SimInterface& Add(hid::DeviceInfo info, std::shared_ptr<Model> model);
    SimCounts Counts() const;

    Result<hid::Enumeration> EnumerateWithDiagnostics() override;
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& info) override { return open(info, true); }
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& info) override { return open(info, false); }
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& info) override { return open(info, false); }

    mutable std::mutex mu;  // guards the models and the counts
    SimCounts counts;
    std::condition_variable cv;

private:
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, bool write);
};

// A DeviceInfo with the common fields filled.
hid::DeviceInfo Info(uint16_t vid, uint16_t pid, uint16_t page, uint16_t usage, uint16_t in, uint16_t out,
                     uint16_t feat = 0, std::string product = "", std::string path = "");

}  // namespace bexo::sim
