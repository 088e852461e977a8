#include "sim/hid_sim.h"

#include <chrono>

#include "base/format.h"

namespace bexo::sim {

void HidppReceiver::OnWrite(std::span<const uint8_t> msg) {
    written.emplace_back(msg.begin(), msg.end());
    if (msg.size() < 7 || (msg[0] != 0x10 && msg[0] != 0x11)) return;
    const uint8_t index = msg[1], feature = msg[2], function = msg[3];
    const size_t len = msg[0] == 0x10 ? 7 : 20;
    auto reply = [&](std::initializer_list<uint8_t> head, std::span<const uint8_t> params = {}) {
        std::vector<uint8_t> r(len, 0);
        size_t i = 0;
        for (uint8_t b : head)
            r[i++] = b;
        for (size_t k = 0; k < params.size() && i < len; ++k)
            r[i++] = params[k];
        return r;
    };
    if (strayReports) {
        // A battery broadcast from another slot, then a short notification of our own slot's link.
        queue.push_back(reply({0x11, static_cast<uint8_t>(index == 1 ? 2 : 1), 0x04, 0x00, 0x37}));
        queue.push_back(reply({0x10, index, 0x41, 0x04, 0x00}));
    }
    auto it = slots.find(index);
    if (it == slots.end()) {
        // Nothing paired there: the receiver answers with a HID++ 1.0 error (unknown device).
        queue.push_back(reply({0x10, index, 0x8F, feature, function, 0x09}));
        return;
    }
    const Slot& slot = it->second;
    if (slot.asleep) return;
    if (feature == 0) {
        const uint16_t wanted = static_cast<uint16_t>(msg[4] << 8 | msg[5]);
        auto f = slot.features.find(wanted);
        // The root feature answers index 0 for a feature the device does not have.
        const uint8_t idx = f == slot.features.end() ? 0 : f->second;
        queue.push_back(reply({msg[0], index, 0x00, function, idx}));
        return;
    }
    for (const auto& [id, idx] : slot.features) {
        if (idx != feature) continue;
        queue.push_back(reply({msg[0], index, feature, function}, slot.battery));
        return;
    }
    // HID++ 2.0 error: invalid feature index.
    queue.push_back(reply({0x11, index, 0xFF, feature, function, 0x05}));
}

Result<std::optional<std::vector<uint8_t>>> Vanishing::NextInput() {
    if (readsLeft-- <= 0) return Fail("ReadFile: the device is not connected");
    return Model::NextInput();
}

std::vector<hid::ValueCap> BatteryCollection::Caps(hid::ReportType t) {
    if (t != cap.Type) return {};
    return {cap};
}

std::optional<uint32_t> BatteryCollection::Value(const hid::ValueCap& c) {
    if (c.ReportID != cap.ReportID || c.Usage != cap.Usage || c.UsagePage != cap.UsagePage) return std::nullopt;
    return value;
}

std::optional<std::vector<uint8_t>> BatteryCollection::GetReport(hid::ReportType, uint8_t id) {
    if (refuseReport) return std::nullopt;
    return std::vector<uint8_t>{id};
}

namespace {

class SimDevice final : public hid::Device {
public:
    SimDevice(SimBackend& b, const SimInterface& in, bool write)
        : hid::Device(in.info), b_(b), model_(in.model), write_(write && !in.refuseWrite) {}
    ~SimDevice() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (data.empty()) return size_t{0};
        const auto out = hid::PadReport(data, Info().OutputReportLen);
        std::lock_guard lock(b_.mu);
        if (closed_ || !write_) return Fail("WriteFile: access denied");
        ++b_.counts.writes;
        model_->OnWrite(out);
        return out.size();
    }
    Result<std::vector<uint8_t>> Read(hid::Millis timeout) override {
        std::unique_lock lock(b_.mu);
        if (closed_) return Fail("read: closed");
        ++b_.counts.reads;
        auto r = model_->NextInput();
        if (!r) return Fail(r.error());
        if (!*r && b_.readDelay.count() > 0) {
            b_.cv.wait_for(lock, std::min(timeout, b_.readDelay));
            r = model_->NextInput();
            if (!r) return Fail(r.error());
        }
        if (!*r) return Fail(hid::TimeoutError());
        std::vector<uint8_t> out = std::move(**r);
        out.resize(hid::ReportBufferLen(Info().InputReportLen), 0);
        return out;
    }
    Status SetFeature(std::span<const uint8_t> data) override {
        std::lock_guard lock(b_.mu);
        model_->OnWrite(hid::PadReport(data, Info().FeatureReportLen));
        return {};
    }
    Result<std::vector<uint8_t>> GetFeature(uint8_t id) override { return report(hid::ReportType::Feature, id); }
    Result<std::vector<uint8_t>> GetInputReport(uint8_t id) override { return report(hid::ReportType::Input, id); }
    void Flush() override {
        std::lock_guard lock(b_.mu);
        ++b_.counts.flushes;
        model_->Flush();
    }
    Status Close() override {
        std::lock_guard lock(b_.mu);
        if (closed_) return {};
        closed_ = true;
        ++b_.counts.closes;
        --b_.counts.openNow;
        return {};
    }
    Result<std::vector<hid::ValueCap>> ValueCaps(hid::ReportType t) override {
        std::lock_guard lock(b_.mu);
        return model_->Caps(t);
    }
    Result<uint32_t> UsageValue(const hid::ValueCap& cap, std::span<const uint8_t> report) override {
        std::lock_guard lock(b_.mu);
        if (report.empty() || report[0] != cap.ReportID) return Fail("HidP_GetUsageValue: wrong report");
        auto v = model_->Value(cap);
        if (!v) return Fail("HidP_GetUsageValue: usage not found");
        return *v;
    }

private:
    Result<std::vector<uint8_t>> report(hid::ReportType t, uint8_t id) {
        std::lock_guard lock(b_.mu);
        ++b_.counts.featureReads;
        auto r = model_->GetReport(t, id);
        if (!r) return Fail("HidD_GetFeature: refused");
        const uint16_t len = t == hid::ReportType::Feature ? Info().FeatureReportLen : Info().InputReportLen;
        r->resize(hid::ReportBufferLen(len), 0);
        return std::move(*r);
    }

    SimBackend& b_;
    std::shared_ptr<Model> model_;
    bool write_;
    bool closed_ = false;
};

}  // namespace

SimInterface& SimBackend::Add(hid::DeviceInfo info, std::shared_ptr<Model> model) {
    if (info.Path.empty()) info.Path = Sprintf("sim#%04x:%04x#%d", info.VendorID, info.ProductID, interfaces.size());
    interfaces.push_back({std::move(info), std::move(model)});
    return interfaces.back();
}

SimCounts SimBackend::Counts() const {
    std::lock_guard lock(mu);
    return counts;
}

Result<hid::Enumeration> SimBackend::EnumerateWithDiagnostics() {
    if (enumerationFails) return Fail("SetupDiGetClassDevsW failed: simulated");
    hid::Enumeration en;
    for (const auto& in : interfaces)
        en.Devices.push_back(in.info);
    en.Failures = failures;
    return en;
}

Result<hid::DevicePtr> SimBackend::open(const hid::DeviceInfo& info, bool write) {
    for (const auto& in : interfaces) {
        if (in.info.Path != info.Path) continue;
        if (in.refuseOpen) return Fail(Sprintf("CreateFile(%s): access denied", info.Path));
        std::lock_guard lock(mu);
        ++counts.opens;
        ++counts.openNow;
        counts.maxOpenNow = std::max(counts.maxOpenNow, counts.openNow);
        return hid::DevicePtr(std::make_unique<SimDevice>(*this, in, write));
    }
    return Fail("CreateFile: no such device");
}

hid::DeviceInfo Info(uint16_t vid, uint16_t pid, uint16_t page, uint16_t usage, uint16_t in, uint16_t out,
                     uint16_t feat, std::string product, std::string path) {
    hid::DeviceInfo d;
    d.VendorID = vid;
    d.ProductID = pid;
    d.UsagePage = page;
    d.Usage = usage;
    d.InputReportLen = in;
    d.OutputReportLen = out;
    d.FeatureReportLen = feat;
    d.Product = std::move(product);
    d.Path = std::move(path);
    return d;
}

}  // namespace bexo::sim
