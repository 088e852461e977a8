#include "battery/merge.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf.h"
#include "config/store.h"

namespace bexo::battery {
namespace {

// Words that name the link rather than the device: the same mouse calls itself "... 2.4G" on its dongle
// and "... BT 5.0" or "... (Bluetooth)" over Bluetooth. Polling-rate suffixes ("4K") belong here too.
constexpr std::array<std::string_view, 22> kNoiseTokens = {
    "2.4g",     "2.4ghz", "2.4", "ghz", "bt",  "ble", "bluetooth", "usb", "wired", "cable", "wireless",
    "receiver", "dongle", "5.0", "5.1", "5.2", "5.3", "3.0",       "1k",  "2k",    "4k",    "8k",
};

bool isNoise(std::string_view token) {
    return std::find(kNoiseTokens.begin(), kNoiseTokens.end(), token) != kNoiseTokens.end();
}

std::string joinFields(const std::vector<std::string_view>& tokens) {
    std::string out;
    for (std::string_view t : tokens) {
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

bool isCharging(ChargeState s) {
    return s == ChargeState::Charging || s == ChargeState::Full;
}

bool anyIDTwice(const std::vector<DeviceBattery>& devices) {
    std::vector<std::string_view> ids;
    ids.reserve(devices.size());
    for (const DeviceBattery& d : devices)
        ids.push_back(d.ID);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

}  // namespace

std::string NormalizeDualModeName(std::string_view name) {
    const std::string lower = unicode::ToLower(unicode::TrimSpace(name));
    if (lower.empty()) return {};

    // Letters of any script, decimal digits and '.' (version-like tokens such as "5.0") survive; every
    // other character, and any byte that is not valid UTF-8, separates tokens.
    std::string kept;
    kept.reserve(lower.size());
    for (size_t pos = 0; pos < lower.size();) {
        const size_t at = pos;
        const char32_t c = utf::Decode(lower, pos);
        const bool valid = !(c == utf::kReplacement && pos - at == 1);
        if (valid && (c == U'.' || unicode::IsLetter(c) || unicode::IsDigit(c))) {
            kept.append(lower, at, pos - at);
        } else {
            kept += ' ';
        }
    }

    const std::vector<std::string_view> tokens = unicode::Fields(kept);
    std::vector<std::string_view> meaningful;
    for (std::string_view t : tokens)
        if (!isNoise(t)) meaningful.push_back(t);
    // A name made only of link words ("Wireless Receiver") is still a name worth comparing.
    return joinFields(meaningful.empty() ? tokens : meaningful);
}

int deviceMergeScore(const std::string& canonicalID, const DeviceBattery& d) {
    const bool hasLevel = d.Level >= 0;
    int score;
    if (isCharging(d.State)) {
        score = hasLevel ? 130 : 30;
    } else if (d.State == ChargeState::Discharging) {
        score = hasLevel ? 120 : 20;
    } else {
        score = hasLevel ? 100 : 0;
    }
    // Between two equal readings prefer the wired or dongle link: it reports more often and more exactly.
    const std::string conn = unicode::ToLower(d.Connection);
    if (conn.find("2.4") != std::string::npos || conn.find("usb") != std::string::npos) score += 10;
    if (d.VoltageMV != 0) score += 5;
    if (!d.SubBatteries.empty()) score += 5;
    if (d.ID == canonicalID) score += 2;
    return score;
}

DeviceBattery mergeDeviceGroup(const std::string& canonicalID, const std::vector<DeviceBattery>& members) {
    if (members.empty()) {
        DeviceBattery out;
        out.ID = canonicalID;
        return out;
    }
    if (members.size() == 1) {
        DeviceBattery out = members.front();
        out.ID = canonicalID;
        return out;
    }

    size_t best = 0;
    int bestScore = deviceMergeScore(canonicalID, members[0]);
    for (size_t i = 1; i < members.size(); ++i) {
        const int s = deviceMergeScore(canonicalID, members[i]);
        if (s > bestScore) best = i, bestScore = s;
    }

    DeviceBattery out = members[best];
    out.ID = canonicalID;
    for (const DeviceBattery& m : members) {
        // The canonical device carries the name and kind the user sees, whichever link gave the reading.
        if (m.ID == canonicalID) {
            if (!m.Name.empty()) out.Name = m.Name;
            if (m.Type != DeviceType::None && m.Type != DeviceType::Other) out.Type = m.Type;
            if (out.Vendor.empty()) out.Vendor = m.Vendor;
        }
        if (out.VoltageMV == 0 && m.VoltageMV != 0) out.VoltageMV = m.VoltageMV;
        if (out.SubBatteries.empty() && !m.SubBatteries.empty()) out.SubBatteries = m.SubBatteries;
        if (out.LastKnown < 0 && m.LastKnown >= 0) out.LastKnown = m.LastKnown;
    }
    return out;
}

std::vector<DeviceBattery> MergeDualModeDevices(std::vector<DeviceBattery> devices, const config::Store* store) {
    if (!store) return devices;
    // The links are read once for the whole list. Without any, a list in which no ID comes twice is one
    // record per device already: it is handed back as it came.
    const config::IdMap<std::string> links = store->DeviceLinks();
    if (links.empty() && !anyIDTwice(devices)) return devices;

    // Most passes hold one record per device: each record is moved once, to its place in the output (the
    // first appearance of its canonical ID), and only the later records of a group are set aside to be
    // merged into it. A pass hands over its whole list, traces and all, so nothing is copied.
    std::vector<DeviceBattery> out;
    out.reserve(devices.size());
    std::unordered_map<std::string, size_t> byKey;  // canonical ID -> index in out
    byKey.reserve(devices.size());
    std::map<size_t, std::vector<DeviceBattery>> later;  // index in out -> the group's other records
    for (DeviceBattery& d : devices) {
        auto [it, inserted] = byKey.try_emplace(config::ResolveLink(links, d.ID), out.size());
        if (inserted)
            out.push_back(std::move(d));
        else
            later[it->second].push_back(std::move(d));
    }
    std::vector<const std::string*> canonical(out.size());
    for (const auto& [key, index] : byKey)
        canonical[index] = &key;

    for (size_t i = 0; i < out.size(); ++i) {
        const std::string& id = *canonical[i];
        if (auto g = later.find(i); g != later.end()) {
            std::vector<DeviceBattery> members;
            members.reserve(1 + g->second.size());
            members.push_back(std::move(out[i]));
            for (DeviceBattery& m : g->second)
                members.push_back(std::move(m));
            out[i] = mergeDeviceGroup(id, members);
        } else {
            out[i].ID = id;
        }
        if (std::vector<std::string> aliases = config::AliasesOf(links, id); !aliases.empty()) {
            std::sort(aliases.begin(), aliases.end());
            out[i].LinkedIDs = std::move(aliases);
        }
    }
    return out;
}

}  // namespace bexo::battery
