#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "battery/device.h"

// The device list in the forms it leaves the program: the status snapshot for external bars and
// scripts, the one-line summary, the tray tooltip and the diagnostics report (on the manager).
namespace bexo::battery {

struct StatusSubBattery {
    std::string Label;
    int64_t Level = -1;
    bool Charging = false;
};

struct StatusDevice {
    std::string ID;
    std::string Name;
    std::string Vendor;
    DeviceType Type = DeviceType::None;
    std::string Connection;
    std::string Protocol;
    int64_t Level = -1;
    int64_t LastKnown = -1;
    ChargeState State = ChargeState::None;
    bool Charging = false;
    uint16_t VoltageMV = 0;
    bool Approximate = false;  // the level is a step the device reports
    std::vector<StatusSubBattery> SubBatteries;
    std::string Freshness;
    std::string LastChargedAt;  // empty when the device has no charge time
};

struct StatusSnapshot {
    std::string Version = "1";
    std::string Source;     // "snapshot" from the refresh pass, "cli" from the json mode
    std::string UpdatedAt;  // UTC, whole seconds
    int64_t LowThreshold = 0;
    std::vector<StatusDevice> Devices;
};

// The configured poll interval as a duration: 15 s for a setting below 5 s, and at most a day, so that a
// hand-edited absurd number stays in range wherever the interval is used.
Duration PollInterval(int64_t pollIntervalSec);

StatusSnapshot BuildStatusSnapshot(std::span<const DeviceBattery> devices, const std::string& source,
                                   int64_t lowThreshold, int64_t pollIntervalSec, Time now);
// The JSON document, without a final newline.
std::string SerializeStatusSnapshot(const StatusSnapshot& s);
// %LOCALAPPDATA%\Bexo\status.json on Windows (the temporary folder when LOCALAPPDATA is empty); on
// Linux the per-user runtime folder, the temporary folder only when $XDG_RUNTIME_DIR is unset and the
// Bexo folder there is this user's own, otherwise the configuration folder.
std::string StatusSnapshotPath();
// Writes a temporary file of this writer's own beside path and renames it over path, so a reader never
// finds the file missing, empty or torn; when the rename cannot replace it, the previous file stays and
// the error is returned. An empty path writes nothing.
Status WriteStatusSnapshotAtomic(const std::string& path, const StatusSnapshot& s);
void RemoveStatusSnapshot(const std::string& path);

// "🖱 35%  ⌨ 100%✓": one item per device with a level, for external status bars.
std::string FormatOneLineText(std::span<const DeviceBattery> devices);
// The tray icon's tooltip: one line per device, at most 125 characters.
std::string TooltipSummary(std::span<const DeviceBattery> devices);

}  // namespace bexo::battery
