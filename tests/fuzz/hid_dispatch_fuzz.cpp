// Device reports are outside input: a device may answer anything, or nothing. The fuzzer's bytes make up
// the interfaces of a pass and every report they send; the dispatch and the generic reader must never
// crash, must end every query within its bounded number of reads, and must only produce levels in range.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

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

// Seven HID++ indexes, each up to three feature lookups and one battery request, each up to four reads.
constexpr int kMaxReadsPerOpen = 7 * 4 * 4;

class FuzzBackend;

class FuzzDevice final : public hid::Device {
public:
    FuzzDevice(hid::DeviceInfo info, FuzzedDataProvider& in) : hid::Device(std::move(info)), in_(in) {}
    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return Fail("WriteFile: refused");
        return hid::PadReport(data, Info().OutputReportLen).size();
    }
    Result<std::vector<uint8_t>> Read(hid::Millis) override {
        require(++reads_ <= kMaxReadsPerOpen);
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
    int reads_ = 0;
};

class FuzzBackend final : public hid::Backend {
public:
    explicit FuzzBackend(FuzzedDataProvider& in) : in_(in) {}
    Result<hid::Enumeration> EnumerateWithDiagnostics() override { return hid::Enumeration{}; }
    Result<hid::DevicePtr> Open(const hid::DeviceInfo& d) override { return open(d); }
    Result<hid::DevicePtr> OpenReadOnly(const hid::DeviceInfo& d) override { return open(d); }
    Result<hid::DevicePtr> OpenFeature(const hid::DeviceInfo& d) override { return open(d); }
    // Whichever of the devices the input picks answers.
    Result<hid::ReportFrom> ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) override {
        require(!devices.empty());
        const size_t i = in_.ConsumeIntegralInRange<size_t>(0, devices.size() - 1);
        auto r = devices[i]->Read(timeout);
        if (!r) return Fail(r.error());
        return hid::ReportFrom{i, std::move(*r)};
    }

private:
    Result<hid::DevicePtr> open(const hid::DeviceInfo& d) {
        if (in_.ConsumeIntegralInRange<int>(0, 20) == 0) return Fail("CreateFile: refused");
        return hid::DevicePtr(std::make_unique<FuzzDevice>(d, in_));
    }
    FuzzedDataProvider& in_;
};

// Vendor and product IDs that reach the rows of the dispatch, and anything else.
constexpr uint16_t kVendors[] = {hid::kVendorLogitech, hid::kVendor8BitDo,   hid::kVendorApple,
                                 hid::kVendorMCHOSE,   hid::kVendorRazer,    hid::kVendorSony,
                                 hid::kVendorNintendo, hid::kVendorKeychron, 0x0000};
constexpr uint16_t kPages[] = {0xFF00, 0xFF02, 0xFF13, 0xFF90, 0x0001, 0x0006, 0x000C};
constexpr uint16_t kLengths[] = {0, 7, 17, 20, 64, 65, 91};

hid::DeviceInfo interfaceRecord(FuzzedDataProvider& in, int index) {
    hid::DeviceInfo d;
    auto pick = [&](auto& table) {
        return in.ConsumeBool() ? table[in.ConsumeIntegralInRange<size_t>(0, std::size(table) - 1)]
                                : in.ConsumeIntegral<uint16_t>();
    };
    // Now and then a collection of one device as Windows names it, so that the collections of a
    // receiver are read together.
    d.Path = in.ConsumeBool() ? "\\\\?\\hid#vid_046d&pid_c52b&col0" + std::to_string(index + 1) + "#8&1&0&000" +
                                    std::to_string(index) + "#{4d1e55b2-f16f-11cf-88cb-001111000030}"
                              : "fuzz#" + std::to_string(index);
    d.VendorID = pick(kVendors);
    d.ProductID = in.ConsumeBool() ? 0x024F : in.ConsumeIntegral<uint16_t>();
    d.UsagePage = pick(kPages);
    d.Usage = in.ConsumeIntegralInRange<uint16_t>(0, 8);
    d.InputReportLen = pick(kLengths);
    d.OutputReportLen = pick(kLengths);
    d.FeatureReportLen = pick(kLengths);
    d.Manufacturer = in.ConsumeRandomLengthString(16);
    d.Product = in.ConsumeRandomLengthString(24);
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
        for (const auto& d : v.Devices) {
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
