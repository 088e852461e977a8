#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/json_in.h"
#include "base/time.h"
#include "battery/sources.h"

namespace bexo::replay {

// Reads the "bluetooth", "gatt", "adverts", "xinput" and "power" sections of a device trace and points
// the matching members of sources (Bluetooth PnP, GATT, the Bluetooth diagnostics, advertisements,
// XInput, system battery) at the real source code over simulations built from them. A missing section
// is a machine without that facility. Every advert goes through the watcher's handler as a real frame
// would, heard age_s seconds before the clock's now. The simulations live in keepAlive. An error names
// the place in the document.
// How long a replayed pass waits for a read from a device that never answers ("forced": "!hang").
inline constexpr std::chrono::milliseconds kTraceDeviceReadDeadline{500};

// With a plan, the GATT source's reads from the device follow it (the plan the HID sources share).
Status LoadRadioSections(const Json& doc, Clock& clock, battery::Sources& sources,
                         std::vector<std::shared_ptr<void>>& keepAlive,
                         std::shared_ptr<battery::PollPlan> plan = nullptr);

}  // namespace bexo::replay
