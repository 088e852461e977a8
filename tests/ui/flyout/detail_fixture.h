#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battery/manager.h"
#include "config/store.h"
#include "i18n/i18n.h"
#include "support/fake_clock.h"
#include "support/fake_flyout_host.h"
#include "support/process.h"
#include "ui/flyout/flyout.h"

namespace bexo::ui {

// A flyout over the recording host, with a real store in a temporary folder and a real manager whose
// only source is a Bluetooth list the test fills. refresh() runs one pass so the snapshot holds it.
class DetailFixture : public ::testing::Test {
protected:
    test::TempDir tmp;
    std::unique_ptr<config::Store> store = config::Store::LoadFrom(tmp.file("cfg"));
    test::FakeClock clock;
    std::vector<battery::DeviceBattery> fleet;
    std::unique_ptr<battery::Manager> mgr;
    test::FakeFlyoutHost host;
    int widgetRefreshes = 0;
    std::unique_ptr<Flyout> fly;

    void SetUp() override {
        i18n::Apply("en");
        battery::ManagerDeps deps;
        deps.sources = {};
        deps.sources.ReadBluetoothPnP = [this] { return fleet; };
        deps.clock = &clock;
        deps.statusPath = tmp.file("run/status.json");
        deps.userIdle = [] { return Duration(0); };
        deps.persistHistory = false;
        mgr = std::make_unique<battery::Manager>(store.get(), std::move(deps));
        Flyout::Callbacks cb;
        cb.onWidgetRefresh = [this] { ++widgetRefreshes; };
        fly = std::make_unique<Flyout>(host, mgr.get(), store.get(), cb);
    }
    void TearDown() override { i18n::Apply("en"); }

    // A Bluetooth mouse in use, or a device of the given type.
    static battery::DeviceBattery device(std::string id, std::string name, int64_t level,
                                         battery::DeviceType type = battery::DeviceType::Mouse) {
        return {.ID = std::move(id),
                .Name = std::move(name),
                .Type = type,
                .Connection = "Bluetooth",
                .Level = level,
                .LastKnown = level,
                .State = battery::ChargeState::Discharging};
    }

    std::vector<battery::DeviceBattery> refresh() { return mgr->Refresh(); }
    std::string configText() const { return test::ReadText(store->Path()); }

    // The hit area with that ID in the last frame, in dp of the flyout's scale; none when absent.
    std::optional<rectF> area(const std::string& id) const {
        for (const auto& h : fly->hitAreas)
            if (h.ID == id)
                return rectF{h.R.X / fly->scale, h.R.Y / fly->scale, h.R.W / fly->scale, h.R.H / fly->scale};
        return std::nullopt;
    }
};

}  // namespace bexo::ui
