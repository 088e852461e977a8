// Which vendor protocol each HID interface is offered to, and the records made without a protocol.
#include <set>

#include "base/format.h"
#include "base/unicode.h"
#include "hid/counting.h"
#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

bool vendorPage(const hid::DeviceInfo& d) {
    return d.UsagePage >= 0xFF00;
}

bool equalFoldTrim(std::string_view s, std::string_view lowerWanted) {
    return unicode::ToLower(unicode::TrimSpace(s)) == lowerWanted;
}

bool isSonix(const hid::DeviceInfo& d) {
    return d.VendorID == hid::kVendorApple && d.ProductID == 0x024F && equalFoldTrim(d.Manufacturer, "sonix");
}

// The INZONE headsets; Sony's other devices under its vendor ID speak other protocols.
bool isInzone(uint16_t productID) {
    for (uint16_t p : {hid::kProductInzoneH9, hid::kProductInzoneH7, hid::kProductInzoneBuds, hid::kProductInzoneH5})
        if (productID == p) return true;
    return false;
}

void append(std::vector<DeviceBattery>& out, std::vector<DeviceBattery>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Table A: the first protocol tried for an interface. Each row returns the records it produced (none
// when its protocol did not answer); always-recording rows claim the pair before they run.
struct RowA {
    bool (*applies)(const hid::DeviceInfo&);
    bool claimsFirst;
    std::vector<DeviceBattery> (*run)(const hid::Context&, const hid::DeviceInfo&, HidppFeatureCache*,
                                      const std::vector<hid::DeviceInfo>& all, PollPlan*);
    bool gated = true;  // the plan decides whether it is asked (HID++ decides per slot itself)
};

template <std::optional<DeviceBattery> (*Q)(const hid::Context&, const hid::DeviceInfo&)>
std::vector<DeviceBattery> one(const hid::Context& ctx, const hid::DeviceInfo& d, HidppFeatureCache*,
                               const std::vector<hid::DeviceInfo>&, PollPlan*) {
    if (auto r = Q(ctx, d)) return {std::move(*r)};
    return {};
}

template <DeviceBattery (*Q)(const hid::Context&, const hid::DeviceInfo&)>
std::vector<DeviceBattery> always(const hid::Context& ctx, const hid::DeviceInfo& d, HidppFeatureCache*,
                                  const std::vector<hid::DeviceInfo>&, PollPlan*) {
    return {Q(ctx, d)};
}

const RowA kTableA[] = {
    // Any vendor: the 17-byte dongles are sold under many brands.
    {[](const hid::DeviceInfo& d) {
         return d.UsagePage == 0xFF02 && d.InputReportLen == 17 && d.OutputReportLen == 17;
     },
     false, one<queryCompxMouse>},
    {[](const hid::DeviceInfo& d) { return d.VendorID == hid::kVendorMCHOSE && d.UsagePage == 0xFF90; }, true,
     always<queryMCHOSEHeadset>},
    // A receiver's short and long collections are one device: the query talks through both.
    {isHidppCollection, false,
     [](const hid::Context& ctx, const hid::DeviceInfo& d, HidppFeatureCache* cache,
        const std::vector<hid::DeviceInfo>& all,
        PollPlan* plan) { return queryLogitechHIDPP(ctx, d, cache, hidppCollections(all, d), {}, plan); },
     false},
    {[](const hid::DeviceInfo& d) { return d.VendorID == hid::kVendorRazer && d.FeatureReportLen == 91; }, false,
     one<queryRazerWireless>},
    {[](const hid::DeviceInfo& d) {
         return (d.VendorID == hid::kVendorKingston || d.VendorID == hid::kVendorHP) && vendorPage(d);
     },
     false, one<queryHyperXHeadset>},
    {[](const hid::DeviceInfo& d) { return d.VendorID == hid::kVendorSteelSeries && vendorPage(d); }, false,
     one<querySteelSeries>},
    {[](const hid::DeviceInfo& d) { return d.VendorID == hid::kVendorCorsair && vendorPage(d); }, false,
     one<queryCorsair>},
    {[](const hid::DeviceInfo& d) { return d.VendorID == hid::kVendorSony && d.UsagePage == 0x01 && d.Usage == 0x05; },
     false, one<querySonyController>},
    {[](const hid::DeviceInfo& d) { return isSonix(d) && d.UsagePage == 0xFF02 && d.OutputReportLen == 20; }, true,
     always<querySonix20ByteKeyboard>},
};

// The 2.4 GHz dock or dongle of a controller: listed whether or not it can tell the battery level.
DeviceBattery dockRecord(const hid::Context& ctx, const hid::DeviceInfo& info, Time now) {
    const std::string_view product = unicode::TrimSpace(info.Product);
    const bool idle = product.empty() || equalFoldTrim(product, "idle");
    DeviceBattery d;
    d.ID = "hid:" + hidIDPair(info);
    d.Name = idle ? "8BitDo Wireless Controller" : std::string(info.Product);
    d.Vendor = "8BitDo";
    d.Type = DeviceType::Gamepad;
    d.Connection = "2.4 GHz";
    d.Protocol = "8BitDo 2.4G";
    if (idle) {
        d.State = ChargeState::Offline;
        d.Note = "Dock/dongle em espera (IDLE)";
    } else if (auto pct = hid::ReadGenericBatteryStrength(*ctx.HID, info)) {
        d.Level = *pct;
        d.State = ChargeState::Discharging;
    } else {
        d.State = ChargeState::Unknown;
        d.Note = "Conectado via 2.4 GHz";
    }
    d.LastKnown = d.Level;
    d.VID = info.VendorID;
    d.PID = info.ProductID;
    d.LastUpdated = now;
    return d;
}

// The SONiX keyboard's 0xFF13 collection carries no battery over USB; it is listed so the user sees why.
DeviceBattery sonixFF13Record(const hid::DeviceInfo& info, Time now) {
    const std::string_view product = unicode::TrimSpace(info.Product);
    DeviceBattery d;
    d.ID = "hid:" + hidIDPair(info);
    d.Name = product.empty() || equalFoldTrim(product, "gaming keyboard") ? "Teclado SONiX Wireless"
                                                                          : std::string(info.Product);
    d.Vendor = "SONiX";
    d.Type = DeviceType::Keyboard;
    d.Connection = "USB / 2.4 GHz";
    d.State = ChargeState::Unknown;
    d.Protocol = "SONiX FF13";
    d.Note = "Protocolo sem leitura direta em USB (use Bluetooth p/ %)";
    d.VID = info.VendorID;
    d.PID = info.ProductID;
    d.LastUpdated = now;
    return d;
}

// The pass talks to a push-capable device while this lives.
class TalkMark {
public:
    TalkMark(const hid::Context& ctx, HidppFeatureCache* cache, const hid::DeviceInfo& d)
        : ctx_(ctx), cache_(cache && isPushCapableReceiver(d) ? cache : nullptr), key_(hidDeviceKey(d.Path)) {
        if (cache_) cache_->BeginTalk(key_);
    }
    ~TalkMark() {
        if (cache_) cache_->EndTalk(key_, ctx_.Clock->Now());
    }
    TalkMark(const TalkMark&) = delete;
    TalkMark& operator=(const TalkMark&) = delete;

private:
    const hid::Context& ctx_;
    HidppFeatureCache* cache_;
    std::string key_;
};

// A vendor query through the plan (keyed by the interface's path: one row of the first table applies to
// an interface at most): asked when due, its requests counted on the first record it made (on
// the interface's pair when it made none); otherwise what it gave when last asked.
template <class Query>
std::vector<DeviceBattery> gatedQuery(const hid::Context& ctx, PollPlan* plan, const hid::DeviceInfo& d,
                                      const std::string& key, Query&& query) {
    if (!plan) return query();
    if (!plan->Due(key))
        if (auto kept = plan->Kept(key)) return std::move(*kept);
    hid::RequestCount requests;
    std::vector<DeviceBattery> records = query();
    plan->CountRequests(records.empty() ? "hid:" + hidIDPair(d) : records.front().ID, requests.Take(),
                        ctx.Clock->Now());
    plan->Asked(key, records, false);
    return records;
}

}  // namespace

std::string hidIDPair(const hid::DeviceInfo& info) {
    return Sprintf("%04X:%04X", info.VendorID, info.ProductID);
}

std::optional<DeviceBattery> tryExtraHIDDrivers(const hid::Context& ctx, const hid::DeviceInfo& d) {
    const uint16_t v = d.VendorID, p = d.ProductID;
    if (v == hid::kVendorNintendo && p == hid::kProductSwitchPro && d.UsagePage == 0x01) return querySwitchPro(ctx, d);
    if ((v == hid::kVendorSinoWealth || v == hid::kVendorPixart) && d.FeatureReportLen == 65)
        return queryGloriousMouse(ctx, d);
    if (v == hid::kVendorAsus && vendorPage(d) && d.OutputReportLen >= 64 && d.InputReportLen >= 64)
        return queryAsusROG(ctx, d);
    if (v == hid::kVendorKeychron && d.UsagePage == 0xFF60 && d.OutputReportLen >= 32) return queryKeychronVIA(ctx, d);
    if (v == hid::kVendorRapoo && vendorPage(d) && d.InputReportLen >= 16) return queryRapooMouse(ctx, d);
    if (v == hid::kVendorJBL && vendorPage(d) && d.OutputReportLen >= 32) return queryJBLQuantum(ctx, d);
    if (v == hid::kVendorAstro && vendorPage(d) && d.OutputReportLen >= 16) return queryAstroHeadset(ctx, d);
    if (v == hid::kVendorSony && isInzone(p) && vendorPage(d)) return querySonyInzone(ctx, d);
    if ((v == hid::kVendorEndgameGear || v == hid::kVendorLamzuVGN || v == hid::kVendorPulsar) && vendorPage(d) &&
        d.FeatureReportLen == 65)
        return queryNordic65Mouse(ctx, d);
    return std::nullopt;
}

VendorScan scanHIDDriversWithClaimed(const hid::Context& ctx, const std::vector<hid::DeviceInfo>& devices,
                                     HidppFeatureCache* cache, PollPlan* plan) {
    VendorScan scan;
    // HID++ devices read so far, by device key, and the pairs they were of.
    std::set<std::string> hidppKeys, hidppPairs;
    for (const hid::DeviceInfo& d : devices) {
        const std::string pair = hidIDPair(d);
        // A second receiver of the same model (another device, as Windows names the collections of
        // each) is read too; its records' IDs carry a mark of its instance, the first keeps its IDs.
        const std::string key = hidDeviceKey(d.Path);
        // The other collections of a receiver already read were read with it.
        if (isHidppCollection(d) && key != d.Path && hidppKeys.count(key)) continue;
        if (isHidppCollection(d) && key != d.Path && hidppPairs.count(pair)) {
            hidppKeys.insert(key);
            const TalkMark talking(ctx, cache, d);
            append(scan.Devices,
                   queryLogitechHIDPP(ctx, d, cache, hidppCollections(devices, d), hidppIDSuffix(key), plan));
            continue;
        }
        bool produced = false;
        for (const RowA& row : kTableA) {
            if (scan.Claimed.count(pair) || !row.applies(d)) continue;
            // The always-recording rows claim first, so the device's other collections are left alone
            // even when this one does not answer.
            if (row.claimsFirst) scan.Claimed.insert(pair);
            std::vector<DeviceBattery> records;
            {
                // The listener hears the replies of the pass; it knows them by this mark.
                const TalkMark talking(ctx, cache, d);
                auto run = [&] { return row.run(ctx, d, cache, devices, plan); };
                records = row.gated ? gatedQuery(ctx, plan, d, d.Path, run) : run();
            }
            // The first receiver of a model keeps the plain IDs, whether or not a device answers now.
            if (row.applies == isHidppCollection && key != d.Path) {
                hidppKeys.insert(key);
                hidppPairs.insert(pair);
            }
            if (records.empty() && !row.claimsFirst) continue;
            scan.Claimed.insert(pair);
            append(scan.Devices, std::move(records));
            produced = true;
            break;
        }
        if (produced || scan.Claimed.count(pair)) continue;
        std::vector<DeviceBattery> extra;
        {
            const TalkMark talking(ctx, cache, d);
            extra = gatedQuery(ctx, plan, d, d.Path + "#extra", [&] {
                std::vector<DeviceBattery> r;
                if (auto one = tryExtraHIDDrivers(ctx, d)) r.push_back(std::move(*one));
                return r;
            });
        }
        if (!extra.empty()) {
            scan.Claimed.insert(pair);
            append(scan.Devices, std::move(extra));
        }
    }

    // Devices that no protocol reads but that the user should still see.
    const Time now = ctx.Clock->Now();
    for (const hid::DeviceInfo& d : devices) {
        const std::string pair = hidIDPair(d);
        if (scan.Claimed.count(pair)) continue;
        if (d.VendorID == hid::kVendor8BitDo && vendorPage(d)) {
            scan.Claimed.insert(pair);
            scan.Devices.push_back(dockRecord(ctx, d, now));
        } else if (isSonix(d) && d.UsagePage == 0xFF13) {
            scan.Claimed.insert(pair);
            scan.Devices.push_back(sonixFF13Record(d, now));
        }
    }
    return scan;
}

}  // namespace bexo::battery
