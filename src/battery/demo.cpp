#include "battery/demo.h"

namespace bexo::battery {

using namespace std::chrono_literals;

std::vector<DeviceBattery> DemoDevices(Time now) {
    if (now.IsZero()) now = Now();
    auto ago = [&](Duration d) { return now.Add(-d); };
    auto device = [&](const char* id, const char* name, const char* vendor, DeviceType type, const char* conn,
                      int64_t level, int64_t lastKnown, ChargeState state, const char* protocol) {
        DeviceBattery d;
        d.ID = id;
        d.Name = name;
        d.Vendor = vendor;
        d.Type = type;
        d.Connection = conn;
        d.Level = level;
        d.LastKnown = lastKnown;
        d.State = state;
        d.Protocol = protocol;
        d.ConfirmedAt = now;
        d.LastUpdated = now;
        return d;
    };
    std::vector<DeviceBattery> out;

    DeviceBattery mouse = device("demo:mouse", "ATK / Compx Wireless Mouse (8K)", "ATK", DeviceType::Mouse, "2.4 GHz",
                                 35, 35, ChargeState::Discharging, "Compx 17B");
    mouse.EstMinutes = 840;
    mouse.DrainPctPerHr = 2.5;
    mouse.VoltageMV = 3854;
    mouse.LastChargedAt = ago(74h);
    mouse.DischargeTrace = {{ago(12h), 68}, {ago(10h), 63}, {ago(8h), 57}, {ago(6h), 51},
                            {ago(4h), 46},  {ago(2h), 40},  {now, 35}};
    out.push_back(std::move(mouse));

    out.push_back(device("demo:headset", "MCHOSE V9 PRO", "MCHOSE", DeviceType::Headset, "2.4 GHz", 82, 82,
                         ChargeState::Charging, "MCHOSE BLK"));

    DeviceBattery tws = device("demo:tws", "Pixel Buds Pro", "Google", DeviceType::Earbuds, "Bluetooth LE", 75, 75,
                               ChargeState::Discharging, "BLE Fast Pair");
    tws.SubBatteries = {{"E", 75, false}, {"D", 80, false}, {"Case", 95, true}};
    out.push_back(std::move(tws));

    DeviceBattery keyboard = device("demo:keyboard", "Keychron Q1 Max", "Keychron", DeviceType::Keyboard, "2.4 GHz",
                                    100, 100, ChargeState::Full, "QMK / VIA");
    keyboard.LastChargedAt = ago(1min);
    out.push_back(std::move(keyboard));

    DeviceBattery pad = device("demo:gamepad", "8BitDo Ultimate 2.4G", "8BitDo", DeviceType::Gamepad, "2.4 GHz", -1, 65,
                               ChargeState::Sleeping, "8BitDo 2.4G");
    pad.LastChargedAt = ago(28h);
    pad.ConfirmedAt = ago(20min);
    out.push_back(std::move(pad));
    return out;
}

Sources DemoSources() {
    Sources s;
    // The fleet comes in through the one source that is handed the time of the pass, so its stamps are
    // those of the pass. Every other source stays empty: no hardware is asked, no listener or watcher
    // starts, and no Bluetooth lines appear in the diagnostics.
    s.ReadBLEAdvertisements = [](Time now) { return DemoDevices(now); };
    return s;
}

}  // namespace bexo::battery
