#include "base/format.h"
#include "battery/manager.h"

namespace bexo::battery {

// Fixed English: the report is for whoever helps the user find out why a device is missing.
std::string Manager::BuildDiagnosticsReport(const std::string& versionText) const {
    const Time now = deps_.clock->Now();
    std::string out =
        Sprintf("Bexo Diagnostics (%s) — %s\n\n", versionText, FormatRFC3339(now, LocalUTCOffset(now), false));
    const auto snap = Snapshot();
    out += Sprintf("Active devices (%d):\n", snap.Devices.size());
    for (const auto& d : snap.Devices)
        out += Sprintf("  - %-32s | id=%s | type=%s | conn=%s | level=%d%% (last=%d%%) | state=%s | proto=%s\n", d.Name,
                       d.ID, DeviceTypeText(d.Type), d.Connection, d.Level, d.LastKnown, d.StatusLabel(), d.Protocol);
    const auto hidden = HiddenDevices();
    if (!hidden.empty()) {
        out += Sprintf("\nHidden devices (%d):\n", hidden.size());
        for (const auto& h : hidden)
            out +=
                Sprintf("  - %-32s | id=%s | type=%s | conn=%s\n", h.Name, h.ID, DeviceTypeText(h.Type), h.Connection);
    }
    const Result<hid::Enumeration> en =
        deps_.sources.EnumerateHID ? deps_.sources.EnumerateHID() : Result<hid::Enumeration>(Fail("no HID source"));
    if (!en) {
        out += Sprintf("\nHID enumeration error: %v\n", en.error());
    } else {
        out += Sprintf("\nHID endpoints (%d accessible, %d open failures):\n", en->Devices.size(), en->Failures.size());
        for (const auto& d : en->Devices)
            out += Sprintf("  VID=%04X PID=%04X UP=0x%04X U=0x%04X In=%-4d Out=%-4d Feat=%-4d Mfg=[%s] Prod=[%s]\n",
                           d.VendorID, d.ProductID, d.UsagePage, d.Usage, d.InputReportLen, d.OutputReportLen,
                           d.FeatureReportLen, d.Manufacturer, d.Product);
        if (!en->Failures.empty()) {
            out += Sprintf("\nHID open failures (%d):\n", en->Failures.size());
            for (const auto& f : en->Failures)
                out += Sprintf("  - %s\n", f);
        }
    }
    const std::vector<std::string> bt =
        deps_.sources.DiagnoseBluetooth ? deps_.sources.DiagnoseBluetooth() : std::vector<std::string>{};
    out += Sprintf("\nBluetooth PnP / BLE GATT (%d):\n", bt.size());
    for (const auto& l : bt)
        out += Sprintf("  %s\n", l);
    return out;
}

}  // namespace bexo::battery
