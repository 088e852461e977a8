// The settings actions as Windows code runs them: the diagnostics report written on its own task into
// the real settings folder, and "start with Windows" changing the Run value of the current user.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "autostart/autostart.h"
#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "battery/demo.h"
#include "battery/manager.h"
#include "config/store.h"
#include "gallery/settings_gallery.h"
#include "support/fake_clock.h"
#include "ui/flyout/flyout.h"
#include "updater/launch.h"
#include "updater/updater.h"

namespace bexo::wintest {
namespace {

// Records the shell opens (a real one would start an editor under Wine) and wakes the test.
struct ShellRecordingHost final : ui::FlyoutHost {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> opened;
    int invalidates = 0;
    bool IsVisible() override { return true; }
    void ShowWindow(bool) override {}
    void SetPos(int, int, int, int, uint32_t) override {}
    void SetForeground() override {}
    void Invalidate() override { ++invalidates; }
    void UpdateNow() override {}
    void SetLayered(bool) override {}
    void SetAlpha(uint8_t) override {}
    void ApplyStyling(bool) override {}
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void SetCapture(bool) override {}
    void TrackMouseLeave() override {}
    int ClientWidth() override { return 364; }
    int ClientHeight() override { return 530; }
    int Dpi() override { return 96; }
    std::optional<ui::RectI> MonitorWorkArea(ui::MonitorRef) override { return std::nullopt; }
    ui::RectI PrimaryWorkArea() override { return {0, 0, 1024, 728}; }
    Time Now() override { return {}; }
    bool AnimationsEnabled() override { return true; }
    void WriteClipboardText(const std::string&) override {}
    bool ShiftDown() override { return false; }
    bool CtrlDown() override { return false; }
    uint32_t TrackMenu(const ui::Menu&) override { return 0; }
    std::string ReadClipboardText() override { return ""; }
    void OpenWithShell(const std::string& target) override {
        std::lock_guard lock(mu);
        opened.push_back(target);
        cv.notify_all();
    }
};

TEST(WindowsSettings, DiagnosticsReportIsWrittenBesideConfigAndOpened) {
    auto store = config::Store::Load();
    const std::string path = store->Dir() + "\\diagnostics.txt";
    (void)fs::Remove(path);
    // The report prints the time to the second: the export and the report it is compared with below
    // must see the same instant.
    test::FakeClock clock;
    battery::ManagerDeps deps;
    deps.sources = battery::DemoSources();
    deps.clock = &clock;
    deps.statusPath = fs::Join(TempDir(), "bexo-wintest-settings-status.json");
    deps.persistHistory = false;
    battery::Manager mgr(store.get(), deps);
    mgr.Refresh();

    ShellRecordingHost host;
    ui::Flyout f(host, &mgr, store.get(), {});
    ASSERT_TRUE(f.handleSettingsClick("cfg:diag"));
    {
        std::unique_lock lock(host.mu);
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(30), [&] { return !host.opened.empty(); }))
            << "the report was never opened";
        EXPECT_EQ(host.opened, std::vector<std::string>{path});
    }
    EXPECT_EQ(path, GetEnv("APPDATA") + "\\Bexo\\diagnostics.txt");
    const auto text = fs::ReadFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, mgr.BuildDiagnosticsReport("v" + std::string(updater::CurrentVersion)));
    EXPECT_NE(text->find("demo:keyboard"), std::string::npos);
    (void)fs::Remove(path);
}

std::optional<std::wstring> runValue() {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buf[2048];
    DWORD size = sizeof buf, type = 0;
    const LSTATUS rc = RegQueryValueExW(k, L"Bexo", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_SZ || size < 2) return std::nullopt;
    return std::wstring(buf, size / 2 - 1);
}

TEST(WindowsSettings, StartWithWindowsChangesTheRunValue) {
    const bool wasOn = autostart::IsEnabled();
    (void)autostart::SetEnabled(false);
    ShellRecordingHost host;
    ui::Flyout f(host, nullptr, nullptr, {});
    ASSERT_FALSE(f.settingsPorts.autostartEnabled());

    ASSERT_TRUE(f.handleSettingsClick("cfg:autostart"));
    const auto value = runValue();
    ASSERT_TRUE(value.has_value()) << "no Run value after switching on";
    const auto exe = launch::ExecutablePath();
    ASSERT_TRUE(exe.has_value());
    EXPECT_NE(value->find(win::Wide(*exe)), std::wstring::npos) << win::Narrow(*value);
    EXPECT_TRUE(f.settingsPorts.autostartEnabled());

    ASSERT_TRUE(f.handleSettingsClick("cfg:autostart"));
    EXPECT_FALSE(runValue().has_value());
    EXPECT_FALSE(f.settingsPorts.autostartEnabled());
    if (wasOn) (void)autostart::SetEnabled(true);
}

// The settings pictures with GDI text (tools/render-settings).
TEST(WindowsSettingsGallery, WritesTheSettingsShots) {
    std::vector<std::string> written;
    auto st = gallery::WriteSettingsShots(fs::Join(BEXO_GALLERY_DIR, "settings-win64"), &written);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(written.size(), 88u);
}

}  // namespace
}  // namespace bexo::wintest
