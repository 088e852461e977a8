#include "battery/earbuds.h"

#include <algorithm>

#include "base/unicode.h"
#include "i18n/i18n.h"

namespace bexo::battery {
namespace {

constexpr std::string_view kPrefix = "bleadv:";

std::string folded(std::string_view s) {
    return unicode::ToLower(unicode::TrimSpace(s));
}

bool isAppleAudio(uint16_t model) {
    // Apple numbers its earbuds and headphones 0x20xx; its keyboards, mice and trackpads share the
    // company ID with other product IDs.
    return (model & 0xFF00) == 0x2000;
}

bool sameLevels(const EarbudGroup& g, const BudLevels& b) {
    return g.Left == b.Left && g.Right == b.Right && g.Case == b.Case;
}

// Nothing that does not change tells the two apart: an unknown model or colour matches any.
bool compatible(const EarbudGroup& g, const AdvertSighting& s) {
    if (g.Model && s.Model && g.Model != s.Model) return false;
    if (g.Colour >= 0 && s.Colour >= 0 && g.Colour != s.Colour) return false;
    // Fast Pair frames carry no model most of the time; the name they give stands in for it.
    if (s.Kind == EarbudKind::FastPair && !g.Name.empty() && !s.Name.empty() && folded(g.Name) != folded(s.Name))
        return false;
    return true;
}

void addAddress(EarbudGroup& g, const std::string& address) {
    std::erase(g.Addresses, address);
    g.Addresses.push_back(address);
    if (g.Addresses.size() > kMaxGroupAddresses)
        g.Addresses.erase(g.Addresses.begin(), g.Addresses.end() - static_cast<std::ptrdiff_t>(kMaxGroupAddresses));
}

bool pairedFits(const PairedBluetooth& p, EarbudKind kind, const EarbudGroup& g, const AdvertSighting& s) {
    if (p.AppleModel) return kind == EarbudKind::Apple && g.Model == p.AppleModel;
    // Fast Pair devices are paired under the name they advertise.
    return kind == EarbudKind::FastPair && !s.Name.empty() && folded(s.Name) == folded(p.Name);
}

DeviceBattery earbudRecord(const std::string& id, EarbudKind kind, const AdvertSighting& s, Time now) {
    const i18n::Catalogue cat = i18n::T();
    const BudLevels& e = s.Levels;
    DeviceBattery d;
    if (e.Left >= 0) d.SubBatteries.push_back({std::string(cat.SubLeft), e.Left, e.LeftChg});
    if (e.Right >= 0) d.SubBatteries.push_back({std::string(cat.SubRight), e.Right, e.RightChg});
    if (e.Case >= 0) d.SubBatteries.push_back({std::string(cat.SubCase), e.Case, e.CaseChg});
    int level = -1;
    if (e.Left >= 0 && e.Right >= 0)
        level = std::min(e.Left, e.Right);
    else if (e.Left >= 0 || e.Right >= 0)
        level = std::max(e.Left, e.Right);
    else
        level = e.Case;
    // The case charging says nothing about the buds the user is wearing.
    if (!e.LeftChg && !e.RightChg)
        d.State = ChargeState::Discharging;
    else
        d.State = level < 100 ? ChargeState::Charging : ChargeState::Full;
    d.ID = id;
    d.Name = s.Name.empty() ? "TWS Earbuds" : s.Name;
    if (kind == EarbudKind::Apple) {
        d.Vendor = "Apple";
        d.Protocol = "Apple Continuity";
    } else {
        d.Vendor = "Google Fast Pair";
        d.Protocol = "BLE Fast Pair";
    }
    d.Type = DeviceType::Earbuds;
    d.Connection = "Bluetooth LE";
    d.Level = d.LastKnown = level;
    d.ConfirmedAt = s.LastHeardAt;
    d.LastUpdated = now;
    d.GroupKey = id.substr(kPrefix.size() + EarbudKindText(kind).size() + 1);
    return d;
}

}  // namespace

std::string_view EarbudKindText(EarbudKind k) {
    return k == EarbudKind::Apple ? "apple" : "fastpair";
}

std::string EarbudRecordID(EarbudKind kind, std::string_view key) {
    std::string id(kPrefix);
    id += EarbudKindText(kind);
    id += ':';
    id += key;
    return id;
}

std::optional<EarbudKind> EarbudKindOfID(std::string_view id) {
    if (!id.starts_with(kPrefix)) return std::nullopt;
    id.remove_prefix(kPrefix.size());
    for (EarbudKind k : {EarbudKind::Apple, EarbudKind::FastPair}) {
        const std::string_view t = EarbudKindText(k);
        if (id.size() > t.size() + 1 && id.starts_with(t) && id[t.size()] == ':') return k;
    }
    return std::nullopt;
}

bool ShowsUnpairedEarbuds(std::optional<bool> setting, std::span<const PairedBluetooth> paired,
                          const EarbudGroups& groups) {
    if (setting) return *setting;
    // Paired earbuds are Apple's audio devices and any paired device a group has been matched to: a
    // user whose own pair is paired sees only it; one whose earbuds are paired to the phone alone sees
    // them when they are near.
    for (const auto& p : paired) {
        if (isAppleAudio(p.AppleModel)) return false;
        for (const auto& [id, g] : groups)
            if (!g.Paired.empty() && g.Paired == p.Identity) return false;
    }
    return true;
}

EarbudPass ResolveEarbuds(EarbudGroups& groups, std::span<const AdvertSighting> heard,
                          std::span<const PairedBluetooth> paired, std::optional<bool> showUnpaired, Time now,
                          int nearSignal) {
    EarbudPass out;
    // What this pass heard of each group: its newest sender and the time of its newest frame.
    struct Live {
        const AdvertSighting* Current = nullptr;
        Time Last;
    };
    std::map<std::string, Live> live;
    auto attach = [&](const std::string& id, const AdvertSighting& s) {
        Live& l = live[id];
        if (!l.Current || s.LastHeardAt > l.Current->LastHeardAt) l.Current = &s;
        if (s.LastHeardAt > l.Last) l.Last = s.LastHeardAt;
    };
    auto addressed = [&](EarbudKind kind, const std::string& address) -> std::optional<std::string> {
        for (const auto& [id, g] : groups)
            if (EarbudKindOfID(id) == kind &&
                std::find(g.Addresses.begin(), g.Addresses.end(), address) != g.Addresses.end())
                return id;
        return std::nullopt;
    };

    // Senders a group already knows go to it first, so that a group still heard this pass is not
    // mistaken for one that went quiet.
    std::vector<const AdvertSighting*> fresh;
    for (const auto& s : heard) {
        if (!s.Levels.Any() || s.Address.empty()) continue;
        if (auto id = addressed(s.Kind, s.Address))
            attach(*id, s);
        else
            fresh.push_back(&s);
    }
    // New senders in the order they started, so a chain of rotations within five minutes follows on.
    // (An insertion sort: a handful of senders, and no sorting code in the program for them.)
    for (size_t i = 1; i < fresh.size(); ++i)
        for (size_t j = i; j > 0 && fresh[j]->FirstHeardAt < fresh[j - 1]->FirstHeardAt; --j)
            std::swap(fresh[j], fresh[j - 1]);
    for (const AdvertSighting* s : fresh) {
        // A known address again (twice in the list): its group.
        if (auto id = addressed(s->Kind, s->Address)) {
            attach(*id, *s);
            continue;
        }
        // A rotation: the pair that went quiet last before this sender started, within the window,
        // saying what this one says first.
        std::optional<std::string> best;
        Time bestLast;
        for (const auto& [id, g] : groups) {
            if (EarbudKindOfID(id) != s->Kind || !compatible(g, *s)) continue;
            const auto l = live.find(id);
            const Time last = l != live.end() ? std::max(l->second.Last, g.LastHeardAt) : g.LastHeardAt;
            const bool levelsMatch =
                l != live.end() ? l->second.Current->Levels.SameLevels(s->First) : sameLevels(g, s->First);
            if (last.IsZero() || s->FirstHeardAt < last || s->FirstHeardAt.Sub(last) > kEarbudContinuity ||
                !levelsMatch)
                continue;
            if (!best || last > bestLast) {
                best = id;
                bestLast = last;
            }
        }
        std::string id = best ? *best : EarbudRecordID(s->Kind, s->Address);
        auto [it, created] = groups.try_emplace(id);
        if (created) {
            it->second.Model = s->Model;
            it->second.Colour = s->Colour;
            it->second.Name = s->Name;
        }
        addAddress(it->second, s->Address);
        out.Changed = true;
        attach(id, *s);
    }

    // Which paired device each group heard is. A group matched before stays matched; a paired device
    // whose own group is silent takes the nearest unmatched group of its model (or, for Fast Pair, of
    // its name), which is most likely the pair the user has on them beside the computer, as long as
    // that sender started after the paired pair went quiet: one heard at the same time is another pair.
    // When the device list could not be read (or holds nothing), a group matched before is still its
    // device, only without the paired node's name.
    std::map<std::string, const PairedBluetooth*> matched;  // record ID -> paired device (null: not listed)
    std::set<std::string> taken;
    for (const auto& [id, l] : live) {
        const EarbudGroup& g = groups.at(id);
        if (g.Paired.empty()) continue;
        if (paired.empty()) matched[id] = nullptr;
        for (const auto& p : paired)
            if (p.Identity == g.Paired) {
                matched[id] = &p;
                taken.insert(p.Identity);
            }
    }
    for (const auto& p : paired) {
        if (p.Identity.empty() || taken.count(p.Identity)) continue;
        std::optional<std::string> best;
        int bestSignal = 0;
        Time quietSince;  // the paired pair's last frame, when it has been heard before
        for (EarbudKind k : {EarbudKind::Apple, EarbudKind::FastPair})
            if (auto own = groups.find(EarbudRecordID(k, p.Identity)); own != groups.end())
                quietSince = std::max(quietSince, own->second.LastHeardAt);
        for (const auto& [id, l] : live) {
            const EarbudGroup& g = groups.at(id);
            const auto kind = EarbudKindOfID(id);
            if (!g.Paired.empty() || matched.count(id) || !kind || !pairedFits(p, *kind, g, *l.Current)) continue;
            if (l.Current->Signal < nearSignal || l.Current->FirstHeardAt < quietSince) continue;
            if (!best || l.Current->Signal > bestSignal) {
                best = id;
                bestSignal = l.Current->Signal;
            }
        }
        if (!best) continue;
        const EarbudKind kind = *EarbudKindOfID(*best);
        const std::string to = EarbudRecordID(kind, p.Identity);
        EarbudGroup adopted = std::move(groups.at(*best));
        groups.erase(*best);
        EarbudGroup& g = groups[to];
        // The paired device's group, if it had one, keeps its addresses after the ones it had.
        for (const auto& a : adopted.Addresses)
            addAddress(g, a);
        g.Model = adopted.Model;
        g.Colour = adopted.Colour;
        g.Name = adopted.Name;
        g.Paired = p.Identity;
        g.Left = adopted.Left;
        g.Right = adopted.Right;
        g.Case = adopted.Case;
        g.LastHeardAt = std::max(g.LastHeardAt, adopted.LastHeardAt);
        Live l = live.at(*best);
        live.erase(*best);
        live[to] = l;
        matched[to] = &p;
        taken.insert(p.Identity);
        out.Changed = true;
    }

    out.ShowUnpaired = ShowsUnpairedEarbuds(showUnpaired, paired, groups);
    for (const auto& [id, l] : live) {
        EarbudGroup& g = groups.at(id);
        const AdvertSighting& s = *l.Current;
        const EarbudKind kind = *EarbudKindOfID(id);

        // What the group remembers for the next pass. The time alone moving is no reason to save: a
        // listed pair's history is saved every two minutes anyway, and the groups with it.
        if (!sameLevels(g, s.Levels)) {
            g.Left = s.Levels.Left;
            g.Right = s.Levels.Right;
            g.Case = s.Levels.Case;
            out.Changed = true;
        }
        g.LastHeardAt = std::max(g.LastHeardAt, l.Last);
        if (!s.Name.empty() && s.Name != g.Name) {
            g.Name = s.Name;
            out.Changed = true;
        }
        if (!g.Model && s.Model) {
            g.Model = s.Model;
            out.Changed = true;
        }
        if (g.Colour < 0 && s.Colour >= 0) {
            g.Colour = s.Colour;
            out.Changed = true;
        }

        const auto m = matched.find(id);
        if (m == matched.end() && (!out.ShowUnpaired || s.Signal < nearSignal)) continue;
        DeviceBattery d = earbudRecord(id, kind, s, now);
        if (d.Level < 0) continue;
        if (m != matched.end()) {
            if (m->second && !m->second->Name.empty()) d.Name = m->second->Name;
            out.Absorbed.insert("bt:" + g.Paired);
        }
        out.Devices.push_back(std::move(d));
    }

    // A stranger's group that went quiet can never be continued; a paired device's is kept while it is
    // paired (a device list that could not be read says nothing about that).
    auto stillPaired = [&](const std::string& identity) {
        return paired.empty() ||
               std::any_of(paired.begin(), paired.end(), [&](const auto& p) { return p.Identity == identity; });
    };
    size_t strangers = 0;
    for (auto it = groups.begin(); it != groups.end();) {
        const EarbudGroup& g = it->second;
        const bool kept = !g.Paired.empty() && stillPaired(g.Paired);
        if (!kept && !live.count(it->first) && now.Sub(g.LastHeardAt) > kEarbudContinuity) {
            it = groups.erase(it);
            out.Changed = true;
            continue;
        }
        if (g.Paired.empty()) ++strangers;
        ++it;
    }
    // Beyond the cap the longest quiet go first (of the same age, the first by ID).
    for (; strangers > kMaxStrangerGroups; --strangers) {
        auto oldest = groups.end();
        for (auto it = groups.begin(); it != groups.end(); ++it)
            if (it->second.Paired.empty() &&
                (oldest == groups.end() || it->second.LastHeardAt < oldest->second.LastHeardAt))
                oldest = it;
        groups.erase(oldest);
        out.Changed = true;
    }
    return out;
}

}  // namespace bexo::battery
