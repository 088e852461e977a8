#pragma once

#include <memory>
#include <string>
#include <vector>

#include "battery/manager.h"

namespace bexo::test {

// A real manager whose one source answers the device list the test holds (read at every pass), on the
// test's clock, with its status file where the test says, never idle and with no history saved.
inline std::unique_ptr<battery::Manager> ManagerOverList(config::Store* store, Clock& clock, std::string statusPath,
                                                         const std::vector<battery::DeviceBattery>& devices) {
    battery::ManagerDeps deps;
    deps.sources.EnumerateHID = []() -> Result<hid::Enumeration> { return hid::Enumeration{}; };
    deps.sources.ScanVendorDrivers = [&devices](const auto&) { return battery::VendorScan{devices, {}}; };
    deps.clock = &clock;
    deps.statusPath = std::move(statusPath);
    deps.userIdle = [] { return Duration(0); };
    deps.persistHistory = false;
    return std::make_unique<battery::Manager>(store, std::move(deps));
}

}  // namespace bexo::test
