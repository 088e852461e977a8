// Device reports are outside input: a device may answer anything, or nothing. The fuzzer's bytes make up
// the interfaces of a pass and every report they send; the dispatch and the generic reader must never
// crash, must end every query within its bounded number of reads, and must only produce levels in range.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "hid/usb_ids.h"
#include "sources/hid/hid_sources.h"

namespace {

using namespace bexo;

void require(bool ok) {
    if (!ok) std::abort();
}

class StillClock final : public Clock {
public:
    Time Now() override { return Time::FromUnix(1740000000); }
};

enum class OpenMode { ReadWrite, ReadOnly, Feature };

bool vendorPage(const hid::DeviceInfo& d) {
    return d.UsagePage >= 0xFF00;
}

// The most reads one open may take: the worst case of the protocols that could have opened this
// interface so (each opens and closes its own handle).
int maxReads(const hid::DeviceInfo& d, OpenMode mode) {
    // The generic reader and the feature-report protocols (Razer, the 65-byte mice) read no reports.
    if (mode == OpenMode::Feature) return 0;
    // The Switch Pro controller: three reads.
    if (mode == OpenMode::ReadOnly) return 3;
    int most = 1;  // one request, one read: SteelSeries, Corsair, SONiX, Keychron, Rapoo, JBL, Astro, INZONE
    // HID++: seven device indexes, each with its cached battery request and capabilities, then (that
    // failing) up to three feature lookups, the battery request and capabilities again, or two battery
    // registers; then, once, its name: the lookup, the length, a chunk per character at worst (64), the
    // kind. Each request up to four reads.
    // A device over Bluetooth carries HID++ on page 0xFF43 and is asked at one index alone.
    if (d.VendorID == hid::kVendorLogitech && (d.UsagePage == 0xFF00 || d.UsagePage == 0xFF43) &&
        (d.OutputReportLen == 20 || d.OutputReportLen == 7))
        most = std::max(most, 7 * (2 + 3 + 2 + 2 + (1 + 1 + 64 + 1)) * 4);
    // The 17-byte dongle: the link read, then two battery attempts of three reads.
    if (d.UsagePage == 0xFF02 && d.InputReportLen == 17 && d.OutputReportLen == 17) most = std::max(most, 1 + 2 * 3);
    // Three reads: the MCHOSE headset, HyperX (a pushed report first), ASUS ROG (other reports first),
    // and a Sony controller on Bluetooth (the short report, then two after its calibration read).
    if ((d.VendorID == hid::kVendorMCHOSE && d.UsagePage == 0xFF90) ||
        ((d.VendorID == hid::kVendorKingston || d.VendorID == hid::kVendorHP) && vendorPage(d)) ||
        (d.VendorID == hid::kVendorAsus && vendorPage(d)) || d.VendorID == hid::kVendorSony)
        most = std::max(most, 3);
    return most;
}

class FuzzBackend;

class FuzzDevice final : public hid::Device {
public:
    FuzzDevice(hid::DeviceInfo info, FuzzedDataProvider& in, int maxReads)
        : hid::Device(std::move(info)), in_(in), maxReads_(maxReads) {}
    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return Fail("WriteFile: refused");
        return hid::PadReport(data, Info().OutputReportLen).size();
    }
    Result<std::vector<uint8_t>> Read(hid::Millis) override {
        require(++reads_ <= maxReads_);
        if (in_.remaining_bytes() == 0) return Fail(hid::TimeoutError());
        switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                return Fail(hid::TimeoutError());
            case 1:
                return Fail("ReadFile: the device is not connected");
            default:
                return report(Info().InputReportLen);
        }
    }
    Status SetFeature(std::span<const uint8_t>) override { return {}; }
    Result<std::vector<uint8_t>> GetFeature(uint8_t id) override {
        auto r = report(Info().FeatureReportLen);
        if (!r.empty()) r[0] = id;
        return r;
    }
    Result<std::vector<uint8_t>> GetInputReport(uint8_t id) override { return GetFeature(id); }
    void Flush() override {}
    Status Close() override { return {}; }
    Result<std::vector<hid::ValueCap>> ValueCaps(hid::ReportType type) override {
        std::vector<hid::ValueCap> caps(in_.ConsumeIntegralInRange<size_t>(0, 3));
        for (auto& c : caps) {
            c.Type = type;
            c.ReportID = in_.ConsumeIntegral<uint8_t>();
            const bool battery = in_.ConsumeBool();
            c.UsagePage = battery ? 0x06 : in_.ConsumeIntegral<uint16_t>();
            c.Usage = battery ? 0x20 : in_.ConsumeIntegral<uint16_t>();
            c.LogicalMin = in_.ConsumeIntegral<int32_t>();
            c.LogicalMax = in_.ConsumeIntegral<int32_t>();
        }
        return caps;
    }
    Result<uint32_t> UsageValue(const hid::ValueCap&, std::span<const uint8_t>) override {
        return in_.ConsumeIntegral<uint32_t>();
    }

private:
    std::vector<uint8_t> report(uint16_t len) {
        // Any length, including none, and often the collection's own (zero-padded, as Windows gives it).
        std::vector<uint8_t> r = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 24));
        if (in_.ConsumeBool()) r.resize(hid::ReportBufferLen(len), 0);
        return r;
    }
    FuzzedDataProvider& in_;
    int maxReads_;
    int reads_ = 0;
};

class FuzzBackend final : public hid::Backend {
public:
    explicit FuzzBackend(FuzzedDataProvider& in) : in_(in) {}
    Result<hid::Enumeration> EnumerateWithDiagnostics() override { return hid::Enumeration{}; }
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& d) override { return open(d, OpenMode::ReadWrite); }
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& d) override { return open(d, OpenMode::ReadOnly); }
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& d) override { return open(d, OpenMode::Feature); }
    // Whichever of the devices the input picks answers.
    Result<hid::ReportFrom> ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) override {
        require(!devices.empty());
        const size_t i = in_.ConsumeIntegralInRange<size_t>(0, devices.size() - 1);
        auto r = devices[i]->Read(timeout);
        if (!r) return Fail(r.error());
        return hid::ReportFrom{i, std::move(*r)};
    }

private:
    Result<hid::DevicePtr> open(const hid::DeviceInfo& d, OpenMode mode) {
        if (in_.ConsumeIntegralInRange<int>(0, 20) == 0) return Fail("CreateFile: refused");
        return hid::DevicePtr(std::make_unique<FuzzDevice>(d, in_, maxReads(d, mode)));
    }
    FuzzedDataProvider& in_;
};

// What reaches every row of both dispatch tables and the records made without a protocol, and anything
// else: the vendors, the few product IDs, the usage pages (any page from 0xFF00 is a vendor page), the
// report lengths the rows test, the strings some rows compare.
constexpr uint16_t kVendors[] = {hid::kVendorLogitech,
                                 hid::kVendor8BitDo,
                                 hid::kVendorApple,
                                 hid::kVendorMCHOSE,
                                 hid::kVendorRazer,
                                 hid::kVendorSony,
                                 hid::kVendorNintendo,
                                 hid::kVendorKeychron,
                                 hid::kVendorKingston,
                                 hid::kVendorHP,
                                 hid::kVendorSteelSeries,
                                 hid::kVendorCorsair,
                                 hid::kVendorSinoWealth,
                                 hid::kVendorPixart,
                                 hid::kVendorAsus,
                                 hid::kVendorRapoo,
                                 hid::kVendorJBL,
                                 hid::kVendorAstro,
                                 hid::kVendorEndgameGear,
                                 hid::kVendorLamzuVGN,
                                 hid::kVendorPulsar,
                                 hid::kVendorCompx,
                                 0x0000};
constexpr uint16_t kProducts[] = {0x024F,  // the SONiX keyboards' receiver
                                  hid::kProductSwitchPro,
                                  hid::kProductDualShock4,
                                  hid::kProductDualShock4V2,
                                  hid::kProductDualShock4Adapter,
                                  hid::kProductDualSense,
                                  hid::kProductDualSenseEdge,
                                  hid::kProductInzoneH9,
                                  hid::kProductInzoneH7,
                                  hid::kProductInzoneBuds,
                                  hid::kProductInzoneH5,
                                  hid::kProductCompx8K};
constexpr uint16_t kPages[] = {0xFF00, 0xFF02, 0xFF13, 0xFF60, 0xFF90, 0xFFC5, 0x0001, 0x0006, 0x000C};
constexpr uint16_t kLengths[] = {0, 7, 8, 16, 17, 20, 32, 64, 65, 78, 91};
constexpr const char* kManufacturers[] = {"SONiX", " sonix ", "Logitech", ""};
constexpr const char* kProductNames[] = {"IDLE", "idle", "Gaming Keyboard", "2.4G Wireless Receiver", "dongle", ""};

hid::DeviceInfo interfaceRecord(FuzzedDataProvider& in, int index) {
    hid::DeviceInfo d;
    auto pick = [&](auto& table) {
        return in.ConsumeBool() ? table[in.ConsumeIntegralInRange<size_t>(0, std::size(table) - 1)]
                                : in.ConsumeIntegral<uint16_t>();
    };
    auto text = [&](auto& table, size_t max) {
        return in.ConsumeBool() ? std::string(table[in.ConsumeIntegralInRange<size_t>(0, std::size(table) - 1)])
                                : in.ConsumeRandomLengthString(max);
    };
    // Now and then a collection of one device as Windows names it, so that the collections of a
    // receiver are read together.
    d.Path = in.ConsumeBool() ? "\\\\?\\hid#vid_046d&pid_c52b&col0" + std::to_string(index + 1) + "#8&1&0&000" +
                                    std::to_string(index) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}"
                              : "fuzz#" + std::to_string(index);
    d.VendorID = pick(kVendors);
    d.ProductID = pick(kProducts);
    d.UsagePage = pick(kPages);
    d.Usage = in.ConsumeIntegralInRange<uint16_t>(0, 8);
    d.InputReportLen = pick(kLengths);
    d.OutputReportLen = pick(kLengths);
    d.FeatureReportLen = pick(kLengths);
    d.Manufacturer = text(kManufacturers, 16);
    d.Product = text(kProductNames, 24);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    FuzzBackend backend(in);
    StillClock clock;
    const hid::Context ctx{&backend, &clock, [](hid::Millis) {}};
    std::vector<hid::DeviceInfo> list;
    const int n = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < n; ++i)
        list.push_back(interfaceRecord(in, i));

    battery::HidppFeatureCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        battery::VendorScan v = battery::scanHIDDriversWithClaimed(ctx, list, &cache);
        auto generic = battery::scanHIDGenericBattery(ctx, list, v.Claimed);
        v.Devices.insert(v.Devices.end(), generic.begin(), generic.end());
        // One record per device and pass: the claimed set keeps a device's other collections, and the
        // generic reader, from listing it again.
        std::set<std::string> ids;
        for (const auto& d : v.Devices) {
            require(ids.insert(d.ID).second);
            require(d.Level >= -1 && d.Level <= 100);
            require(d.LastKnown == d.Level);
            require(d.ID.rfind("hid:", 0) == 0 || d.ID.rfind("hidpp:", 0) == 0);
            require(!battery::ChargeStateText(d.State).empty());  // one of the six states
            // An approximate level is one of the steps a device reports.
            require(!d.Approximate || d.Level == 5 || d.Level == 20 || d.Level == 50 || d.Level == 90);
        }
    }
    return 0;
}
