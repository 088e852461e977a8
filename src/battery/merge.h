#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "battery/device.h"

namespace bexo::config {
class Store;
}

namespace bexo::battery {

// The comparison form of a device name: lower case, only letters, digits and '.', link words such as
// "bluetooth" or "2.4g" dropped. Empty for a blank name.
std::string NormalizeDualModeName(std::string_view name);
// One record per link group (IDs that resolve to the same canonical ID), in order of first appearance.
// Without a store every record stays as it is.
std::vector<DeviceBattery> MergeDualModeDevices(std::vector<DeviceBattery> devices, const config::Store* store);

int deviceMergeScore(const std::string& canonicalID, const DeviceBattery& d);
DeviceBattery mergeDeviceGroup(const std::string& canonicalID, const std::vector<DeviceBattery>& members);

}  // namespace bexo::battery
