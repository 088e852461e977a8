#pragma once

// A device trace: the devices a user's machine showed, as a JSON document. Loading checks every value
// and names the place of the first bad one ("hid[2].replies[0].to: \"zz\" is not hex").

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_in.h"
#include "hid/hid.h"

namespace bexo::replay {

// One byte of a write pattern: the bits of mask must equal value ('?' clears a nibble's mask).
struct PatternByte {
    uint8_t value = 0;
    uint8_t mask = 0xFF;
};

// The longest offset a timed item or a drain may have: thirty days.
inline constexpr double kMaxTraceSeconds = 30.0 * 24 * 3600;

// A report a device sends, or a misbehaviour in its place.
struct TraceReport {
    enum class Kind { Bytes, Timeout, Gone };
    Kind kind = Kind::Bytes;
    std::vector<uint8_t> bytes;
    // Timed: the report exists only from the trace's start plus this many seconds on.
    std::optional<double> atS;
    // The level the report makes true for the record of this ID (empty: none), which a soak run
    // measures the time to show.
    std::string id;
    int level = -1;
};

// A battery that runs down (or charges) over the run: the level at t seconds after the start goes from
// `from` to `to` over overS seconds, in whole percents that step when the straight line reaches them
// (so it stays on from's side of the line).
struct TraceDrain {
    int from = 0, to = 0;
    double overS = 1;
    int byte = -1;                  // the offset of the level in every report of the reply; -1: the value
    std::vector<uint8_t> announce;  // not empty: at each step this report, the level at byte, is sent
    std::string id;                 // the record the drain drives (may be empty)

    int Steps() const { return from > to ? from - to : to - from; }
    // The level at t seconds after the start.
    int LevelAt(double t) const;
    // When the level reaches from ± k (k from 1 to Steps()).
    double StepAt(int k) const { return overS * k / Steps(); }
    // The announcement of a level.
    std::vector<uint8_t> Announcement(int level) const;
};

struct TraceReply {
    std::vector<PatternByte> to;
    std::vector<TraceReport> send;
    std::optional<TraceDrain> drain;
};

struct TraceBatteryValue {
    hid::ValueCap cap;
    int64_t value = 0;
    std::optional<TraceDrain> drain;  // replaces value
};

struct HIDTraceDevice {
    hid::DeviceInfo info;
    // The collections of one device share a key; what one is written is answered on the sibling whose
    // report IDs the answer carries. Empty: a device of its own.
    std::string device;
    std::vector<uint8_t> reportIDs;  // the input report IDs this collection carries; empty: all
    bool inspectFails = false;
    enum class Access { ReadWrite, ReadOnly, None } access = Access::ReadWrite;
    std::vector<TraceReply> replies;
    std::vector<TraceReport> stream;
    // What the device sends once, at a moment of the run, in the order of their times.
    std::vector<TraceReport> timedStream;
    std::map<uint8_t, std::vector<uint8_t>> features;
    // A feature read of one of these report IDs that succeeds switches the stream to this one, from its
    // start (a controller that streams its full report once the host has read its calibration).
    std::map<uint8_t, std::vector<TraceReport>> streamAfterFeature;
    std::vector<TraceBatteryValue> batteryValues;
    std::set<std::string> fails;  // open, write, set_feature, get_feature, caps, strings
};

// The parsed document; a trace names no file and holds no handle.
Result<Json> ReadTraceDocument(const std::string& path);
// The "hid" section (absent: no HID devices).
Result<std::vector<HIDTraceDevice>> ParseHIDSection(const Json& doc);
// The top-level sections this player knows; any other key is an error.
Status CheckSections(const Json& doc);

// "10 ff 00" (any spacing) as bytes; nothing when it is not whole hex bytes.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);
// Lower-case hex bytes separated by blanks.
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace bexo::replay
