#pragma once

// The devices of a trace behind the HID port: each interface answers writes by its reply table, each
// answer goes to the collection of the device that carries its report ID, and there to every open handle
// (each reads its own copy, as on Windows); reads take a handle's queue, then the stream, at once (the
// player never sleeps). What the trace times (a report at a moment, a battery that drains) follows the
// player's clock from the run's start.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

#include "hid/hid.h"
#include "trace.h"

namespace bexo::replay {

// One line per device operation ("046D:C52B write 10 ff ..."), or nothing.
using IoLog = std::function<void(const std::string&)>;

// The clock the trace's times are read on. Without one the run stays at its start. soak: reads of
// handles opened read-only (a listener's) wait for real, up to their time-out, for a report instead of
// failing at once, and are not served the plain stream (which is always ready).
struct ReplayTiming {
    Clock* clock = nullptr;
    Time start;
    bool soak = false;
};

// A level the trace makes true for a record at a moment of the run (a drain's step, a timed report
// with an ID).
struct LevelChange {
    double atS = 0;
    std::string id;
    int level = 0;
};

class ReplayBackend final : public hid::Backend {
public:
    ReplayBackend(std::vector<HIDTraceDevice> devices, IoLog log, ReplayTiming timing = {});
    ~ReplayBackend() override;

    Result<hid::Enumeration> EnumerateWithDiagnostics() override;
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& info) override;
    Result<hid::ReportFrom> ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) override;

    Time Start() const { return start_; }
    // How many times the device list has been asked for.
    int Enumerations() const;
    // The moment (seconds after the start) of the next timed report or drain announcement not yet sent.
    std::optional<double> NextTimedAt() const;
    // Sends what the clock has reached to every open handle that reads (reads do this too).
    void ReleaseDue();
    // Waits, for real and up to bound, until every report sent to a read-only handle has been taken and
    // each such handle is back waiting in a read, with no device operation for settle; false: bound
    // reached first.
    bool WaitQuiet(std::chrono::milliseconds bound, std::chrono::milliseconds settle);
    // Every level change of the trace before spanS seconds from the start, in time order.
    std::vector<LevelChange> LevelChanges(double spanS) const;

    struct Interface;
    struct Shared;

private:
    enum class Mode { ReadWrite, ReadOnly, Feature };
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, Mode mode, const char* op);

    std::shared_ptr<Shared> shared_;
    IoLog log_;
    Time start_;
};

}  // namespace bexo::replay
