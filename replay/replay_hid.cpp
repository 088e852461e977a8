#include "replay_hid.h"

#include <deque>
#include <optional>

#include "base/format.h"

namespace bexo::replay {

// One interface of the trace and what it has been asked so far. Handles of one interface share it, as
// they share a real device.
struct ReplayBackend::Interface {
    HIDTraceDevice trace;
    std::mutex mu;
    std::deque<TraceReport> queued;           // answers to output reports, before the stream
    std::optional<TraceReport> featureReply;  // the answer to the next feature read
    std::vector<TraceReport> stream;          // what the device sends by itself now
    size_t streamPos = 0;

    bool fails(const char* op) const { return trace.fails.count(op) > 0; }
    std::string pair() const { return Sprintf("%04X:%04X", trace.info.VendorID, trace.info.ProductID); }

    // The first reply whose pattern the written bytes begin with.
    const TraceReply* match(std::span<const uint8_t> data) const {
        for (const TraceReply& r : trace.replies) {
            if (r.to.size() > data.size()) continue;
            bool ok = true;
            for (size_t i = 0; i < r.to.size() && ok; ++i)
                ok = (data[i] & r.to[i].mask) == r.to[i].value;
            if (ok) return &r;
        }
        return nullptr;
    }
};

namespace {

Error goneError() {
    return Error("device not connected");
}

class ReplayDevice final : public hid::Device {
public:
    ReplayDevice(const hid::DeviceInfo& info, std::shared_ptr<ReplayBackend::Interface> in, bool canRead, bool canWrite,
                 IoLog log)
        : hid::Device(info), in_(std::move(in)), canRead_(canRead), canWrite_(canWrite), log_(std::move(log)) {}
    ~ReplayDevice() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (data.empty()) return size_t{0};
        const std::vector<uint8_t> out = hid::PadReport(data, Info().OutputReportLen);
        std::lock_guard lock(in_->mu);
        if (closed_) return Fail("write: device closed");
        if (!canWrite_ || in_->fails("write")) {
            logLine("write", "failed");
            return Fail(canWrite_ ? "WriteFile: the device does not accept the report" : "WriteFile: access denied");
        }
        logLine("write", replay::HexText(out));
        if (const TraceReply* r = in_->match(out))
            in_->queued.insert(in_->queued.end(), r->send.begin(), r->send.end());
        return out.size();
    }

    Result<std::vector<uint8_t>> Read(hid::Millis) override {
        std::lock_guard lock(in_->mu);
        if (closed_) return Fail("read: device closed");
        if (!canRead_) {
            logLine("read", "failed");
            return Fail("ReadFile: access denied");
        }
        std::optional<TraceReport> next;
        if (!in_->queued.empty()) {
            next = std::move(in_->queued.front());
            in_->queued.pop_front();
        } else if (!in_->stream.empty()) {
            next = in_->stream[in_->streamPos++ % in_->stream.size()];
        }
        if (!next || next->kind == TraceReport::Kind::Timeout) {
            logLine("read", "timeout");
            return Fail(hid::TimeoutError());
        }
        if (next->kind == TraceReport::Kind::Gone) {
            logLine("read", "gone");
            return Fail(goneError());
        }
        // Windows hands back the collection's whole input report, however short the device's was.
        std::vector<uint8_t> out = std::move(next->bytes);
        out.resize(hid::ReportBufferLen(Info().InputReportLen), 0);
        logLine("read", replay::HexText(out));
        return out;
    }

    Status SetFeature(std::span<const uint8_t> data) override {
        const std::vector<uint8_t> out = hid::PadReport(data, Info().FeatureReportLen);
        std::lock_guard lock(in_->mu);
        if (closed_) return Fail("set feature: device closed");
        if (out.empty() || in_->fails("set_feature")) {
            logLine("set-feature", "failed");
            return Fail("HidD_SetFeature: the device does not accept the report");
        }
        logLine("set-feature", replay::HexText(out));
        if (const TraceReply* r = in_->match(out); r && !r->send.empty()) in_->featureReply = r->send[0];
        return {};
    }

    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        std::lock_guard lock(in_->mu);
        if (closed_) return Fail("get feature: device closed");
        const size_t len = hid::ReportBufferLen(Info().FeatureReportLen);
        std::optional<std::vector<uint8_t>> answer;
        if (!in_->fails("get_feature")) {
            if (in_->featureReply) {
                TraceReport r = std::move(*in_->featureReply);
                in_->featureReply.reset();
                if (r.kind == TraceReport::Kind::Bytes) answer = std::move(r.bytes);
            } else if (auto it = in_->trace.features.find(reportID); it != in_->trace.features.end()) {
                answer = it->second;
            } else if (hasValueReport(hid::ReportType::Feature, reportID)) {
                answer = std::vector<uint8_t>{reportID};
            }
        }
        if (!answer) {
            logLine("get-feature", "failed");
            return Fail("HidD_GetFeature: the device does not answer");
        }
        answer->resize(len, 0);
        logLine("get-feature", replay::HexText(*answer));
        if (auto it = in_->trace.streamAfterFeature.find(reportID); it != in_->trace.streamAfterFeature.end()) {
            in_->stream = it->second;
            in_->streamPos = 0;
        }
        return std::move(*answer);
    }

    Result<std::vector<uint8_t>> GetInputReport(uint8_t reportID) override {
        std::lock_guard lock(in_->mu);
        if (closed_ || !hasValueReport(hid::ReportType::Input, reportID)) {
            logLine("get-input", "failed");
            return Fail("HidD_GetInputReport: the device does not answer");
        }
        std::vector<uint8_t> out(hid::ReportBufferLen(Info().InputReportLen), 0);
        out[0] = reportID;
        logLine("get-input", replay::HexText(out));
        return out;
    }

    void Flush() override {
        std::lock_guard lock(in_->mu);
        if (closed_) return;
        logLine("flush", "ok");
        in_->queued.clear();
    }

    Status Close() override {
        std::lock_guard lock(in_->mu);
        if (closed_) return {};
        closed_ = true;
        logLine("close", "ok");
        return {};
    }

    Result<std::vector<hid::ValueCap>> ValueCaps(hid::ReportType type) override {
        if (in_->fails("caps")) return Fail("HidP_GetCaps: the collection has no capabilities");
        std::vector<hid::ValueCap> out;
        const uint16_t len = type == hid::ReportType::Feature ? Info().FeatureReportLen : Info().InputReportLen;
        if (len == 0) return out;
        for (const auto& v : in_->trace.batteryValues)
            if (v.cap.Type == type) out.push_back(v.cap);
        return out;
    }

    Result<uint32_t> UsageValue(const hid::ValueCap& cap, std::span<const uint8_t> report) override {
        if (report.empty() || report[0] != cap.ReportID) return Fail("HidP_GetUsageValue: report ID mismatch");
        for (const auto& v : in_->trace.batteryValues)
            if (v.cap.Type == cap.Type && v.cap.ReportID == cap.ReportID && v.cap.UsagePage == cap.UsagePage &&
                v.cap.Usage == cap.Usage && v.cap.LinkCollection == cap.LinkCollection)
                return static_cast<uint32_t>(v.value);
        return Fail("HidP_GetUsageValue: usage not found");
    }

private:
    bool hasValueReport(hid::ReportType type, uint8_t reportID) const {
        for (const auto& v : in_->trace.batteryValues)
            if (v.cap.Type == type && v.cap.ReportID == reportID) return true;
        return false;
    }
    void logLine(const char* op, const std::string& what) {
        if (log_) log_(Sprintf("%s %s %s", in_->pair(), op, what));
    }

    std::shared_ptr<ReplayBackend::Interface> in_;
    bool canRead_, canWrite_;
    IoLog log_;
    bool closed_ = false;
};

}  // namespace

ReplayBackend::ReplayBackend(std::vector<HIDTraceDevice> devices, IoLog log) : log_(std::move(log)) {
    for (auto& d : devices) {
        auto in = std::make_shared<Interface>();
        in->trace = std::move(d);
        in->stream = in->trace.stream;
        interfaces_.push_back(std::move(in));
    }
}

ReplayBackend::~ReplayBackend() = default;

Result<hid::Enumeration> ReplayBackend::EnumerateWithDiagnostics() {
    hid::Enumeration en;
    for (const auto& in : interfaces_) {
        if (in->trace.inspectFails) {
            en.Failures.push_back(in->trace.info.Path);
            continue;
        }
        hid::DeviceInfo info = in->trace.info;
        // What inspection cannot read stays empty or zero, as on Windows.
        if (in->fails("strings")) info.Manufacturer.clear(), info.Product.clear();
        if (in->fails("caps"))
            info.UsagePage = info.Usage = info.InputReportLen = info.OutputReportLen = info.FeatureReportLen = 0;
        en.Devices.push_back(std::move(info));
    }
    return en;
}

Result<hid::DevicePtr> ReplayBackend::open(const hid::DeviceInfo& info, Mode mode, const char* op) {
    for (const auto& in : interfaces_) {
        if (in->trace.info.Path != info.Path || in->trace.inspectFails) continue;
        const std::string pair = in->pair();
        auto refuse = [&](const char* what) -> Result<hid::DevicePtr> {
            if (log_) log_(Sprintf("%s %s failed", pair, op));
            return Fail(Sprintf(mode == Mode::ReadWrite  ? "CreateFile(%s): %s"
                                : mode == Mode::ReadOnly ? "CreateFile(ro %s): %s"
                                                         : "CreateFile(feature %s): %s",
                                info.Path, what));
        };
        using A = HIDTraceDevice::Access;
        if (in->fails("open")) return refuse("the device cannot be opened");
        bool canRead = mode != Mode::Feature, canWrite = mode == Mode::ReadWrite;
        // A device the system holds exclusively opens only without data access.
        if (in->trace.access == A::None && mode != Mode::Feature) return refuse("access denied");
        // Opening for reading and writing falls back to reading only, as the Windows opener does.
        if (in->trace.access == A::ReadOnly && mode == Mode::ReadWrite) canWrite = false;
        if (log_) log_(Sprintf("%s %s %s", pair, op, canWrite || mode != Mode::ReadWrite ? "ok" : "read-only"));
        // The handle carries the record it was opened from, as the Windows one does.
        return hid::DevicePtr(std::make_unique<ReplayDevice>(info, in, canRead, canWrite, log_));
    }
    return Fail(Sprintf("CreateFile(%s): no such device", info.Path));
}

Result<hid::DevicePtr> ReplayBackend::Open(const hid::DeviceInfo& info) {
    return open(info, Mode::ReadWrite, "open-rw");
}
Result<hid::DevicePtr> ReplayBackend::OpenReadOnly(const hid::DeviceInfo& info) {
    return open(info, Mode::ReadOnly, "open-ro");
}
Result<hid::DevicePtr> ReplayBackend::OpenFeature(const hid::DeviceInfo& info) {
    return open(info, Mode::Feature, "open-feature");
}

}  // namespace bexo::replay
