#include "sources/radio/xinput.h"

#include "base/format.h"

namespace bexo::battery {

namespace {

constexpr uint8_t kBatteryDisconnected = 0, kBatteryWired = 1;

}  // namespace

std::vector<DeviceBattery> scanXInput(XInputPort& port, Clock& clock) {
    std::vector<DeviceBattery> out;
    if (!port.Available()) return out;
    const Time now = clock.Now();
    for (int i = 0; i < 4; ++i) {
        if (port.GetState(i) != 0) continue;  // nobody at this index
        const XInputBattery b = port.GetBatteryInformation(i);
        if (b.Result != 0 || b.BatteryType == kBatteryDisconnected) continue;
        DeviceBattery d;
        d.ID = Sprintf("xinput:%d", i);
        d.Name = Sprintf("Controle Wireless #%d", i + 1);
        d.Vendor = "XInput";
        d.Type = DeviceType::Gamepad;
        d.Protocol = "XInput";
        d.LastUpdated = now;
        if (b.BatteryType == kBatteryWired) {
            d.Connection = "USB / XInput";
            d.State = ChargeState::Charging;
            d.Level = 100;
        } else {
            d.Connection = "2.4 GHz / XInput";
            d.State = ChargeState::Discharging;
            // XInput gives four steps only: empty, low, medium, full.
            switch (b.BatteryLevel) {
                case 0:
                    d.Level = 10;
                    break;
                case 1:
                    d.Level = 30;
                    break;
                case 2:
                    d.Level = 65;
                    break;
                case 3:
                    d.Level = 100;
                    d.State = ChargeState::Full;
                    break;
                default:
                    break;  // a level we do not know: no level rather than a guess
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<DeviceBattery> scanSystemBattery(PowerPort& port, Clock& clock) {
    std::vector<DeviceBattery> out;
    const auto st = port.Get();
    if (!st) return out;
    // Bit 7: no system battery; 255: the status is not known.
    if ((st->BatteryFlag & 0x80) || st->BatteryFlag == 255 || st->BatteryLifePercent > 100) return out;
    const int pct = st->BatteryLifePercent;
    DeviceBattery d;
    d.ID = "sys:battery";
    d.Name = "Notebook";
    d.Vendor = "Sistema";
    d.Type = DeviceType::Laptop;
    d.Connection = "Interna";
    d.Protocol = "ACPI";
    d.Level = d.LastKnown = pct;
    if (st->ACLineStatus == 1) {
        // Many batteries stop charging at 98 or 99 % on the charger and never clear the gap.
        if (pct >= 100)
            d.State = ChargeState::Full;
        else if ((st->BatteryFlag & 0x08) || pct < 98)
            d.State = ChargeState::Charging;
        else
            d.State = ChargeState::Full;
    } else {
        d.State = ChargeState::Discharging;
    }
    d.EstMinutes = -1;
    if (d.State == ChargeState::Discharging && st->BatteryLifeTime != 0xFFFFFFFF && st->BatteryLifeTime > 60)
        d.EstMinutes = st->BatteryLifeTime / 60;
    d.LastUpdated = clock.Now();
    out.push_back(std::move(d));
    return out;
}

}  // namespace bexo::battery
