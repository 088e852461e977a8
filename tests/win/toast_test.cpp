// Toasts as Windows code. Wine has no toast notification classes, so showing one fails and the tray
// application takes the balloon path (tests/desktop shows that balloon); the registration of the
// application's ID, which happens first, is real and checked here.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "ui/tray/toast.h"

namespace bexo::wintest {
namespace {

std::wstring readString(const wchar_t* key, const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, &type, buf, &size) != ERROR_SUCCESS) return L"";
    return buf;
}

TEST(WinToast, UnderWineNoToastShowsButTheApplicationIDIsRegisteredWithItsIcon) {
    const wchar_t* key = L"Software\\Classes\\AppUserModelId\\Bexo.BatteryMonitor";
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
    EXPECT_FALSE(ui::showNativeWin11Toast("low_hid:1", "Bexo — Low Battery", "Mouse is at 15% battery.",
                                          {{"Snooze 1h", "snooze:hid:1"}, {"Mute", "mute:hid:1"}}));
    EXPECT_EQ(readString(key, L"DisplayName"), L"Bexo");
    const std::string icon = win::Narrow(readString(key, L"IconUri"));
    EXPECT_EQ(icon, fs::Join(fs::Join(UserLocalDir(), "Bexo"), "bexo-toast.png"));
    auto png = fs::ReadFile(icon);
    ASSERT_TRUE(png) << icon;
    EXPECT_EQ(png->substr(1, 3), "PNG");
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

}  // namespace
}  // namespace bexo::wintest
