#include "sources/radio/bluetooth.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "battery/brands.h"

namespace bexo::battery {

namespace {

constexpr GuidBytes guid(uint32_t d1, uint16_t d2, uint16_t d3, uint64_t d4) {
    GuidBytes g{};
    for (int i = 0; i < 4; ++i)
        g[i] = uint8_t(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        g[4 + i] = uint8_t(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i)
        g[6 + i] = uint8_t(d3 >> (8 * i));
    for (int i = 0; i < 8; ++i)
        g[8 + i] = uint8_t(d4 >> (8 * (7 - i)));
    return g;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// The configuration manager answers a device that no longer has a usable value with garbage at
// times; a battery byte above 100 is such a value, not a level.
constexpr int kMaxLevel = 100;

bool hasBluetoothPrefix(std::u16string_view id) {
    static constexpr std::string_view prefixes[] = {"BTHENUM\\", "BTHLE\\", "BTHLEDEVICE\\"};
    for (std::string_view p : prefixes) {
        if (id.size() < p.size()) continue;
        bool match = true;
        for (size_t i = 0; i < p.size() && match; ++i) {
            char16_t c = id[i];
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
            match = c == char16_t(p[i]);
        }
        if (match) return true;
    }
    return false;
}

std::string_view trimmed(std::string_view s) {
    return unicode::TrimSpace(s);
}

std::string cutSuffix(std::string_view s, std::string_view suffix) {
    if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return std::string(trimmed(s));
}

// The friendly name, else the device name.
std::string nodeName(DeviceTree& tree, DevNode node) {
    std::string name = getDevNodeString(tree, node, kKeyFriendlyName);
    if (name.empty()) name = getDevNodeString(tree, node, kKeyDeviceName);
    return name;
}

// Up to three ancestors of a node, nearest first; the walk ends at a failed call or node 0.
std::vector<DevNode> ancestors(DeviceTree& tree, DevNode node) {
    std::vector<DevNode> out;
    DevNode cur = node;
    for (int i = 0; i < 3; ++i) {
        auto parent = tree.Parent(cur);
        if (!parent || *parent == 0) break;
        out.push_back(*parent);
        cur = *parent;
    }
    return out;
}

DeviceBattery bluetoothRecord(std::string identity, std::string name, int level, Time now) {
    DeviceBattery d;
    d.ID = "bt:" + identity;
    d.Type = guessDeviceType(name);
    d.Name = std::move(name);
    d.Level = d.LastKnown = level;
    d.State = ChargeState::Discharging;
    d.ConfirmedAt = d.LastUpdated = now;
    return d;
}

}  // namespace

const DevPropKey kKeyBluetoothBattery{guid(0x104EA319, 0x6EE2, 0x4701, 0xBD478DDBF425BBE5), 2};
const DevPropKey kKeyFriendlyName{guid(0xA45C254E, 0xDF1C, 0x4EFD, 0x802067D146A850E0), 14};
const DevPropKey kKeyDeviceName{guid(0xB725F130, 0x47EF, 0x101A, 0xA5F102608C9EEBAC), 10};
const DevPropKey kKeyContainerID{guid(0x8C7ED206, 0x3F8A, 0x4827, 0xB3ABAE9E1FAEFC6C), 2};
const DevPropKey kKeyIsConnected{guid(0x83DA6326, 0x97A6, 0x4088, 0x9453A1923F573B29), 15};
const DevPropKey kKeyHardwareIDs{guid(0xA45C254E, 0xDF1C, 0x4EFD, 0x802067D146A850E0), 3};

std::string FormatGuid(const GuidBytes& g) {
    uint64_t node = 0;
    for (int i = 10; i < 16; ++i)
        node = node << 8 | g[i];
    return Sprintf("%08x-%04x-%04x-%04x-%012x", le32(&g[0]), unsigned(g[4] | g[5] << 8), unsigned(g[6] | g[7] << 8),
                   unsigned(g[8] << 8 | g[9]), node);
}

std::optional<GuidBytes> ParseGuid(std::string_view t) {
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    uint8_t raw[16];
    size_t n = 0;
    for (size_t i = 0; i < t.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(t[i]), lo = hex(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        raw[n++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    // The text is big-endian throughout; memory order swaps the first three fields.
    return GuidBytes{raw[3], raw[2], raw[1],  raw[0],  raw[5],  raw[4],  raw[7],  raw[6],
                     raw[8], raw[9], raw[10], raw[11], raw[12], raw[13], raw[14], raw[15]};
}

std::string getDevNodeString(DeviceTree& tree, DevNode node, const DevPropKey& key) {
    // 256 UTF-16 units; what the call fills is taken up to the first NUL.
    const PropertyRead r = tree.Property(node, key, 512);
    if (r.CR != kCRSuccess) return {};
    std::u16string text;
    for (size_t i = 0; i + 1 < r.Data.size() && i < 512; i += 2) {
        const char16_t c = char16_t(r.Data[i] | r.Data[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return utf::FromUtf16(text);
}

std::string getDevNodeContainerID(DeviceTree& tree, DevNode node) {
    const PropertyRead r = tree.Property(node, kKeyContainerID, 16);
    if (r.CR != kCRSuccess || r.Size != 16 || r.Data.size() < 16) return {};
    GuidBytes g;
    std::copy_n(r.Data.begin(), 16, g.begin());
    if (g == GuidBytes{}) return {};
    return FormatGuid(g);
}

std::vector<std::string> getDevNodeStrings(DeviceTree& tree, DevNode node, const DevPropKey& key) {
    // A few IDs fit the first buffer; a longer list is read again at the size the call asks for, up to
    // a bound no real list comes near.
    constexpr uint32_t kFirst = 1024, kMost = 16384;
    PropertyRead r = tree.Property(node, key, kFirst);
    if (r.CR == kCRBufferSmall && r.Size > kFirst && r.Size <= kMost) r = tree.Property(node, key, r.Size);
    if (r.CR != kCRSuccess) return {};
    std::vector<std::string> out;
    std::u16string cur;
    const size_t bytes = std::min<size_t>(r.Data.size(), r.Size);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = char16_t(r.Data[i] | r.Data[i + 1] << 8);
        if (c != 0) {
            cur.push_back(c);
            continue;
        }
        if (cur.empty()) break;  // the empty string that ends the list
        out.push_back(utf::FromUtf16(cur));
        cur.clear();
    }
    return out;
}

std::optional<uint16_t> appleProductID(std::string_view id) {
    auto hexAt = [&](size_t at, size_t& digits) {
        uint32_t v = 0;
        digits = 0;
        while (at + digits < id.size() && digits < 9) {
            const char c = id[at + digits];
            int x = -1;
            if (c >= '0' && c <= '9') x = c - '0';
            if (c >= 'a' && c <= 'f') x = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') x = c - 'A' + 10;
            if (x < 0) break;
            v = v << 4 | uint32_t(x);
            ++digits;
        }
        return v;
    };
    auto find = [&](std::string_view what) {
        for (size_t i = 0; i + what.size() <= id.size(); ++i) {
            bool match = true;
            for (size_t j = 0; j < what.size() && match; ++j) {
                char c = id[i + j];
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
                match = c == what[j];
            }
            if (match) return i + what.size();
        }
        return std::string_view::npos;
    };
    const size_t vid = find("_VID&");
    if (vid == std::string_view::npos) return std::nullopt;
    size_t n = 0;
    const uint32_t v = hexAt(vid, n);
    // The vendor ID comes after its source: 1 for a Bluetooth SIG company ID, 2 for a USB vendor ID;
    // four digits of source on classic nodes, two on LE ones.
    if ((n != 8 && n != 6) || (v & 0xFFFF) != 0x004C || (v >> 16) != 1) return std::nullopt;
    const size_t pid = find("_PID&");
    if (pid == std::string_view::npos || pid < vid) return std::nullopt;
    const uint32_t p = hexAt(pid, n);
    if (n != 4) return std::nullopt;
    return uint16_t(p);
}

std::string cleanBluetoothName(std::string_view name) {
    // Windows names the profile nodes of a headset after the device plus the profile.
    std::string s = cutSuffix(name, "Hands-Free AG");
    s = cutSuffix(s, "Hands-Free");
    return cutSuffix(s, "Avrcp Transport");
}

namespace {

// Calls f(id, node) for each Bluetooth device ID of the present-devices list (IDs each ending at a NUL,
// an empty one ends the list) that the tree can locate.
template <class F>
void forEachBluetoothNode(DeviceTree& tree, std::u16string_view list, F&& f) {
    while (!list.empty()) {
        const size_t end = list.find(u'\0');
        const std::u16string_view id = list.substr(0, end);
        if (id.empty()) break;
        list = end == std::u16string_view::npos ? std::u16string_view() : list.substr(end + 1);
        if (!hasBluetoothPrefix(id)) continue;
        if (const auto node = tree.Locate(id)) f(id, *node);
    }
}

}  // namespace

std::vector<DeviceBattery> scanBluetoothPnP(DeviceTree& tree, Clock& clock) {
    std::vector<DeviceBattery> out;
    const std::optional<std::u16string> list = tree.PresentDeviceIDs();
    if (!list) return out;
    const Time now = clock.Now();
    std::set<std::string> used;
    // What the nodes of each device say of its link, gathered over the whole list: the node that knows
    // (the device node) need not be the one with the battery (a profile node), nor come before it.
    struct Link {
        bool up = false, down = false;
    };
    std::map<std::string, Link> links;
    std::vector<std::string> identities;  // of the records in out
    forEachBluetoothNode(tree, *list, [&](std::u16string_view, DevNode node) {
        const PropertyRead battery = tree.Property(node, kKeyBluetoothBattery, 1);
        const bool hasLevel = battery.CR == kCRSuccess && !battery.Data.empty() && battery.Data[0] <= kMaxLevel;
        const PropertyRead connected = tree.Property(node, kKeyIsConnected, 1);
        const bool saysLink = connected.CR == kCRSuccess && connected.Size == 1 && !connected.Data.empty();
        if (!hasLevel && !saysLink) return;

        std::string name = nodeName(tree, node);
        if (name.empty()) name = "Dispositivo Bluetooth";
        name = cleanBluetoothName(name);

        std::string identity = getDevNodeContainerID(tree, node);
        if (identity.empty()) identity = unicode::ToLower(name);
        if (saysLink) (connected.Data[0] ? links[identity].up : links[identity].down) = true;
        if (!hasLevel) return;
        if (!used.insert(identity).second) return;  // the first node of a device wins

        DeviceBattery d = bluetoothRecord(identity, std::move(name), battery.Data[0], now);
        d.Vendor = "Bluetooth";
        d.Connection = "Bluetooth";
        d.Protocol = "Windows Bluetooth PnP";
        out.push_back(std::move(d));
        identities.push_back(std::move(identity));
    });
    // Paired but not connected: Windows keeps the level the device last reported, which is no reading.
    for (size_t i = 0; i < out.size(); ++i) {
        DeviceBattery& d = out[i];
        const auto it = links.find(identities[i]);
        if (it == links.end() || it->second.up || !it->second.down) continue;
        d.Level = -1;
        d.State = ChargeState::Offline;
        d.ConfirmedAt = Time{};
    }
    return out;
}

std::vector<PairedBluetooth> scanPairedBluetooth(DeviceTree& tree) {
    std::vector<PairedBluetooth> out;
    const std::optional<std::u16string> list = tree.PresentDeviceIDs();
    if (!list) return out;
    std::map<std::string, size_t> byIdentity;
    std::set<std::string> namedByDevice;  // identities named from the device's own node
    forEachBluetoothNode(tree, *list, [&](std::u16string_view id, DevNode node) {
        const std::string name = cleanBluetoothName(nodeName(tree, node));
        std::string identity = getDevNodeContainerID(tree, node);
        if (identity.empty()) identity = unicode::ToLower(name);
        if (identity.empty()) return;
        uint16_t apple = 0;
        for (const auto& hw : getDevNodeStrings(tree, node, kKeyHardwareIDs))
            if (auto pid = appleProductID(hw)) {
                apple = *pid;
                break;
            }
        // The device's own node ("BTHENUM\DEV_...", "BTHLE\DEV_...") bears the name the user sees;
        // its service nodes are named after the service.
        const std::string lower = unicode::ToLower(utf::FromUtf16(id));
        const bool deviceNode = lower.find("\\dev_") != std::string::npos && lower.find('{') == std::string::npos;

        auto [it, added] = byIdentity.try_emplace(identity, out.size());
        if (added) out.push_back({identity, name, apple});
        PairedBluetooth& p = out[it->second];
        if (!p.AppleModel) p.AppleModel = apple;
        if (!name.empty() && (p.Name.empty() || (deviceNode && !namedByDevice.count(identity)))) p.Name = name;
        if (deviceNode && !name.empty()) namedByDevice.insert(identity);
    });
    return out;
}

namespace {

// One value call pair: the size the call asks for, then the call with a buffer of that size. The value
// bytes when both succeed with a size Windows can hold for a battery level (a 32-bit size and at most 60
// data bytes).
std::optional<std::vector<uint8_t>> readValue(GattService& svc, const GattCharacteristic& c, uint32_t flags) {
    const uint32_t size = svc.ValueSize(c, flags);
    if (size < 5 || size > 64) return std::nullopt;
    auto [hr, buf] = svc.Value(c, flags, size);
    if (hr != 0 || buf.size() < 5) return std::nullopt;
    return std::move(buf);
}

// The level in value bytes: the first data byte, when there is one and it is a percentage.
std::optional<int> levelOf(const std::vector<uint8_t>& buf) {
    if (buf.size() < 5 || le32(buf.data()) == 0 || buf[4] > kMaxLevel) return std::nullopt;
    return buf[4];
}

}  // namespace

// What the pass and the late workers share: the kept levels, the reads still running, and the clock
// (cleared when the reads object goes, so a worker that ends later stamps nothing).
struct GattDeviceReads::Shared {
    mutable std::mutex mu;
    Clock* clock = nullptr;
    std::map<std::u16string, std::pair<int, Time>> last;
    std::set<std::u16string> running;
};

GattDeviceReads::GattDeviceReads(std::chrono::milliseconds deadline, Clock& clock)
    : deadline_(deadline), shared_(std::make_shared<Shared>()) {
    shared_->clock = &clock;
}

GattDeviceReads::~GattDeviceReads() {
    std::lock_guard lock(shared_->mu);
    shared_->clock = nullptr;
}

std::optional<std::vector<uint8_t>> GattDeviceReads::Read(const std::u16string& path, std::unique_ptr<GattService> svc,
                                                          const GattCharacteristic& c) {
    struct Job {
        std::mutex mu;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::vector<uint8_t>> bytes;
    };
    {
        std::lock_guard lock(shared_->mu);
        if (!shared_->running.insert(path).second) return std::nullopt;
    }
    auto job = std::make_shared<Job>();
    // The worker owns the service handle and what it reports to, so it may end after the pass, and
    // after this object, without touching either.
    auto work = [shared = shared_, job, path, svc = std::shared_ptr<GattService>(std::move(svc)), c]() mutable {
        auto bytes = readValue(*svc, c, kGattFromDevice);
        svc.reset();  // closed before the pass hears the read ended
        {
            std::lock_guard lock(shared->mu);
            if (bytes && shared->clock)
                if (const auto level = levelOf(*bytes)) shared->last[path] = {*level, shared->clock->Now()};
            shared->running.erase(path);
        }
        {
            std::lock_guard lock(job->mu);
            job->bytes = std::move(bytes);
            job->finished = true;
        }
        job->done.notify_all();
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(shared_->mu);
        shared_->running.erase(path);
        return std::nullopt;
    }
    std::unique_lock lock(job->mu);
    if (!job->done.wait_for(lock, deadline_, [&] { return job->finished; })) return std::nullopt;
    return job->bytes;
}

std::optional<std::pair<int, Time>> GattDeviceReads::Last(const std::u16string& path) const {
    std::lock_guard lock(shared_->mu);
    const auto it = shared_->last.find(path);
    if (it == shared_->last.end()) return std::nullopt;
    return it->second;
}

bool GattDeviceReads::Running(const std::u16string& path) const {
    std::lock_guard lock(shared_->mu);
    return shared_->running.count(path) != 0;
}

std::optional<GattBatteryValue> readBLEBatteryChar(GattPort& port, std::u16string_view path, GattDeviceReads& reads) {
    const std::unique_ptr<GattService> svc = port.Open(path);
    if (!svc) return std::nullopt;
    const auto [hr0, count] = svc->CharacteristicCount();
    (void)hr0;  // the sizing call reports "more data"; only the count matters
    if (count == 0 || count > 64) return std::nullopt;
    const auto [hr, chars] = svc->Characteristics(count);
    if (hr != 0 || chars.empty()) return std::nullopt;
    const std::u16string key(path);
    for (size_t i = 0; i < chars.size() && i < count; ++i) {
        const GattCharacteristic& c = chars[i];
        // Battery Level, 0x2A19: the short form and the base-UUID long form share the first word.
        if (le32(c.Uuid.data()) != 0x2A19) continue;
        // First from the device itself, on a handle of the worker's own; then what the stack kept from
        // the last time the device was heard, which never waits for the device.
        if (auto device = port.Open(path)) {
            if (const auto bytes = reads.Read(key, std::move(device), c))
                if (const auto level = levelOf(*bytes)) {
                    const auto last = reads.Last(key);
                    return GattBatteryValue{*level, true, last ? last->second : Time{}};
                }
        }
        if (const auto bytes = readValue(*svc, c, kGattFromCache)) {
            if (const auto level = levelOf(*bytes)) {
                GattBatteryValue v{*level, false, {}};
                // The kept value is the one the device last gave us: it is as old as that read.
                if (const auto last = reads.Last(key); last && last->first == *level) v.ReadAt = last->second;
                return v;
            }
        }
    }
    return std::nullopt;
}

std::string resolveBLEDeviceName(DeviceTree& tree, DevNode node) {
    // The service node and its first parents are named after the service; the device is further up.
    for (DevNode a : ancestors(tree, node)) {
        const std::string name(trimmed(nodeName(tree, a)));
        if (name.empty()) continue;
        const std::string lower = unicode::ToLower(name);
        if (lower.find("battery") != std::string::npos || lower.find("gatt") != std::string::npos ||
            lower.find("service") != std::string::npos)
            continue;
        return name;
    }
    return {};
}

std::string resolveBLEContainerID(DeviceTree& tree, DevNode node) {
    std::string id = getDevNodeContainerID(tree, node);
    if (!id.empty()) return id;
    for (DevNode a : ancestors(tree, node)) {
        id = getDevNodeContainerID(tree, a);
        if (!id.empty()) return id;
    }
    return {};
}

std::vector<DeviceBattery> scanBLEGattBattery(GattPort& port, DeviceTree& tree, Clock& clock, GattDeviceReads& reads,
                                              PollPlan* plan) {
    std::vector<DeviceBattery> out;
    const auto members = port.BatteryServiceMembers();
    if (!members) return out;
    const Time now = clock.Now();
    std::set<std::string> used;
    for (size_t i = 0; i < members->size(); ++i) {
        const auto& m = (*members)[i];
        if (!m) continue;
        // A read from the device wakes its link: one the plan does not ask now gives what it gave last.
        const std::string key = "gatt:" + utf::FromUtf16(m->Path);
        if (plan && !plan->Due(key)) {
            if (auto kept = plan->Kept(key)) {
                for (DeviceBattery& d : *kept)
                    if (used.insert(d.ID).second) out.push_back(std::move(d));
                continue;
            }
        }
        const auto value = readBLEBatteryChar(port, m->Path, reads);
        if (!value) {
            if (plan) plan->Forget(key);
            continue;
        }
        std::string name = resolveBLEDeviceName(tree, m->Node);
        if (name.empty()) name = Sprintf("Dispositivo BLE #%d", i + 1);
        std::string identity = resolveBLEContainerID(tree, m->Node);
        if (identity.empty()) identity = unicode::ToLower(name);
        if (!used.insert(identity).second) continue;

        DeviceBattery d = bluetoothRecord(identity, std::move(name), value->Level, now);
        if (!value->Current) {
            // Not reachable now: the kept level is the last known one, as old as its last real read.
            d.Level = -1;
            d.State = ChargeState::Offline;
            d.ConfirmedAt = value->ReadAt;
        }
        d.Vendor = "Bluetooth LE";
        d.Connection = "Bluetooth LE";
        d.Protocol = "BLE GATT 0x180F";
        if (plan) {
            plan->CountRequests(d.ID, 1, now);
            plan->Asked(key, {d}, false);
        }
        used.insert(d.ID);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<std::string> DiagnoseBluetooth(DeviceTree& tree, GattPort& port, Clock& clock, GattDeviceReads& reads) {
    std::vector<std::string> lines;
    for (const auto& d : scanBluetoothPnP(tree, clock))
        lines.push_back(Sprintf("[BT PnP]  ID=%-42s Level=%3d%% Name=%q", d.ID, d.Level, d.Name));
    for (const auto& d : scanBLEGattBattery(port, tree, clock, reads))
        lines.push_back(Sprintf("[BLE GATT] ID=%-42s Level=%3d%% Name=%q", d.ID, d.Level, d.Name));
    return lines;
}

}  // namespace bexo::battery
