#pragma once

// The devices of a trace behind the HID port: each interface answers writes by its reply table and
// reads from its queue and its stream, at once (the player never sleeps).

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

    struct Interface;

private:
    enum class Mode { ReadWrite, ReadOnly, Feature };
    Result<hid::DevicePtr> open(const hid::DeviceInfo& info, Mode mode, const char* op);

    std::vector<std::shared_ptr<Interface>> interfaces_;
    IoLog log_;
};

}  // namespace bexo::replay
