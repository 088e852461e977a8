#pragma once

// The devices of a trace behind the HID port: each interface answers writes by its reply table, each
// answer goes to the collection of the device that carries its report ID, and there to every open handle
// (each reads its own copy, as on Windows); reads take a handle's queue, then the stream, at once (the
// player never sleeps).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hid/hid.h"
#include "trace.h"

namespace bexo::replay {

// One line per device operation ("046D:C52B write 10 ff ..."), or nothing.
using IoLog = std::function<void(const std::string&)>;

class ReplayBackend final : public hid::Backend {
public:
    ReplayBackend(std::vector<HIDTraceDevice> devices, IoLog log);
    ~ReplayBackend() override;

    Result<hid::Enumeration> EnumerateWithDiagnostics() override;
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& info) override;
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& info) override;
    Result<hid::ReportFrom> ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) override;

    struct Interface;
    struct Shared;

private:
    enum class Mode { ReadWrite, ReadOnly, Feature };
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, Mode mode, const char* op);

    std::shared_ptr<Shared> shared_;
    IoLog log_;
};

}  // namespace bexo::replay
