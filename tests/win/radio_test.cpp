// The Bluetooth, BLE, XInput and power adapters as Windows code. Wine has no Bluetooth stack, no
// advertisement watcher class and no controllers: every scan must come back empty without an error,
// and the watcher's task must end on its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "battery/sources.h"
#include "replay/radio_sim.h"
#include "sources/platform_sources.h"
#include "sources/radio/ble_adverts.h"
#include "sources/radio/ble_com.h"
#include "sources/radio/bluetooth.h"
#include "sources/radio/xinput.h"

namespace bexo::wintest {
namespace {

bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(RadioAdapters, ScansRunAndReturn) {
    auto tree = battery::PlatformDeviceTree();
    auto gatt = battery::PlatformGattPort();
    auto xinput = battery::PlatformXInput();
    auto power = battery::PlatformPower();
    const auto pnp = battery::scanBluetoothPnP(*tree, SystemClock());
    battery::GattDeviceReads reads(battery::kGattDeviceReadDeadline, SystemClock());
    const auto le = battery::scanBLEGattBattery(*gatt, *tree, SystemClock(), reads);
    const auto pads = battery::scanXInput(*xinput, SystemClock());
    const auto sys = battery::scanSystemBattery(*power, SystemClock());
    const auto diag = battery::PlatformSources().DiagnoseBluetooth();
    EXPECT_LE(pads.size(), 4u);
    ASSERT_LE(sys.size(), 1u);
    for (const auto& d : sys)
        EXPECT_TRUE(d.Level >= 0 && d.Level <= 100);
    if (underWine()) {
        // The device tree lists Wine's own devices, none of them on a Bluetooth enumerator.
        EXPECT_TRUE(pnp.empty());
        EXPECT_TRUE(le.empty());
        EXPECT_TRUE(pads.empty());
        EXPECT_TRUE(diag.empty());
    }
}

TEST(RadioAdapters, TheDeviceListingTakesTheEmptyPath) {
    auto tree = battery::PlatformDeviceTree();
    const auto ids = tree->PresentDeviceIDs();
    if (underWine()) {
        // Wine's cfgmgr32 answers the size call with success and a length of 0: no list, so no records.
        EXPECT_FALSE(ids);
    } else {
        ASSERT_TRUE(ids);
        EXPECT_EQ(ids->back(), u'\0');
    }
}

// Stop's own bound is the native tests' matter (a task that hangs); here the platform's task must end
// when told, which it does within a deadline that only a broken run reaches.
TEST(RadioAdapters, WatcherTaskEndsOnItsOwnOrWhenStopped) {
    auto w = battery::StartPlatformBLEWatcher([] {});
    auto* watcher = static_cast<battery::BLEAdvertWatcher*>(w.get());
    if (underWine()) {
        // No watcher class to activate: the task gives up by itself.
        EXPECT_TRUE(watcher->WaitDone(std::chrono::seconds(30)));
    }
    w->Stop();
    EXPECT_TRUE(watcher->WaitDone(std::chrono::seconds(30)));
}

TEST(RadioAdapters, TheHandlerTableIsCallableAsWindowsCallsIt) {
    // The same fake frame objects as the native tests, called through the handler's table with the
    // platform's calling convention.
    battery::AdvertTable table;
    battery::com::AdvertContext ctx{&table, &SystemClock(), nullptr, sim::FakeStrings()};
    battery::com::AdvertHandler handler;
    battery::com::InitAdvertHandler(handler, &ctx);
    sim::FakeAdvert adv;
    adv.Address = 0xF0123456789A;
    adv.LocalName = u"Buds";
    adv.SignalDBm = -61;
    sim::FakeAdvert::Section s;
    s.Type = 0x16;
    s.Data.Bytes = {0x2c, 0xfe, 0x00, 0x33, 0xe4, 0x64, 0x7f};
    adv.Sections = {s};
    EXPECT_EQ(battery::com::Call<battery::com::HRESULT>(&handler, 3, static_cast<void*>(nullptr), adv.Args()), 0);
    ASSERT_EQ(table.Entries().size(), 1u);
    EXPECT_EQ(table.Entries()[0].ID, "fastpair:F0123456789A");
    EXPECT_EQ(table.Entries()[0].Name, "Buds");
    EXPECT_EQ(table.Entries()[0].Signal, -61);  // the 16-bit strength came back through the table
    EXPECT_TRUE(adv.AllReleased());
}

}  // namespace
}  // namespace bexo::wintest
