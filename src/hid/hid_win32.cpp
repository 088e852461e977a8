#include "hid/hid.h"

namespace bexo::hid {
namespace {

// The platform backend comes with the HID adapter; until then every call says so.
class UnbuiltBackend final : public Backend {
public:
    Result<Enumeration> EnumerateWithDiagnostics() override { return Fail("HID access not built yet"); }
    Result<DevicePtr> Open(const DeviceInfo&) override { return Fail("HID access not built yet"); }
    Result<DevicePtr> OpenReadOnly(const DeviceInfo&) override { return Fail("HID access not built yet"); }
    Result<DevicePtr> OpenFeature(const DeviceInfo&) override { return Fail("HID access not built yet"); }
};

}  // namespace

Backend& PlatformBackend() {
    static UnbuiltBackend backend;
    return backend;
}

}  // namespace bexo::hid
