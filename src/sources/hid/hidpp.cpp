// Logitech HID++ 2.0: battery features of a receiver's paired devices (or a directly attached device).
#include <algorithm>
#include <array>
#include <map>

#include "base/format.h"
#include "base/unicode.h"
#include "battery/brands.h"
#include "hid/counting.h"
#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"

namespace bexo::battery {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kSoftwareID = 0x0A;
constexpr uint8_t kShortReport = 0x10, kLongReport = 0x11;
constexpr size_t kShortLen = 7, kLongLen = 20;
constexpr uint8_t kErrorV1 = 0x8F, kErrorV2 = 0xFF;
constexpr uint8_t kReceiverIndex = 0xFF;
constexpr uint8_t kInvalidSubID = 0x01;  // the HID++ 1.0 error of a request the device does not know
constexpr uint8_t kGetRegister = 0x81;   // HID++ 1.0: read a short register
constexpr uint8_t kBatteryCharge = 0x0D, kBatteryStatusRegister = 0x07;
constexpr int kMaxReads = 4;
constexpr hid::Millis kWait = 200ms;

constexpr uint16_t kUnifiedBattery = 0x1004, kBatteryStatus = 0x1000, kBatteryVoltage = 0x1001;
constexpr std::array<uint16_t, 3> kBatteryFeatures{kUnifiedBattery, kBatteryStatus, kBatteryVoltage};

uint8_t batteryFunction(uint16_t feature) {
    return feature == kUnifiedBattery ? 0x1A : 0x0A;
}

// Charging status of the unified battery (byte 6): 1 charging, 2 charging slowly, 3 complete; 0 is
// discharging and 4 a charging error.
ChargeState unifiedState(uint8_t status) {
    switch (status) {
        case 1:
        case 2:
            return ChargeState::Charging;
        case 3:
            return ChargeState::Full;
        default:
            return ChargeState::Discharging;
    }
}

// Status of the battery level feature (byte 6): 1 recharging, 2 almost full, 3 charged, 4 slow recharge;
// 0 is discharging and 5 and up are battery faults.
ChargeState statusState(uint8_t status) {
    switch (status) {
        case 1:
        case 2:
        case 4:
            return ChargeState::Charging;
        case 3:
            return ChargeState::Full;
        default:
            return ChargeState::Discharging;
    }
}

// The unified battery's level flags (byte 5) as an approximate level, for a device that reports no
// percentage: full, good, low, critical.
int64_t levelFromFlags(uint8_t flags) {
    if (flags & 0x08) return 90;
    if (flags & 0x04) return 50;
    if (flags & 0x02) return 20;
    if (flags & 0x01) return 5;
    return -1;
}

struct Reading {
    int64_t level = -1;
    ChargeState state = ChargeState::None;
    uint16_t mv = 0;
    bool approximate = false;
};

// levelsOnly: the unified battery reports levels and no percentage (its capabilities say so).
std::optional<Reading> decodeBattery(uint16_t feature, const std::vector<uint8_t>& r, bool levelsOnly = false) {
    if (r.size() < 7) return std::nullopt;
    Reading out;
    if (feature == kBatteryVoltage) {
        out.mv = static_cast<uint16_t>(r[4] << 8 | r[5]);
        out.level = voltageToLiIonPercent(out.mv);
        out.state = (r[6] & 0x80) ? ChargeState::Charging : ChargeState::Discharging;
    } else if (feature == kUnifiedBattery) {
        if (r[4] > 100) return std::nullopt;
        out.state = unifiedState(r[6]);
        if (levelsOnly && r[4] == 0) {
            out.level = levelFromFlags(r[5]);
            out.approximate = out.level >= 0;
            if (out.level < 0 && out.state == ChargeState::Discharging) out.state = ChargeState::Unknown;
        } else {
            out.level = r[4];
        }
    } else {
        if (r[4] > 100) return std::nullopt;
        out.state = statusState(r[6]);
        // A device that cannot tell its level reports 0 while it runs on battery: no level, not empty.
        if (r[4] == 0 && out.state == ChargeState::Discharging) {
            out.state = ChargeState::Unknown;
        } else {
            out.level = r[4];
        }
    }
    return out;
}

// HID++ 1.0 battery registers. 0x0D: the charge in percent (byte 4) and the status in the high nibble of
// byte 6 (3 discharging, 5 recharging, 9 full). 0x07: a level code (byte 4: 7 full, 5 good, 3 low,
// 1 critical) and the charger (byte 5: 0 on battery; bits 0x21 charging, 0x22 charged).
std::optional<Reading> decodeRegister(uint8_t reg, const std::vector<uint8_t>& r) {
    if (r.size() < 7) return std::nullopt;
    Reading out;
    if (reg == kBatteryCharge) {
        if (r[4] > 100) return std::nullopt;
        out.level = r[4];
        switch (r[6] >> 4) {
            case 0x5:
                out.state = ChargeState::Charging;
                break;
            case 0x9:
                out.state = ChargeState::Full;
                break;
            default:
                out.state = ChargeState::Discharging;
        }
        return out;
    }
    switch (r[4]) {
        case 7:
            out.level = 90;
            break;
        case 5:
            out.level = 50;
            break;
        case 3:
            out.level = 20;
            break;
        case 1:
            out.level = 5;
            break;
        default:
            break;
    }
    out.approximate = out.level >= 0;
    if (r[5] == 0)
        out.state = out.level >= 0 ? ChargeState::Discharging : ChargeState::Unknown;
    else if ((r[5] & 0x21) == 0x21)
        out.state = ChargeState::Charging;
    else if ((r[5] & 0x22) == 0x22)
        out.state = ChargeState::Full;
    else
        out.state = out.level >= 0 ? ChargeState::Discharging : ChargeState::Unknown;
    return out;
}

std::optional<Reading> readRegister(const HidppChannel& ch, uint8_t index, uint8_t reg) {
    auto r = hidppRequest(ch, index, kGetRegister, reg, {}, true);
    if (!r) return std::nullopt;
    return decodeRegister(reg, *r);
}

// The unified battery's capabilities (function 0): byte 5 bit 1 says the device reports a percentage.
bool reportsNoPercentage(const HidppChannel& ch, uint8_t index, uint8_t featureIndex) {
    auto caps = hidppRequest(ch, index, featureIndex, 0x0A, {});
    return caps && !((*caps)[5] & 0x02);
}

// The kinds of the device name and type feature that are ours: keyboards and keypads, pointing devices,
// headsets, game controllers and speakers; the rest (remotes, webcams, docks, ...) are others.
DeviceType kindType(uint8_t kind) {
    switch (kind) {
        case 0:  // keyboard
        case 2:  // numeric keypad
            return DeviceType::Keyboard;
        case 3:  // mouse
        case 4:  // trackpad
        case 5:  // trackball
            return DeviceType::Mouse;
        case 8:
            return DeviceType::Headset;
        case 10:  // steering wheel
        case 11:  // joystick
        case 12:  // gamepad
            return DeviceType::Gamepad;
        case 14:
            return DeviceType::Speaker;
        default:
            return DeviceType::Other;
    }
}

struct DeviceName {
    std::string name;  // empty: none to tell
    DeviceType kind = DeviceType::None;
};

// Feature 0x0005: the name's length (function 0), the name in chunks from a character index (function
// 1), the kind (function 2). Nothing when the device lacks the feature or a request fails.
DeviceName askDeviceName(const HidppChannel& ch, uint8_t index) {
    constexpr uint16_t kDeviceName = 0x0005;
    constexpr size_t kMaxName = 64;
    const HidppFeature f = hidppFindFeature(ch, index, 0x0A, std::span(&kDeviceName, 1));
    if (f.Index == 0) return {};
    auto count = hidppRequest(ch, index, f.Index, 0x0A, {});
    if (!count) return {};
    const size_t len = std::min<size_t>((*count)[4], kMaxName);
    std::string raw;
    while (raw.size() < len) {
        const uint8_t at = static_cast<uint8_t>(raw.size());
        auto part = hidppRequest(ch, index, f.Index, 0x1A, std::span(&at, 1));
        if (!part || part->size() <= 4) return {};
        size_t got = 0;
        for (size_t i = 4; i < part->size() && raw.size() < len; ++i, ++got) {
            if ((*part)[i] == 0) break;
            raw.push_back(static_cast<char>((*part)[i]));
        }
        if (got == 0) break;
    }
    DeviceName out;
    // Printable text only: what a device sends is not trusted to be UTF-8.
    for (char c : raw)
        out.name.push_back(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F ? c : ' ');
    out.name = std::string(unicode::TrimSpace(out.name));
    if (auto kind = hidppRequest(ch, index, f.Index, 0x2A, {})) out.kind = kindType((*kind)[4]);
    return out;
}

}  // namespace

std::optional<HidppFeatureCache::Entry> HidppFeatureCache::Find(const std::string& path, uint8_t device) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find({path, device});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void HidppFeatureCache::Put(const std::string& path, uint8_t device, Entry e) {
    std::lock_guard lock(mu_);
    entries_[{path, device}] = e;
}

void HidppFeatureCache::Invalidate(const std::string& path, uint8_t device) {
    std::lock_guard lock(mu_);
    entries_.erase({path, device});
}

void HidppFeatureCache::InvalidateAll() {
    std::lock_guard lock(mu_);
    entries_.clear();
    slots_.clear();
}

void HidppFeatureCache::SetWatched(const std::string& key, bool watched) {
    std::lock_guard lock(mu_);
    int& n = watched_[key];
    n += watched ? 1 : -1;
    if (n <= 0) watched_.erase(key);
}

bool HidppFeatureCache::Watched(const std::string& key) const {
    std::lock_guard lock(mu_);
    return watched_.count(key) > 0;
}

void HidppFeatureCache::SetSlot(const std::string& key, uint8_t device, Slot s) {
    std::lock_guard lock(mu_);
    slots_[{key, device}].state = s;
}

HidppFeatureCache::Slot HidppFeatureCache::SlotOf(const std::string& key, uint8_t device) const {
    std::lock_guard lock(mu_);
    auto it = slots_.find({key, device});
    return it == slots_.end() ? Slot::Unknown : it->second.state;
}

std::string HidppFeatureCache::Connected(const std::string& key, uint8_t device, uint16_t wirelessPID, bool linkUp) {
    std::lock_guard lock(mu_);
    SlotState& s = slots_[{key, device}];
    s.state = linkUp ? Slot::Unknown : Slot::LinkDown;
    // Another device in the slot may have another feature table.
    if (wirelessPID == 0 || s.linkPID != wirelessPID) entries_.erase({key, device});
    s.linkPID = wirelessPID;
    return s.recordID;
}

void HidppFeatureCache::NoteRecord(const std::string& key, uint8_t device, const std::string& recordID) {
    std::lock_guard lock(mu_);
    slots_[{key, device}].recordID = recordID;
}

void HidppFeatureCache::BeginTalk(const std::string& key) {
    std::lock_guard lock(mu_);
    ++talks_[key].Depth;
}

void HidppFeatureCache::EndTalk(const std::string& key, Time at) {
    std::lock_guard lock(mu_);
    Talk& t = talks_[key];
    if (t.Depth > 0) --t.Depth;
    t.EndedAt = at;
}

bool HidppFeatureCache::Talking(const std::string& key, Time now) const {
    std::lock_guard lock(mu_);
    auto it = talks_.find(key);
    if (it == talks_.end()) return false;
    const Talk& t = it->second;
    return t.Depth > 0 || (!t.EndedAt.IsZero() && now.Sub(t.EndedAt) < Duration(std::chrono::seconds(1)));
}

std::string hidDeviceKey(std::string_view path) {
    // \\?\hid#vid_046d&pid_c52b&mi_02&col01#8&2a2e9c9f&0&0000#{...}: the hardware part names the
    // collection (&colNN) and the instance part ends in the collection's number.
    const std::string p = unicode::ToLower(path);
    const size_t a = p.find('#'), b = a == std::string::npos ? a : p.find('#', a + 1),
                 c = b == std::string::npos ? b : p.find('#', b + 1);
    if (c == std::string::npos) return std::string(path);
    std::string hardware = p.substr(a + 1, b - a - 1), instance = p.substr(b + 1, c - b - 1);
    const size_t col = hardware.find("&col");
    if (col == std::string::npos) return std::string(path);
    const size_t next = hardware.find('&', col + 1);
    hardware.erase(col, next == std::string::npos ? std::string::npos : next - col);
    const size_t last = instance.rfind('&');
    if (last != std::string::npos) instance.erase(last);
    return p.substr(0, a + 1) + hardware + "#" + instance + p.substr(c);
}

// Receivers (and devices on a USB cable) carry HID++ on vendor page 0xFF00; devices connected over
// Bluetooth on 0xFF43.
constexpr uint16_t kReceiverPage = 0xFF00, kBluetoothPage = 0xFF43;

bool isHidppCollection(const hid::DeviceInfo& d) {
    return d.VendorID == hid::kVendorLogitech && (d.UsagePage == kReceiverPage || d.UsagePage == kBluetoothPage) &&
           (d.OutputReportLen == kLongLen || d.OutputReportLen == kShortLen);
}

std::vector<hid::DeviceInfo> hidppCollections(std::span<const hid::DeviceInfo> all, const hid::DeviceInfo& d) {
    std::vector<hid::DeviceInfo> out{d};
    const std::string key = hidDeviceKey(d.Path);
    for (const hid::DeviceInfo& o : all)
        if (o.Path != d.Path && isHidppCollection(o) && o.VendorID == d.VendorID && o.ProductID == d.ProductID &&
            hidDeviceKey(o.Path) == key)
            out.push_back(o);
    return out;
}

std::optional<std::vector<uint8_t>> hidppRequest(const HidppChannel& ch, uint8_t deviceIndex, uint8_t featureIndex,
                                                 uint8_t function, std::span<const uint8_t> params, bool shortMessage) {
    ch.LastErrorV1 = 0;
    ch.LastErrorReply = false;
    if (ch.Devices.empty()) return std::nullopt;
    // A long message goes out on a collection with long output reports; a receiver seen only through its
    // 7-byte collection gets short messages.
    hid::Device* out = nullptr;
    for (hid::Device* d : ch.Devices)
        if (shortMessage ? d->Info().OutputReportLen == kShortLen
                         : d->Info().OutputReportLen != kShortLen && d->Info().OutputReportLen != 0) {
            out = d;
            break;
        }
    if (!out && shortMessage) return std::nullopt;
    if (!out) out = ch.Devices[0];
    const bool isShort = out->Info().OutputReportLen == kShortLen;
    std::vector<uint8_t> msg(isShort ? kShortLen : kLongLen, 0);
    msg[0] = isShort ? kShortReport : kLongReport;
    msg[1] = deviceIndex;
    msg[2] = featureIndex;
    msg[3] = function;
    for (size_t i = 0; i < params.size() && 4 + i < msg.size(); ++i)
        msg[4 + i] = params[i];

    // Stale notifications in the queues must not be taken for the reply.
    for (hid::Device* d : ch.Devices)
        d->Flush();
    if (!out->Write(msg, kWait)) return std::nullopt;
    for (int i = 0; i < kMaxReads; ++i) {
        // Windows gives each collection only the reports of its own ID: a short error reply to a long
        // request arrives on the short collection, so every collection of the receiver is read.
        Result<std::vector<uint8_t>> r = Fail("no read");
        if (ch.Devices.size() == 1 || !ch.Backend) {
            r = ch.Devices[0]->Read(kWait);
        } else if (auto any = ch.Backend->ReadAny(ch.Devices, kWait)) {
            r = std::move(any->Report);
        } else {
            r = Fail(any.error());
        }
        if (!r) return std::nullopt;
        const std::vector<uint8_t>& rep = *r;
        // Notifications and replies for other slots share the stream, and so do the receiver's other
        // reports (which are not HID++ messages); they are skipped.
        if (rep.size() < kShortLen || (rep[0] != kShortReport && rep[0] != kLongReport) || rep[1] != deviceIndex)
            continue;
        // The receiver answers empty slots and unknown features with an error reply: nothing more comes.
        if (rep[2] == kErrorV1 || rep[2] == kErrorV2) {
            ch.LastErrorReply = true;
            if (rep[2] == kErrorV1) ch.LastErrorV1 = rep[5];
            return std::nullopt;
        }
        if (rep[2] == featureIndex && (rep[3] & 0x0F) == (function & 0x0F)) return std::move(*r);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> hidppRequest(hid::Device& dev, uint8_t deviceIndex, uint8_t featureIndex,
                                                 uint8_t function, std::span<const uint8_t> params) {
    return hidppRequest(HidppChannel{nullptr, {&dev}}, deviceIndex, featureIndex, function, params);
}

HidppFeature hidppFindFeature(const HidppChannel& dev, uint8_t deviceIndex, uint8_t function,
                              std::span<const uint16_t> candidates) {
    for (uint16_t id : candidates) {
        const uint8_t params[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF), 0};
        auto r = hidppRequest(dev, deviceIndex, 0, function, params);
        if (r && (*r)[4] != 0) return {(*r)[4], id};
        // A HID++ 1.0 error reply comes from the receiver when no device answers in that slot (or from a
        // device that speaks only HID++ 1.0): the other candidates would get the same answer.
        if (!r && dev.LastErrorV1 != 0) break;
    }
    return {};
}

int64_t voltageToLiIonPercent(int64_t mv) {
    // The resting voltage of one lithium-polymer cell against its charge, in 5 % steps (the chart AMPOW
    // publishes for LiPo cells, the kind in these mice and keyboards). The curve is flat between 3.7 and
    // 3.9 V, so a straight line from 3.3 to 4.2 V reads a nearly empty cell as half full.
    static constexpr std::pair<int64_t, int64_t> kCurve[] = {
        {3270, 0},  {3610, 5},  {3690, 10}, {3710, 15}, {3730, 20}, {3750, 25}, {3770, 30},
        {3790, 35}, {3800, 40}, {3820, 45}, {3840, 50}, {3850, 55}, {3870, 60}, {3910, 65},
        {3950, 70}, {3980, 75}, {4020, 80}, {4080, 85}, {4110, 90}, {4150, 95}, {4200, 100}};
    if (mv <= kCurve[0].first) return 0;
    for (size_t i = 1; i < std::size(kCurve); ++i) {
        const auto [v1, p1] = kCurve[i];
        if (mv >= v1) continue;
        const auto [v0, p0] = kCurve[i - 1];
        // Between two points of the chart, the lower whole percent: a low alert comes rather early.
        return p0 + (mv - v0) * (p1 - p0) / (v1 - v0);
    }
    return 100;
}

std::string hidppIDSuffix(std::string_view deviceKey) {
    // FNV-1a over the key, folded to 16 bits.
    uint32_t h = 2166136261u;
    for (const char c : deviceKey) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return Sprintf(":%04X", static_cast<unsigned>((h >> 16) ^ (h & 0xFFFF)));
}

std::string hidppRecordID(const hid::DeviceInfo& info, std::string_view idSuffix, uint8_t index) {
    return Sprintf("hidpp:%04X:%04X%s:%02X", info.VendorID, info.ProductID, idSuffix, index);
}

std::optional<HidppBatteryReading> decodeHidppBattery(uint16_t feature, std::span<const uint8_t> report,
                                                      bool levelsOnly) {
    const std::vector<uint8_t> r(report.begin(), report.end());
    const auto reading = decodeBattery(feature, r, levelsOnly);
    if (!reading) return std::nullopt;
    return HidppBatteryReading{reading->level, reading->state, reading->mv, reading->approximate};
}

namespace {

struct SlotQuery {
    const HidppChannel& ch;
    HidppFeatureCache* cache;
    const std::string& cacheKey;
};

// One slot's battery (and, once, its name): the reading and the cache entry it was read with.
std::optional<std::pair<Reading, HidppFeatureCache::Entry>> readSlot(const SlotQuery& q, uint8_t index) {
    const HidppChannel& ch = q.ch;
    HidppFeatureCache* cache = q.cache;
    std::optional<Reading> reading;
    // A known feature index is asked directly; when that fails it is looked up again, so the cache
    // never changes what is read, only how many requests it takes.
    std::optional<HidppFeatureCache::Entry> entry = cache ? cache->Find(q.cacheKey, index) : std::nullopt;
    bool changed = false;
    if (entry && entry->Register) {
        reading = readRegister(ch, index, entry->Index);
        if (!reading) {
            cache->Invalidate(q.cacheKey, index);
            entry.reset();
        }
    } else if (entry) {
        if (auto r = hidppRequest(ch, index, entry->Index, batteryFunction(entry->Feature), {})) {
            // A percentage of 0 from a unified battery whose capabilities were not asked yet.
            if (entry->Feature == kUnifiedBattery && (*r)[4] == 0 && !entry->LevelsOnly &&
                reportsNoPercentage(ch, index, entry->Index)) {
                entry->LevelsOnly = true;
                changed = true;
            }
            reading = decodeBattery(entry->Feature, *r, entry->LevelsOnly);
        }
        if (!reading) {
            cache->Invalidate(q.cacheKey, index);
            entry.reset();
        }
    }
    if (!reading) {
        const HidppFeature feature = hidppFindFeature(ch, index, 0x0A, kBatteryFeatures);
        if (feature.Index != 0) {
            auto r = hidppRequest(ch, index, feature.Index, batteryFunction(feature.ID), {});
            if (!r) return std::nullopt;
            const bool levelsOnly =
                feature.ID == kUnifiedBattery && (*r)[4] == 0 && reportsNoPercentage(ch, index, feature.Index);
            reading = decodeBattery(feature.ID, *r, levelsOnly);
            if (!reading) return std::nullopt;
            entry = HidppFeatureCache::Entry{feature.Index, feature.ID, levelsOnly};
        } else if (ch.LastErrorV1 == kInvalidSubID) {
            // A device of HID++ 1.0: its battery registers, the charge first.
            for (const uint8_t reg : {kBatteryCharge, kBatteryStatusRegister})
                if ((reading = readRegister(ch, index, reg))) {
                    entry = HidppFeatureCache::Entry{.Index = reg, .Register = true};
                    break;
                }
            if (!reading) return std::nullopt;
        } else {
            return std::nullopt;
        }
        changed = true;
    }
    // The device's own name and kind, asked once while its entry lasts.
    if (!entry->NameAsked) {
        const DeviceName n = askDeviceName(ch, index);
        entry->NameAsked = true;
        entry->Name = n.name;
        entry->Kind = n.kind;
        changed = true;
    }
    if (cache && changed) cache->Put(q.cacheKey, index, *entry);
    return std::pair{*reading, *entry};
}

}  // namespace

std::vector<DeviceBattery> queryLogitechHIDPP(const hid::Context& ctx, const hid::DeviceInfo& info,
                                              HidppFeatureCache* cache, std::span<const hid::DeviceInfo> siblings,
                                              std::string_view idSuffix, PollPlan* plan) {
    std::vector<DeviceBattery> out;
    // The feature indexes belong to the receiver, whichever of its collections the pass starts from.
    const std::string cacheKey = hidDeviceKey(info.Path);
    // A device over Bluetooth is no receiver: it answers at the receiver's index alone.
    const bool bluetooth = info.UsagePage == kBluetoothPage;
    const bool watched = cache && cache->Watched(cacheKey);
    constexpr uint8_t kIndexes[] = {kReceiverIndex, 1, 2, 3, 4, 5, 6};
    const std::span<const uint8_t> indexes(kIndexes, bluetooth ? 1 : std::size(kIndexes));

    // What needs no request: slots of a watched receiver that hold nothing or whose link is down, and
    // slots the plan does not ask in this pass. The device is opened only when a slot is asked.
    std::vector<uint8_t> ask;
    std::map<uint8_t, std::vector<DeviceBattery>> kept;
    for (const uint8_t index : indexes) {
        const std::string id = hidppRecordID(info, idSuffix, index);
        const HidppFeatureCache::Slot slot =
            watched && !bluetooth ? cache->SlotOf(cacheKey, index) : HidppFeatureCache::Slot::Unknown;
        if (slot == HidppFeatureCache::Slot::Quiet) continue;
        if (plan && (slot == HidppFeatureCache::Slot::LinkDown || !plan->Due(id))) {
            if (auto k = plan->Kept(id)) kept[index] = std::move(*k);
            continue;
        }
        if (slot == HidppFeatureCache::Slot::LinkDown) continue;
        ask.push_back(index);
    }

    std::vector<hid::DevicePtr> opened;
    HidppChannel ch{ctx.HID, {}};
    if (!ask.empty()) {
        if (auto first = ctx.HID->Open(info))
            opened.push_back(std::move(*first));
        else
            ask.clear();
    }
    if (!opened.empty())
        for (const hid::DeviceInfo& s : siblings)
            if (s.Path != info.Path)
                if (auto o = ctx.HID->Open(s)) opened.push_back(std::move(*o));
    for (auto& o : opened)
        ch.Devices.push_back(o.get());
    const Time now = ctx.Clock->Now();
    std::string base(unicode::TrimSpace(info.Product));
    if (base.empty()) base = "Logitech Wireless";

    const SlotQuery q{ch, cache, cacheKey};
    for (const uint8_t index : indexes) {
        if (auto k = kept.find(index); k != kept.end()) {
            for (auto& d : k->second)
                out.push_back(std::move(d));
            continue;
        }
        if (std::find(ask.begin(), ask.end(), index) == ask.end()) continue;
        const std::string id = hidppRecordID(info, idSuffix, index);
        hid::RequestCount requests;
        const auto slot = readSlot(q, index);
        const uint32_t sent = requests.Take();
        if (!slot) {
            // Nothing answers there: an empty slot the receiver answers itself, or a device that is
            // off. A watched receiver says when that changes.
            if (plan) {
                plan->CountEmptySlot(hidppRecordID(info, idSuffix, kReceiverIndex), sent, now);
                plan->Forget(id);
            }
            if (cache && !bluetooth && ch.LastErrorReply)
                cache->SetSlot(cacheKey, index, HidppFeatureCache::Slot::Quiet);
            continue;
        }
        const auto& [reading, entry] = *slot;
        DeviceBattery d;
        d.ID = id;
        if (!entry.Name.empty()) {
            d.Name = entry.Name;
        } else {
            d.Name = index == kReceiverIndex ? base : Sprintf("%s #%d", base, index);
        }
        d.Type = entry.Kind != DeviceType::None ? entry.Kind : guessDeviceType(d.Name);
        d.Vendor = "Logitech";
        d.Connection = bluetooth ? "Bluetooth (HID++)" : "2.4 GHz (HID++)";
        d.Level = d.LastKnown = reading.level;
        d.State = reading.state;
        d.VoltageMV = reading.mv;
        d.Approximate = reading.approximate;
        d.VID = info.VendorID;
        d.PID = info.ProductID;
        d.Protocol = entry.Register ? std::string("HID++ 1.0") : Sprintf("HID++ 2.0 (0x%04X)", entry.Feature);
        d.LastUpdated = now;
        if (cache && entry.RecordID != id) {
            HidppFeatureCache::Entry e = entry;
            e.RecordID = id;
            cache->Put(cacheKey, index, std::move(e));
            cache->NoteRecord(cacheKey, index, id);
        }
        if (plan) {
            plan->CountRequests(id, sent, now);
            // A HID++ 2.0 battery feature sends the device's changes by itself; a listener hears them on
            // a watched collection.
            plan->Asked(id, {d}, watched && !entry.Register);
        }
        out.push_back(std::move(d));
    }
    for (auto& o : opened)
        (void)o->Close();
    return out;
}

}  // namespace bexo::battery
