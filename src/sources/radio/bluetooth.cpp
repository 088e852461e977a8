#include "sources/radio/bluetooth.h"

#include <algorithm>
#include <set>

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

std::string cleanBluetoothName(std::string_view name) {
    // Windows names the profile nodes of a headset after the device plus the profile.
    std::string s = cutSuffix(name, "Hands-Free AG");
    s = cutSuffix(s, "Hands-Free");
    return cutSuffix(s, "Avrcp Transport");
}

std::vector<DeviceBattery> scanBluetoothPnP(DeviceTree& tree, Clock& clock) {
    std::vector<DeviceBattery> out;
    const std::optional<std::u16string> list = tree.PresentDeviceIDs();
    if (!list) return out;
    const Time now = clock.Now();
    std::set<std::string> used;
    std::u16string_view rest(*list);
    while (!rest.empty()) {
        const size_t end = rest.find(u'\0');
        const std::u16string_view id = rest.substr(0, end);
        if (id.empty()) break;
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);

        if (!hasBluetoothPrefix(id)) continue;
        const auto node = tree.Locate(id);
        if (!node) continue;
        const PropertyRead battery = tree.Property(*node, kKeyBluetoothBattery, 1);
        if (battery.CR != kCRSuccess || battery.Data.empty() || battery.Data[0] > kMaxLevel) continue;

        std::string name = nodeName(tree, *node);
        if (name.empty()) name = "Dispositivo Bluetooth";
        name = cleanBluetoothName(name);

        std::string identity = getDevNodeContainerID(tree, *node);
        if (identity.empty()) identity = unicode::ToLower(name);
        if (!used.insert(identity).second) continue;  // the first node of a device wins

        DeviceBattery d = bluetoothRecord(identity, std::move(name), battery.Data[0], now);
        d.Vendor = "Bluetooth";
        d.Connection = "Bluetooth";
        d.Protocol = "Windows Bluetooth PnP";
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<int> readBLEBatteryChar(GattPort& port, std::u16string_view path) {
    const std::unique_ptr<GattService> svc = port.Open(path);
    if (!svc) return std::nullopt;
    const auto [hr0, count] = svc->CharacteristicCount();
    (void)hr0;  // the sizing call reports "more data"; only the count matters
    if (count == 0 || count > 64) return std::nullopt;
    const auto [hr, chars] = svc->Characteristics(count);
    if (hr != 0 || chars.empty()) return std::nullopt;
    for (size_t i = 0; i < chars.size() && i < count; ++i) {
        const GattCharacteristic& c = chars[i];
        // Battery Level, 0x2A19: the short form and the base-UUID long form share the first word.
        if (le32(c.Uuid.data()) != 0x2A19) continue;
        // First from the device itself, then what the stack kept from the last time it was heard.
        for (uint32_t flags : {0x8u, 0x0u}) {
            const uint32_t size = svc->ValueSize(c, flags);
            if (size < 5 || size > 64) continue;
            const auto [vhr, buf] = svc->Value(c, flags, size);
            if (vhr != 0 || buf.size() < 5) continue;
            if (le32(buf.data()) == 0 || buf[4] > kMaxLevel) continue;
            return buf[4];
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

std::vector<DeviceBattery> scanBLEGattBattery(GattPort& port, DeviceTree& tree, Clock& clock) {
    std::vector<DeviceBattery> out;
    const auto members = port.BatteryServiceMembers();
    if (!members) return out;
    const Time now = clock.Now();
    std::set<std::string> used;
    for (size_t i = 0; i < members->size(); ++i) {
        const auto& m = (*members)[i];
        if (!m) continue;
        const auto level = readBLEBatteryChar(port, m->Path);
        if (!level) continue;
        std::string name = resolveBLEDeviceName(tree, m->Node);
        if (name.empty()) name = Sprintf("Dispositivo BLE #%d", i + 1);
        std::string identity = resolveBLEContainerID(tree, m->Node);
        if (identity.empty()) identity = unicode::ToLower(name);
        if (!used.insert(identity).second) continue;

        DeviceBattery d = bluetoothRecord(identity, std::move(name), *level, now);
        d.Vendor = "Bluetooth LE";
        d.Connection = "Bluetooth LE";
        d.Protocol = "BLE GATT 0x180F";
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<std::string> DiagnoseBluetooth(DeviceTree& tree, GattPort& port, Clock& clock) {
    std::vector<std::string> lines;
    for (const auto& d : scanBluetoothPnP(tree, clock))
        lines.push_back(Sprintf("[BT PnP]  ID=%-42s Level=%3d%% Name=%q", d.ID, d.Level, d.Name));
    for (const auto& d : scanBLEGattBattery(port, tree, clock))
        lines.push_back(Sprintf("[BLE GATT] ID=%-42s Level=%3d%% Name=%q", d.ID, d.Level, d.Name));
    return lines;
}

}  // namespace bexo::battery
