#include "sim/vendor_sim.h"

#include <algorithm>

namespace bexo::sim {
namespace {

Bytes padded(std::span<const uint8_t> data, size_t len) {
    Bytes out(data.begin(), data.end());
    if (out.size() < len) out.resize(len, 0);
    return out;
}

Error timeoutError() {
    return Error(std::string(hid::TimeoutMessage));
}

class SimDevice final : public hid::Device {
public:
    SimDevice(SimEntry& e, test::FakeClock& clock, std::string mode)
        : hid::Device(e.Info), e_(e), clock_(clock), mode_(std::move(mode)) {
        ++e_.Log.OpenHandles;
    }
    ~SimDevice() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (!open_) return Fail("device closed");
        if (data.empty()) return size_t{0};
        if (mode_ != "rw") return Fail("WriteFile: access denied");
        if (e_.Bad.FailWrite) return Fail("WriteFile: the device is not connected");
        const Bytes report = padded(data, e_.Info.OutputReportLen);
        e_.Log.Writes.push_back(report);
        if (!e_.Bad.Silent)
            for (auto& r : e_.Model->OnOutput(report))
                e_.Queue.push_back({std::move(r), clock_.Now().Add(e_.Bad.ReplyDelay)});
        return report.size();
    }

    Result<std::vector<uint8_t>> Read(hid::Millis timeout) override {
        if (!open_) return Fail("device closed");
        if (mode_ == "feature") return Fail("ReadFile: access denied");
        ++e_.Log.Reads;
        if (e_.Bad.ReadErrorAt == e_.Log.Reads) return Fail("ReadFile: the device is not connected");
        const Time deadline = clock_.Now().Add(timeout);
        if (!e_.Queue.empty() && e_.Queue.front().ReadyAt <= deadline) {
            if (e_.Queue.front().ReadyAt > clock_.Now()) clock_.Set(e_.Queue.front().ReadyAt);
            Bytes r = std::move(e_.Queue.front().Report);
            e_.Queue.pop_front();
            return input(r);
        }
        if (auto item = e_.Model->Streamed()) {
            switch (item->What) {
                case StreamItem::Kind::Report:
                    return input(item->Report);
                case StreamItem::Kind::Error:
                    return Fail("ReadFile: the device is not connected");
                case StreamItem::Kind::Timeout:
                    break;
            }
        }
        clock_.Set(deadline);
        return Fail(timeoutError());
    }

    Status SetFeature(std::span<const uint8_t> data) override {
        if (!open_) return Fail("device closed");
        if (e_.Bad.FailSetFeature) return Fail("HidD_SetFeature: the device is not connected");
        const Bytes report = padded(data, e_.Info.FeatureReportLen);
        e_.Log.FeatureWrites.push_back(report);
        if (!e_.Bad.Silent)
            if (auto answer = e_.Model->OnSetFeature(report))
                e_.FeatureNext = SimEntry::Pending{std::move(*answer), clock_.Now().Add(e_.Bad.ReplyDelay)};
        return {};
    }

    // The device hands back whatever its buffer holds: an answer still being prepared is not there yet,
    // and the host reads the previous one.
    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        if (!open_) return Fail("device closed");
        ++e_.Log.FeatureReads;
        if (e_.Bad.FailGetFeature) return Fail("HidD_GetFeature: the device is not connected");
        if (e_.FeatureNext && e_.FeatureNext->ReadyAt <= clock_.Now()) {
            e_.FeatureBuffer = std::move(e_.FeatureNext->Report);
            e_.FeatureNext.reset();
        }
        const size_t len = e_.Info.FeatureReportLen ? e_.Info.FeatureReportLen : 65;
        Bytes out = e_.FeatureBuffer;
        out.resize(len, 0);
        out[0] = reportID;
        return out;
    }

    Result<std::vector<uint8_t>> GetInputReport(uint8_t) override { return Fail("not modelled"); }

    void Flush() override {
        ++e_.Log.Flushes;
        // Only what has already arrived is discarded; a reply still on its way comes later.
        const Time now = clock_.Now();
        std::erase_if(e_.Queue, [&](const SimEntry::Pending& p) { return p.ReadyAt <= now; });
    }

    Status Close() override {
        if (open_) {
            open_ = false;
            --e_.Log.OpenHandles;
        }
        return {};
    }

    Result<std::vector<hid::ValueCap>> ValueCaps(hid::ReportType) override { return std::vector<hid::ValueCap>{}; }
    Result<uint32_t> UsageValue(const hid::ValueCap&, std::span<const uint8_t>) override {
        return Fail("no such usage");
    }

private:
    // Like Windows, a read hands back the collection's whole input length.
    Bytes input(const Bytes& r) const { return padded(r, e_.Info.InputReportLen); }

    SimEntry& e_;
    test::FakeClock& clock_;
    std::string mode_;
    bool open_ = true;
};

}  // namespace

SimEntry& VendorBackend::Add(hid::DeviceInfo info, std::shared_ptr<VendorModel> model) {
    if (info.Path.empty()) info.Path = "\\\\?\\hid#sim#" + std::to_string(entries_.size());
    entries_.push_back(SimEntry{std::move(info), std::move(model), {}, {}, {}, {}, {}});
    return entries_.back();
}

hid::Context VendorBackend::Context() {
    return hid::Context{this, &clock_, [this](hid::Millis d) { clock_.Advance(d); }};
}

Result<hid::Enumeration> VendorBackend::EnumerateWithDiagnostics() {
    hid::Enumeration en;
    for (const auto& e : entries_)
        en.Devices.push_back(e.Info);
    return en;
}

Result<hid::DevicePtr> VendorBackend::open(const hid::DeviceInfo& info, std::string mode) {
    for (auto& e : entries_) {
        if (e.Info.Path != info.Path) continue;
        ++e.Log.Opens;
        if (e.Bad.FailOpen) return Fail("CreateFile(" + info.Path + "): the device is not connected");
        if (mode == "rw" && e.Bad.WriteRefused) mode = "ro";
        e.Log.OpenMode = mode;
        return hid::DevicePtr(std::make_unique<SimDevice>(e, clock_, std::move(mode)));
    }
    return Fail("CreateFile(" + info.Path + "): the system cannot find the file specified");
}

Result<hid::DevicePtr> VendorBackend::Open(const hid::DeviceInfo& info) {
    return open(info, "rw");
}
Result<hid::DevicePtr> VendorBackend::OpenReadOnly(const hid::DeviceInfo& info) {
    return open(info, "ro");
}
Result<hid::DevicePtr> VendorBackend::OpenFeature(const hid::DeviceInfo& info) {
    return open(info, "feature");
}

hid::DeviceInfo Interface(uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage, uint16_t inLen,
                          uint16_t outLen, uint16_t featureLen, std::string manufacturer, std::string product) {
    hid::DeviceInfo info;
    info.VendorID = vid;
    info.ProductID = pid;
    info.UsagePage = usagePage;
    info.Usage = usage;
    info.InputReportLen = inLen;
    info.OutputReportLen = outLen;
    info.FeatureReportLen = featureLen;
    info.Manufacturer = std::move(manufacturer);
    info.Product = std::move(product);
    return info;
}

}  // namespace bexo::sim
