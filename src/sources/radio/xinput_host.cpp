#include "sources/radio/xinput.h"

namespace bexo::battery {

namespace {

// No XInput library here.
class NoXInput final : public XInputPort {
public:
    bool Available() override { return false; }
    uint32_t GetState(int) override { return 1; }
    XInputBattery GetBatteryInformation(int) override { return {}; }
};

// The native build does not read the machine's battery: no status, no record.
class NoPower final : public PowerPort {
public:
    std::optional<PowerStatus> Get() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<XInputPort> PlatformXInput() {
    return std::make_unique<NoXInput>();
}
std::unique_ptr<PowerPort> PlatformPower() {
    return std::make_unique<NoPower>();
}

}  // namespace bexo::battery
