#include "gallery/flyout_gallery.h"

#include "base/file.h"
#include "base/format.h"
#include "battery/demo.h"
#include "i18n/i18n.h"
#include "support/fake_flyout_host.h"
#include "ui/flyout/flyout.h"

namespace bexo::gallery {

namespace {

using namespace std::chrono_literals;
using battery::ChargeState;
using battery::DeviceBattery;
using battery::DeviceType;

const Time kNow = Time::FromCivil(2025, 3, 1, 8, 0, 0);

// Thirty devices of every type and state, some with brands and sub-batteries, one with a very long name.
std::vector<DeviceBattery> longFleet() {
    const char* names[] = {"Logitech MX Master 3S",
                           "Razer DeathAdder V3 Pro",
                           "SteelSeries Arctis Nova 7",
                           "Corsair K100 Air",
                           "Sony DualSense",
                           "HyperX Cloud III Wireless",
                           "Keychron K3 Pro",
                           "Xbox Wireless Controller",
                           "AirPods Pro",
                           "JBL Flip 6"};
    const DeviceType types[] = {DeviceType::Mouse,   DeviceType::Mouse,   DeviceType::Headset,  DeviceType::Keyboard,
                                DeviceType::Gamepad, DeviceType::Headset, DeviceType::Keyboard, DeviceType::Gamepad,
                                DeviceType::Earbuds, DeviceType::Speaker};
    const ChargeState states[] = {ChargeState::Discharging, ChargeState::Charging, ChargeState::Discharging,
                                  ChargeState::Full,        ChargeState::Sleeping, ChargeState::Offline};
    std::vector<DeviceBattery> out;
    for (int i = 0; i < 30; i++) {
        DeviceBattery d;
        d.ID = Sprintf("hid:%04X:%04X", 0x1000 + i, i);
        d.Name = i == 0 ? "Logitech G Pro X Superlight 2 Lightspeed Wireless Gaming Mouse" : names[i % 10];
        d.Type = types[i % 10];
        d.State = states[i % 6];
        d.Level = d.State == ChargeState::Full ? 100 : (97 - i * 3) % 101;
        d.LastKnown = d.Level;
        if (d.State == ChargeState::Sleeping || d.State == ChargeState::Offline) d.Level = -1;
        d.Connection = i % 3 ? "2.4 GHz" : "Bluetooth";
        if (types[i % 10] == DeviceType::Earbuds)
            d.SubBatteries = {{"Left", 80, false}, {"Right", 75, false}, {"Case", 40, true}};
        for (int k = 0; k < 24; k++)
            d.DischargeTrace.push_back({kNow.Add(-Duration(std::chrono::hours(24 - k))), 100 - k * 2});
        out.push_back(std::move(d));
    }
    out[0].Level = out[0].LastKnown = 7;  // the hero, with its long name
    out[0].State = ChargeState::Discharging;
    return out;
}

}  // namespace

std::vector<FlyoutShot> RenderFlyoutShots() {
    std::vector<FlyoutShot> out;
    auto demo = battery::DemoDevices(kNow);
    struct Fleet {
        int n;
        std::vector<DeviceBattery> devices;
    } fleets[] = {{0, {}}, {1, {demo[0]}}, {5, demo}, {30, longFleet()}};
    for (int dpi : {96, 144}) {
        for (bool light : {true, false}) {
            for (const auto& f : fleets) {
                test::FakeFlyoutHost host;
                host.now = kNow;
                ui::Flyout fly(host, nullptr, nullptr, {});
                fly.scale = float(dpi) / 96;
                ui::DesiredHeight h = ui::flyoutDesiredHeightEx(f.n, false);
                auto c = ui::newCanvas(nullptr, int(364 * fly.scale), int(h.H * fly.scale));
                if (!c) continue;
                fly.renderToCanvas(*c, f.devices, kNow, light);
                out.push_back({Sprintf("home-%d-%d-%s.png", f.n, dpi, light ? "light" : "dark"), std::move(*c)});
            }
        }
    }
    // The Portuguese texts are longer: one shot of the demonstration fleet in that language.
    std::string lang = i18n::Current();
    i18n::Apply("pt");
    test::FakeFlyoutHost host;
    ui::Flyout fly(host, nullptr, nullptr, {});
    fly.scale = 1.5f;
    if (auto c = ui::newCanvas(nullptr, int(364 * fly.scale), int(ui::flyoutDesiredHeightEx(5, false).H * fly.scale))) {
        fly.renderToCanvas(*c, demo, kNow, false);
        out.push_back({"home-5-144-dark-pt.png", std::move(*c)});
    }
    i18n::Apply(lang);
    return out;
}

Status WriteFlyoutShots(const std::string& dir, std::vector<std::string>* written) {
    if (auto st = fs::CreateDirectories(dir); !st) return st;
    for (auto& shot : RenderFlyoutShots()) {
        auto png = ui::EncodePNG(shot.Frame.ToImage());
        if (!png) return std::unexpected(png.error());
        std::string path = fs::Join(dir, shot.Name);
        if (auto st = fs::WriteFile(path, *png); !st) return st;
        if (written) written->push_back(path);
    }
    return {};
}

}  // namespace bexo::gallery
