#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/time.h"
#include "battery/device.h"

// Game controllers through XInput and the computer's own battery through the power status.
namespace bexo::battery {

struct XInputBattery {
    uint32_t Result = 1;  // 0: the call succeeded
    uint8_t BatteryType = 0;
    uint8_t BatteryLevel = 0;
};

class XInputPort {
public:
    virtual ~XInputPort() = default;
    // Whether the XInput library could be loaded.
    virtual bool Available() = 0;
    // XInputGetState's result for a user index (0: a controller is there).
    virtual uint32_t GetState(int index) = 0;
    // XInputGetBatteryInformation for the gamepad of a user index.
    virtual XInputBattery GetBatteryInformation(int index) = 0;
};

struct PowerStatus {
    uint8_t ACLineStatus = 255;
    uint8_t BatteryFlag = 255;
    uint8_t BatteryLifePercent = 255;
    uint32_t BatteryLifeTime = 0xFFFFFFFF;  // seconds
};

class PowerPort {
public:
    virtual ~PowerPort() = default;
    // None when the status call fails.
    virtual std::optional<PowerStatus> Get() = 0;
};

std::unique_ptr<XInputPort> PlatformXInput();
std::unique_ptr<PowerPort> PlatformPower();

std::vector<DeviceBattery> scanXInput(XInputPort& port, Clock& clock);
std::vector<DeviceBattery> scanSystemBattery(PowerPort& port, Clock& clock);

}  // namespace bexo::battery
