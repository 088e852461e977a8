#pragma once

// Simulated HID devices for the vendor protocols. The backend implements hid::Backend over models that
// answer at the byte level: a model sees every output and feature report the host sends (padded to the
// collection's lengths, as Windows does) and answers in its family's framing. Time is simulated: a read
// that waits moves the fake clock by its time-out, a reply arrives at its own time, and the context's
// pause moves the clock too, so a test can check that a query ends within its waits.

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "support/fake_clock.h"

namespace bexo::sim {

using Bytes = std::vector<uint8_t>;

// One thing a streaming device does when it is read: send a report, let the read time out, or fail as an
// unplugged device does.
struct StreamItem {
    enum class Kind { Report, Timeout, Error } What = Kind::Report;
    Bytes Report;
};

class VendorModel {
public:
    virtual ~VendorModel() = default;
    // The input reports that answer an output report, in order.
    virtual std::vector<Bytes> OnOutput(std::span<const uint8_t> /*report*/) { return {}; }
    // The answer that a feature write prepares for the next feature read; nullopt leaves the buffer as is.
    virtual std::optional<Bytes> OnSetFeature(std::span<const uint8_t> /*report*/) { return std::nullopt; }
    // What the device sends by itself when nothing is queued; nullopt: nothing (the read times out).
    virtual std::optional<StreamItem> Streamed() { return std::nullopt; }
};

// Ways a device lets the host down.
struct Misbehaviour {
    bool FailOpen = false;
    bool WriteRefused = false;  // the system grants read access only
    bool FailWrite = false;
    bool FailSetFeature = false;
    bool FailGetFeature = false;
    bool Silent = false;        // requests are taken and never answered
    hid::Millis ReplyDelay{0};  // answers come this late: past the read time-out they arrive late
    int ReadErrorAt = 0;        // the Nth read (from 1) fails with a device error
};

// What the host did to one device.
struct IoLog {
    int Opens = 0;
    std::string OpenMode;  // of the last open: "rw", "ro" or "feature"
    int OpenHandles = 0;   // opened and not yet closed
    int Flushes = 0;
    int Reads = 0;
    int FeatureReads = 0;
    std::vector<Bytes> Writes;         // after padding
    std::vector<Bytes> FeatureWrites;  // after padding
};

struct SimEntry {
    hid::DeviceInfo Info;
    std::shared_ptr<VendorModel> Model;
    Misbehaviour Bad;
    IoLog Log;

    struct Pending {
        Bytes Report;
        Time ReadyAt;
    };
    std::deque<Pending> Queue;  // input reports on their way to the host
    Bytes FeatureBuffer;        // what a feature read returns now
    std::optional<Pending> FeatureNext;
};

class VendorBackend final : public hid::Backend {
public:
    explicit VendorBackend(test::FakeClock& clock) : clock_(clock) {}

    SimEntry& Add(hid::DeviceInfo info, std::shared_ptr<VendorModel> model);
    // The context a query gets: this backend, the fake clock, and a pause that moves the clock.
    hid::Context Context();
    test::FakeClock& Clock() { return clock_; }

    Result<hid::Enumeration> EnumerateWithDiagnostics() override;
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& info) override;

private:
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, std::string mode);

    test::FakeClock& clock_;
    std::deque<SimEntry> entries_;  // stable addresses
};

// A DeviceInfo with the given identity and report lengths.
hid::DeviceInfo Interface(uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage, uint16_t inLen,
                          uint16_t outLen, uint16_t featureLen, std::string manufacturer = "",
                          std::string product = "");

}  // namespace bexo::sim
