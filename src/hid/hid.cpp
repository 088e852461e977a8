#include "hid/hid.h"

#include <thread>

namespace bexo::hid {

bool IsTimeout(const Error& e) { return e.Root().Message() == TimeoutMessage; }

Result<std::vector<DeviceInfo>> Enumerate(Backend& backend) {
    auto en = backend.EnumerateWithDiagnostics();
    if (!en) return Fail(en.error());
    return std::move(en->Devices);
}

Context PlatformContext() {
    return Context{&PlatformBackend(), &SystemClock(), [](Millis d) { std::this_thread::sleep_for(d); }};
}

}  // namespace bexo::hid
