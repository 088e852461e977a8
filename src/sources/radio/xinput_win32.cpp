#include <windows.h>

#include "base/syslib.h"
#include "base/win32_util.h"
#include "sources/radio/xinput.h"

namespace bexo::battery {

namespace {

struct XInputState {
    DWORD PacketNumber;
    WORD Buttons;
    BYTE LeftTrigger, RightTrigger;
    SHORT ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};
struct XInputBatteryInformation {
    BYTE BatteryType;
    BYTE BatteryLevel;
};
using GetStateFn = DWORD WINAPI(DWORD index, XInputState* state);
using GetBatteryFn = DWORD WINAPI(DWORD index, BYTE devType, XInputBatteryInformation* info);

constexpr BYTE kDevTypeGamepad = 0;

class WinXInput final : public XInputPort {
public:
    WinXInput()
        : state_(SystemFunction<GetStateFn>("xinput1_4.dll", "XInputGetState")),
          battery_(SystemFunction<GetBatteryFn>("xinput1_4.dll", "XInputGetBatteryInformation")) {}
    bool Available() override { return state_ && battery_; }
    // The first call makes the library list the system's game controllers, and it may list them again on
    // later calls.
    uint32_t GetState(int index) override {
        std::lock_guard lists(win::DeviceListLock());
        XInputState s{};
        return state_(DWORD(index), &s);
    }
    XInputBattery GetBatteryInformation(int index) override {
        std::lock_guard lists(win::DeviceListLock());
        XInputBatteryInformation info{};
        XInputBattery b;
        b.Result = battery_(DWORD(index), kDevTypeGamepad, &info);
        b.BatteryType = info.BatteryType;
        b.BatteryLevel = info.BatteryLevel;
        return b;
    }

private:
    GetStateFn* state_;
    GetBatteryFn* battery_;
};

class WinPower final : public PowerPort {
public:
    std::optional<PowerStatus> Get() override {
        SYSTEM_POWER_STATUS s{};
        if (!GetSystemPowerStatus(&s)) return std::nullopt;
        return PowerStatus{s.ACLineStatus, s.BatteryFlag, s.BatteryLifePercent, s.BatteryLifeTime};
    }
};

}  // namespace

std::unique_ptr<XInputPort> PlatformXInput() {
    return std::make_unique<WinXInput>();
}
std::unique_ptr<PowerPort> PlatformPower() {
    return std::make_unique<WinPower>();
}

}  // namespace bexo::battery
