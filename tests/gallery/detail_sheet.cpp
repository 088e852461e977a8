// Renders the device detail screen of a fleet covering every device type (with and without a
// discharge history, charging, asleep, offline, earbuds with their parts, a rename in progress, an
// approximate level) into one PNG sheet per theme, language and scale: detail-THEME-LANG-DPI.png in the
// given folder. With a panel number after the folder, only that panel is drawn
// (detail-THEME-LANG-DPI-N.png), at full size.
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
    using battery::ChargeState;
    using battery::DeviceType;
    const Time seen = now.Add(-40s);  // the last reading of most of them
    return {
        {{.ID = "hidpp:046D:C52B:01",
          .Name = "Logitech MX Master 3S",
          .Vendor = "Logitech",
          .Type = DeviceType::Mouse,
          .Connection = "2.4 GHz",
          .Level = 53,
          .LastKnown = 53,
          .EstMinutes = 775,
          .DrainPctPerHr = 4.1,
          .DischargeTrace = trace(now, 48, 15min, 100, 53),
          .LastChargedAt = now.Add(-13h),
          .ConfirmedAt = seen,
          .State = ChargeState::Discharging,
          .VoltageMV = 3850,
          .Protocol = "HID++ 2.0",
          .RequestsToday = 14,
          .EventsToday = 3},
         false,
         ""},
        {{.ID = "hid:3434:0A10",
          .Name = "Keychron Q1 Max",
          .Type = DeviceType::Keyboard,
          .Connection = "Bluetooth",
          .Level = 100,
          .LastKnown = 100,
          .DischargeTrace = trace(now, 6, 5min, 98, 100),
          .LastChargedAt = now.Add(-2min),
          .ConfirmedAt = seen,
          .State = ChargeState::Full,
          .Protocol = "QMK / VIA"},
         false,
         "act:bar:1"},
        {{.ID = "hid:1532:0527",
          .Name = "Razer BlackShark V2 Pro",
          .Type = DeviceType::Headset,
          .Connection = "2.4 GHz",
          .Level = 41,
          .LastKnown = 41,
          .ConfirmedAt = seen,
          .State = ChargeState::Charging,
          .Protocol = "Razer"},
         false,
         "act:hide:2"},
        {{.ID = "bleadv:apple:A1B2C3D4E5F6",
          .Name = "AirPods Pro",
          .Type = DeviceType::Earbuds,
          .Connection = "Bluetooth LE",
          .Level = 75,
          .LastKnown = 75,
          .DischargeTrace = trace(now, 30, 1h, 100, 75),
          .LinkedIDs = {"bt:airpods"},
          .ConfirmedAt = seen,
          .SubBatteries = {{"Left", 75, false}, {"Right", 80, false}, {"Case", 95, true}},
          .State = ChargeState::Discharging,
          .Protocol = "Apple Continuity"},
         false,
         ""},
        {{.ID = "xinput:0",
          .Name = "Xbox Wireless Controller",
          .Type = DeviceType::Gamepad,
          .Connection = "XInput",
          .Level = -1,
          .LastKnown = 65,
          .ConfirmedAt = now.Add(-3h),
          .State = ChargeState::Sleeping,
          .Protocol = "XInput"},
         false,
         ""},
        {{.ID = "bt:speaker",
          .Name = "JBL Flip 6",
          .Type = DeviceType::Speaker,
          .Connection = "Bluetooth",
          .Level = 12,
          .LastKnown = 12,
          .DischargeTrace = trace(now, 9, 1min, 20, 12),
          .ConfirmedAt = seen,
          .State = ChargeState::Discharging,
          .Protocol = "GATT Battery Service"},
         false,
         ""},
        {{.ID = "bt:pen",
          .Name = "Surface Slim Pen 2",
          .Type = DeviceType::Stylus,
          .Connection = "Bluetooth",
          .Level = 88,
          .LastKnown = 88,
          .DischargeTrace = trace(now, 1, 1min, 88, 88),
          .ConfirmedAt = seen,
          .State = ChargeState::Discharging,
          .Protocol = "Bluetooth PnP"},
         true,
         "ren:save"},
        {{.ID = "sys:battery",
          .Name = "Laptop",
          .Type = DeviceType::Laptop,
          .Level = 64,
          .LastKnown = 64,
          .DrainPctPerHr = 0.1,
          .DischargeTrace = trace(now, 48, 2min, 80, 64),
          .ConfirmedAt = seen,
          .State = ChargeState::Discharging,
          .Protocol = "System"},
         false,
         "det:back"},
        // Never confirmed, and too long for every field.
        {{.ID = "hid:1234:5678",
          .Name = "Generic Wireless Receiver With An Unusually Long Product Name",
          .Type = DeviceType::Other,
          .Connection = "USB Receiver Very Long Connection",
          .Level = -1,
          .LastKnown = -1,
          .State = ChargeState::Offline},
         false,
         ""},
        // A keyboard that reports its level only as a step (good): an approximate level.
        {{.ID = "hidpp:046D:C52B:02",
          .Name = "Logitech K400 Plus",
          .Vendor = "Logitech",
          .Type = DeviceType::Keyboard,
          .Connection = "2.4 GHz (HID++)",
          .Level = 50,
          .LastKnown = 50,
          .ConfirmedAt = seen,
          .State = ChargeState::Discharging,
          .Approximate = true,
          .Protocol = "HID++ 2.0 (0x1004)",
          .RequestsToday = 2,
          .EventsToday = 118},
         false,
         ""},
    };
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
                    fly.setDetail(panels[i].d.ID);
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
