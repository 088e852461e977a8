#include "sources/radio/bluetooth.h"

namespace bexo::battery {

namespace {

// This build has no Bluetooth stack to ask: the tree lists nothing and there is no GATT set.
class NoDeviceTree final : public DeviceTree {
public:
    std::optional<std::u16string> PresentDeviceIDs() override { return std::nullopt; }
    std::optional<DevNode> Locate(std::u16string_view) override { return std::nullopt; }
    PropertyRead Property(DevNode, const DevPropKey&, uint32_t) override { return {}; }
    std::optional<DevNode> Parent(DevNode) override { return std::nullopt; }
};

class NoGattPort final : public GattPort {
public:
    std::optional<std::vector<std::optional<GattMember>>> BatteryServiceMembers() override { return std::nullopt; }
    std::unique_ptr<GattService> Open(std::u16string_view) override { return nullptr; }
};

}  // namespace

std::unique_ptr<DeviceTree> PlatformDeviceTree() {
    return std::make_unique<NoDeviceTree>();
}
std::unique_ptr<GattPort> PlatformGattPort() {
    return std::make_unique<NoGattPort>();
}

}  // namespace bexo::battery
