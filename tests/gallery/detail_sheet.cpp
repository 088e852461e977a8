// Renders the device detail screen of a fleet covering every device type (with and without a
// discharge history, charging, asleep, offline, earbuds with their parts, a rename in progress) into
// one PNG sheet per theme, language and scale: detail-THEME-LANG-DPI.png in the given folder. With a
// panel number after the folder, only that panel is drawn (detail-THEME-LANG-DPI-N.png), at full size.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "battery/device.h"
#include "i18n/i18n.h"
#include "support/fake_flyout_host.h"
#include "ui/draw/canvas.h"
#include "ui/draw/palette.h"
#include "ui/flyout/flyout.h"

using namespace bexo;
using namespace std::chrono_literals;

namespace {

std::vector<battery::Sample> trace(Time end, int n, Duration step, int from, int to) {
    std::vector<battery::Sample> s;
    for (int i = 0; i < n; i++) {
        double f = n > 1 ? double(i) / (n - 1) : 0;
        s.push_back({end.Add(-step * (n - 1 - i)), int64_t(from + (to - from) * f + (i % 5 == 2 ? 1 : 0))});
    }
    return s;
}

struct panel {
    battery::DeviceBattery d;
    bool rename = false;
    std::string hover;
};

std::vector<panel> fleet(Time now) {
    auto dev = [&](const char* id, const char* name, battery::DeviceType type, const char* conn, int64_t level,
                   battery::ChargeState state, const char* protocol) {
        battery::DeviceBattery d;
        d.ID = id;
        d.Name = name;
        d.Type = type;
        d.Connection = conn;
        d.Level = level;
        d.LastKnown = level;
        d.State = state;
        d.Protocol = protocol;
        d.ConfirmedAt = now.Add(-40s);
        return d;
    };
    std::vector<panel> out;
    auto mouse = dev("hidpp:046D:C52B:01", "Logitech MX Master 3S", battery::DeviceType::Mouse, "2.4 GHz", 53,
                     battery::ChargeState::Discharging, "HID++ 2.0");
    mouse.Vendor = "Logitech";
    mouse.DischargeTrace = trace(now, 48, 15min, 100, 53);
    mouse.DrainPctPerHr = 4.1;
    mouse.EstMinutes = 775;
    mouse.VoltageMV = 3850;
    mouse.LastChargedAt = now.Add(-13h);
    out.push_back({mouse, false, ""});

    auto kb = dev("hid:3434:0A10", "Keychron Q1 Max", battery::DeviceType::Keyboard, "Bluetooth", 100,
                  battery::ChargeState::Full, "QMK / VIA");
    kb.DischargeTrace = trace(now, 6, 5min, 98, 100);
    kb.LastChargedAt = now.Add(-2min);
    out.push_back({kb, false, "act:bar:1"});

    auto hs = dev("hid:1532:0527", "Razer BlackShark V2 Pro", battery::DeviceType::Headset, "2.4 GHz", 41,
                  battery::ChargeState::Charging, "Razer");
    out.push_back({hs, false, "act:hide:2"});

    auto tws = dev("bleadv:apple:A1B2C3D4E5F6", "AirPods Pro", battery::DeviceType::Earbuds, "Bluetooth LE", 75,
                   battery::ChargeState::Discharging, "Apple Continuity");
    tws.SubBatteries = {{"Left", 75, false}, {"Right", 80, false}, {"Case", 95, true}};
    tws.DischargeTrace = trace(now, 30, 1h, 100, 75);
    tws.LinkedIDs = {"bt:airpods"};
    out.push_back({tws, false, ""});

    auto pad = dev("xinput:0", "Xbox Wireless Controller", battery::DeviceType::Gamepad, "XInput", -1,
                   battery::ChargeState::Sleeping, "XInput");
    pad.LastKnown = 65;
    pad.ConfirmedAt = now.Add(-3h);
    out.push_back({pad, false, ""});

    auto spk = dev("bt:speaker", "JBL Flip 6", battery::DeviceType::Speaker, "Bluetooth", 12,
                   battery::ChargeState::Discharging, "GATT Battery Service");
    spk.DischargeTrace = trace(now, 9, 1min, 20, 12);
    out.push_back({spk, false, ""});

    auto pen = dev("bt:pen", "Surface Slim Pen 2", battery::DeviceType::Stylus, "Bluetooth", 88,
                   battery::ChargeState::Discharging, "Bluetooth PnP");
    pen.DischargeTrace = trace(now, 1, 1min, 88, 88);
    out.push_back({pen, true, "ren:save"});

    auto lap =
        dev("sys:battery", "Laptop", battery::DeviceType::Laptop, "", 64, battery::ChargeState::Discharging, "System");
    lap.DischargeTrace = trace(now, 48, 2min, 80, 64);
    lap.DrainPctPerHr = 0.1;
    out.push_back({lap, false, "det:back"});

    auto other =
        dev("hid:1234:5678", "Generic Wireless Receiver With An Unusually Long Product Name",
            battery::DeviceType::Other, "USB Receiver Very Long Connection", -1, battery::ChargeState::Offline, "");
    other.LastKnown = -1;
    other.ConfirmedAt = Time();
    out.push_back({other, false, ""});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "build/gallery";
    int only = argc > 2 ? std::atoi(argv[2]) : -1;
    Time now = Time::FromCivil(2025, 3, 1, 14, 30, 0);
    for (bool light : {false, true})
        for (const char* lang : {"en", "pt"})
            for (int dpi : {96, 144}) {
                i18n::Apply(lang);
                float scale = float(dpi) / 96;
                test::FakeFlyoutHost host;
                host.now = now;
                ui::Flyout fly(host, nullptr, nullptr, {});
                fly.scale = scale;
                auto panels = fleet(now);
                std::vector<battery::DeviceBattery> devices;
                for (const auto& p : panels)
                    devices.push_back(p.d);
                if (only >= 0) {
                    if (size_t(only) >= panels.size()) return 2;
                    panels = {panels[size_t(only)]};
                }
                const int pw = int(364 * scale), ph = int(508 * scale), gap = only >= 0 ? 0 : int(8 * scale);
                const int cols = only >= 0 ? 1 : 5;
                int rows = int(panels.size() + cols - 1) / cols;
                auto sheet = ui::newCanvas(nullptr, cols * (pw + gap) + gap, rows * (ph + gap) + gap);
                if (!sheet) return 1;
                sheet->Clear({128, 128, 128, 255});
                for (size_t i = 0; i < panels.size(); i++) {
                    auto c = ui::newCanvas(nullptr, pw, ph);
                    if (!c) return 1;
                    fly.expandedID = panels[i].d.ID;
                    fly.hoverID = panels[i].hover;
                    fly.cancelInlineRename();
                    if (panels[i].rename) {
                        fly.startInlineRename(panels[i].d);
                        fly.renameCursor = 5;
                    }
                    fly.renderToCanvas(*c, devices, now, light);
                    int ox = gap + int(i % cols) * (pw + gap), oy = gap + int(i / cols) * (ph + gap);
                    for (int y = 0; y < ph; y++)
                        for (int x = 0; x < pw; x++) {
                            const uint8_t* s = &c->pixels[(size_t(y) * size_t(pw) + size_t(x)) * 4];
                            uint8_t* t = &sheet->pixels[(size_t(oy + y) * size_t(sheet->w) + size_t(ox + x)) * 4];
                            std::copy(s, s + 4, t);
                        }
                }
                auto png = ui::EncodePNG(sheet->ToImage());
                if (!png) return 1;
                std::string path = dir + "/detail-" + (light ? "light" : "dark") + "-" + lang + "-" +
                                   std::to_string(dpi) + (only >= 0 ? "-" + std::to_string(only) : "") + ".png";
                if (!fs::WriteFileAtomic(path, *png)) return 1;
                std::printf("%s\n", path.c_str());
            }
    return 0;
}
