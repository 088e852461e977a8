#include "gallery/settings_gallery.h"

#include "base/file.h"
#include "base/format.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_flyout_host.h"
#include "ui/flyout/flyout.h"

namespace bexo::gallery {

namespace {

struct View {
    std::string name;
    int tab = 0;
    bool hidden = false;
    std::string phase;  // the update card's state, tab 2 only
    bool checking = false, checked = false, release = false;
};

}  // namespace

Status WriteSettingsShots(const std::string& dir, std::vector<std::string>* written) {
    if (auto st = fs::CreateDirectories(dir); !st) return st;
    // A stored bar position and a hand-set poll interval, so that "Reset" is live and the steppers
    // show values between their ends.
    config::Config cfg;
    cfg.TaskbarWidgetX = 240;
    cfg.PollIntervalSec = 30;
    const std::vector<battery::HiddenDeviceInfo> hidden = {
        {"hid:046D:C54D", "Logitech G Pro X Superlight 2 Lightspeed Wireless", battery::DeviceType::Mouse, "2.4 GHz"},
        {"bt:keychron", "Keychron Q1 Max", battery::DeviceType::Keyboard, "Bluetooth"},
        {"bleadv:buds", "Pixel Buds Pro", battery::DeviceType::Earbuds, "   "},
    };
    const View views[] = {
        {"general", 0, false, "", false, false, false},
        {"alerts", 1, false, "", false, false, false},
        {"system", 2, false, "", false, false, false},
        {"hidden", 2, true, "", false, false, false},
        {"update-checking", 2, false, "checking", true, false, false},
        {"update-downloading", 2, false, "downloading", false, true, true},
        {"update-installing", 2, false, "installing", false, true, true},
        {"update-error", 2, false, "error", false, true, true},
        {"update-available", 2, false, "", false, true, true},
        {"update-uptodate", 2, false, "", false, true, false},
    };
    const std::string before = i18n::Current();
    Status result;
    for (const char* lang : {"en", "pt"}) {
        i18n::Apply(lang);
        for (int dpi : {96, 144}) {
            for (bool light : {true, false}) {
                for (const View& v : views) {
                    test::FakeFlyoutHost host;
                    host.dpi = dpi;
                    ui::Flyout f(host, nullptr, nullptr, {});
                    f.settingsPorts.isInstalled = [] { return false; };
                    f.settingsPorts.taskbarCount = [] { return 2; };
                    f.scale = float(dpi) / 96;
                    f.settingsTab = v.tab;
                    f.view = v.hidden ? ui::Flyout::View::HiddenList : ui::Flyout::View::Settings;
                    f.updatePhase = v.phase;
                    f.updateProgress = 42;
                    f.updateChecking = v.checking;
                    f.updateChecked = v.checked;
                    if (v.release)
                        f.updateRelease =
                            updater::ReleaseInfo{"v1.2.0", "https://example.test/r", "", "", "", "", "", ""};
                    const auto h = ui::settingsDesiredHeight(v.tab, v.hidden, int(hidden.size()));
                    auto c = ui::newCanvas(nullptr, int(364 * f.scale), int(h.H * f.scale));
                    if (!c) return Fail("no canvas");
                    f.renderSettingsToCanvas(*c, true, v.hidden || v.tab != 2 ? hidden : std::vector{hidden[0]}, light,
                                             cfg);
                    auto png = ui::EncodePNG(c->ToImage());
                    if (!png) return Fail(png.error());
                    const std::string path =
                        fs::Join(dir, Sprintf("settings-%s-%s-%d-%s.png", v.name, lang, dpi, light ? "light" : "dark"));
                    if (auto st = fs::WriteFile(path, *png); !st) {
                        result = st;
                        break;
                    }
                    if (written) written->push_back(path);
                }
            }
        }
    }
    i18n::Apply(before);
    return result;
}

}  // namespace bexo::gallery
