#include "hid/hid.h"

namespace bexo::hid {
namespace {

// Linux has no HID backend yet: every call says so, and the diagnostics print it.
class NoHIDBackend final : public Backend {
public:
    Result<Enumeration> EnumerateWithDiagnostics() override { return Fail(std::string(kMessage)); }
    Result<DevicePtr> Open(const DeviceInfo&) override { return Fail(std::string(kMessage)); }
    Result<DevicePtr> OpenReadOnly(const DeviceInfo&) override { return Fail(std::string(kMessage)); }
    Result<DevicePtr> OpenFeature(const DeviceInfo&) override { return Fail(std::string(kMessage)); }
    Result<ReportFrom> ReadAny(std::span<Device* const>, Millis) override { return Fail(std::string(kMessage)); }

private:
    static constexpr std::string_view kMessage = "no HID access on this system";
};

}  // namespace

Backend& PlatformBackend() {
    static NoHIDBackend backend;
    return backend;
}

}  // namespace bexo::hid
