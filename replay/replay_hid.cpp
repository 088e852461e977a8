#include "replay_hid.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "base/format.h"

namespace bexo::replay {

class ReplayDevice;

// One interface of the trace and what it has been asked so far. Handles of one interface share it, as
// they share a real device; each open handle that reads has a queue of its own.
struct ReplayBackend::Interface {
    HIDTraceDevice trace;
    std::vector<Interface*> siblings;         // the other collections of its device
    std::vector<ReplayDevice*> readers;       // open handles that read, in the order they were opened
    std::optional<TraceReport> featureReply;  // the answer to the next feature read
    std::vector<TraceReport> stream;          // what the device sends by itself now
    size_t streamPos = 0;
    size_t timedPos = 0;  // the next of trace.timedStream to send
    // The drains that announce their steps, with the next step to send (1 to Steps()).
    struct Announcer {
        const TraceDrain* drain;
        int next = 1;
    };
    std::vector<Announcer> announcers;

    bool fails(const char* op) const { return trace.fails.count(op) > 0; }
    std::string pair() const { return Sprintf("%04X:%04X", trace.info.VendorID, trace.info.ProductID); }
    bool carries(uint8_t reportID) const {
        const auto& ids = trace.reportIDs;
        return ids.empty() || std::find(ids.begin(), ids.end(), reportID) != ids.end();
    }

    // What a reply sends t seconds into the run: its timed items once their time has come, each report
    // with the drained level in place.
    static std::vector<TraceReport> sendAt(const TraceReply& r, double t) {
        std::vector<TraceReport> out;
        for (const TraceReport& item : r.send) {
            if (item.atS && *item.atS > t) continue;
            out.push_back(item);
            if (r.drain && item.kind == TraceReport::Kind::Bytes)
                out.back().bytes[r.drain->byte] = static_cast<uint8_t>(r.drain->LevelAt(t));
        }
        return out;
    }

    // The first reply whose pattern the written bytes begin with and that has something to send now (a
    // reply whose items are all timed and still to come gives way to the next), with what it sends.
    const TraceReply* match(std::span<const uint8_t> data, double t, std::vector<TraceReport>& send) const {
        for (const TraceReply& r : trace.replies) {
            if (r.to.size() > data.size()) continue;
            bool ok = true;
            for (size_t i = 0; i < r.to.size() && ok; ++i)
                ok = (data[i] & r.to[i].mask) == r.to[i].value;
            if (!ok) continue;
            send = sendAt(r, t);
            if (send.empty() && !r.send.empty()) continue;
            return &r;
        }
        return nullptr;
    }

    // The collection of the device that carries a report with this ID: this one, or a sibling that names
    // the ID among its own.
    Interface* route(uint8_t reportID) {
        if (carries(reportID)) return this;
        for (Interface* s : siblings)
            if (!s->trace.reportIDs.empty() && s->carries(reportID)) return s;
        return this;
    }
};

// Every handle of the backend works under one lock: a read of several collections looks at all of them.
struct ReplayBackend::Shared {
    std::mutex mu;
    std::condition_variable cv;  // a report was sent to a handle, or a handle closed
    std::vector<std::unique_ptr<Interface>> interfaces;
    ReplayTiming timing;
    std::chrono::steady_clock::time_point activity = std::chrono::steady_clock::now();
    int enumerations = 0;

    // Seconds since the run's start on the player's clock.
    double elapsed() const {
        if (!timing.clock) return 0;
        return std::chrono::duration<double>(timing.clock->Now().Sub(timing.start)).count();
    }
    void touch() { activity = std::chrono::steady_clock::now(); }
    // Sends every timed report and announcement whose moment t has reached (within a microsecond, which
    // the clock's conversion may lose), earliest first.
    void releaseDue(double t);
};

namespace {

Error goneError() {
    return Error("device not connected");
}

}  // namespace

class ReplayDevice final : public hid::Device {
public:
    ReplayDevice(const hid::DeviceInfo& info, std::shared_ptr<ReplayBackend::Shared> shared,
                 ReplayBackend::Interface* in, bool canRead, bool canWrite, IoLog log)
        : hid::Device(info),
          shared_(std::move(shared)),
          in_(in),
          canRead_(canRead),
          canWrite_(canWrite),
          log_(std::move(log)) {
        if (canRead_) in_->readers.push_back(this);
    }
    // Opened to read only: what a listener holds, whose reads wait in a soak run.
    void SetListening(bool on) { listening_ = on; }
    ~ReplayDevice() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        if (data.empty()) return size_t{0};
        const std::vector<uint8_t> out = hid::PadReport(data, Info().OutputReportLen);
        std::lock_guard lock(shared_->mu);
        if (closed_) return Fail("write: device closed");
        if (!canWrite_ || in_->fails("write")) {
            logLine("write", "failed");
            return Fail(canWrite_ ? "WriteFile: the device does not accept the report" : "WriteFile: access denied");
        }
        shared_->touch();
        logLine("write", replay::HexText(out));
        const double t = shared_->elapsed();
        shared_->releaseDue(t);
        std::vector<TraceReport> send;
        if (in_->match(out, t, send)) answer(send);
        shared_->cv.notify_all();
        return out.size();
    }

    Result<std::vector<uint8_t>> Read(hid::Millis timeout) override {
        std::unique_lock lock(shared_->mu);
        if (closed_) return Fail("read: device closed");
        if (!canRead_) {
            logLine("read", "failed");
            return Fail("ReadFile: access denied");
        }
        shared_->releaseDue(shared_->elapsed());
        std::optional<TraceReport> next = takeQueued();
        if (!next) next = takeStreamed();
        if (!next && waits()) {
            ReplayDevice* self = this;
            waitFor(lock, std::span<ReplayDevice* const>(&self, 1), timeout);
            if (closed_) return Fail("read: device closed");
            next = takeQueued();
        }
        shared_->touch();
        return result(std::move(next));
    }

    // The first of the handles with a queued report, else the first whose device streams, else the
    // time-out (one line for the whole read).
    static Result<hid::ReportFrom> ReadAny(std::span<ReplayDevice* const> devs, hid::Millis timeout) {
        const auto shared = devs[0]->shared_;
        std::unique_lock lock(shared->mu);
        for (ReplayDevice* d : devs)
            if (d->closed_ || !d->canRead_) return Fail("ReadFile: access denied");
        shared->releaseDue(shared->elapsed());
        std::optional<TraceReport> next;
        size_t from = 0;
        auto take = [&] {
            for (size_t i = 0; i < devs.size() && !next; ++i)
                if ((next = devs[i]->takeQueued())) from = i;
        };
        take();
        for (size_t i = 0; i < devs.size() && !next; ++i)
            if ((next = devs[i]->takeStreamed())) from = i;
        if (!next && std::all_of(devs.begin(), devs.end(), [](ReplayDevice* d) { return d->waits(); })) {
            waitFor(lock, devs, timeout);
            for (ReplayDevice* d : devs)
                if (d->closed_) return Fail("read: device closed");
            take();
        }
        shared->touch();
        auto r = devs[next ? from : 0]->result(std::move(next));
        if (!r) return Fail(r.error());
        return hid::ReportFrom{from, std::move(*r)};
    }

    // Whether this handle is one a soak run lets wait for reports, and is waiting now with none queued.
    bool Idle() const { return listening_ && waiting_ && queued_.empty(); }
    bool Listening() const { return listening_; }

    Status SetFeature(std::span<const uint8_t> data) override {
        const std::vector<uint8_t> out = hid::PadReport(data, Info().FeatureReportLen);
        std::lock_guard lock(shared_->mu);
        if (closed_) return Fail("set feature: device closed");
        if (out.empty() || in_->fails("set_feature")) {
            logLine("set-feature", "failed");
            return Fail("HidD_SetFeature: the device does not accept the report");
        }
        shared_->touch();
        logLine("set-feature", replay::HexText(out));
        std::vector<TraceReport> send;
        if (in_->match(out, shared_->elapsed(), send) && !send.empty()) in_->featureReply = send[0];
        return {};
    }

    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        std::lock_guard lock(shared_->mu);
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
        std::lock_guard lock(shared_->mu);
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
        std::lock_guard lock(shared_->mu);
        if (closed_) return;
        logLine("flush", "ok");
        queued_.clear();
    }

    Status Close() override {
        std::lock_guard lock(shared_->mu);
        if (closed_) return {};
        closed_ = true;
        std::erase(in_->readers, this);
        queued_.clear();
        shared_->touch();
        shared_->cv.notify_all();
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
                v.cap.Usage == cap.Usage && v.cap.LinkCollection == cap.LinkCollection) {
                if (v.drain) {
                    std::lock_guard lock(shared_->mu);
                    return static_cast<uint32_t>(v.drain->LevelAt(shared_->elapsed()));
                }
                return static_cast<uint32_t>(v.value);
            }
        return Fail("HidP_GetUsageValue: usage not found");
    }

    // A copy for every open handle of the collection that reads, but the one left out.
    static void deliver(ReplayBackend::Interface* to, const std::vector<TraceReport>& reports,
                        const ReplayDevice* except) {
        for (ReplayDevice* d : to->readers)
            if (d != except) d->queued_.insert(d->queued_.end(), reports.begin(), reports.end());
    }

private:
    bool waits() const { return listening_ && shared_->timing.soak; }

    // Waits for real, up to the read's time-out (at most a second, so that a stopping listener is never
    // held long), until one of the handles has a report queued or is closed.
    static void waitFor(std::unique_lock<std::mutex>& lock, std::span<ReplayDevice* const> devs, hid::Millis timeout) {
        const auto shared = devs[0]->shared_;
        const hid::Millis wait = std::clamp(timeout, hid::Millis(0), hid::Millis(1000));
        for (ReplayDevice* d : devs)
            d->waiting_ = true;
        shared->cv.wait_for(lock, wait, [&] {
            return std::any_of(devs.begin(), devs.end(),
                               [](ReplayDevice* d) { return d->closed_ || !d->queued_.empty(); });
        });
        for (ReplayDevice* d : devs)
            d->waiting_ = false;
    }

    // The answer to a write: each report to the collection that carries its ID, a misbehaviour item
    // along with the report that follows it (or to this collection when none follows).
    void answer(const std::vector<TraceReport>& send) {
        std::vector<TraceReport> group;
        for (const TraceReport& r : send) {
            group.push_back(r);
            if (r.kind != TraceReport::Kind::Bytes) continue;
            ReplayBackend::Interface* to = r.bytes.empty() ? in_ : in_->route(r.bytes[0]);
            deliver(to, group, nullptr);
            group.clear();
        }
        if (!group.empty()) deliver(in_, group, nullptr);
    }

    std::optional<TraceReport> takeQueued() {
        if (queued_.empty()) return std::nullopt;
        TraceReport r = std::move(queued_.front());
        queued_.pop_front();
        return r;
    }

    // What the device sends by itself when read; every other open handle of the collection gets it too.
    std::optional<TraceReport> takeStreamed() {
        // The stream as it is now: a feature read may have switched it.
        const auto& stream = in_->stream;
        if (stream.empty() || waits()) return std::nullopt;
        TraceReport r = stream[in_->streamPos++ % stream.size()];
        if (r.kind == TraceReport::Kind::Bytes) deliver(in_, {r}, this);
        return r;
    }

    Result<std::vector<uint8_t>> result(std::optional<TraceReport> next) {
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

    bool hasValueReport(hid::ReportType type, uint8_t reportID) const {
        for (const auto& v : in_->trace.batteryValues)
            if (v.cap.Type == type && v.cap.ReportID == reportID) return true;
        return false;
    }
    void logLine(const char* op, const std::string& what) {
        if (log_) log_(Sprintf("%s %s %s", in_->pair(), op, what));
    }

    std::shared_ptr<ReplayBackend::Shared> shared_;
    ReplayBackend::Interface* in_;
    bool canRead_, canWrite_;
    IoLog log_;
    bool closed_ = false;
    bool listening_ = false;          // opened read-only
    bool waiting_ = false;            // in a read that waits for a report
    std::deque<TraceReport> queued_;  // this handle's copies of the answers, before the stream
};

void ReplayBackend::Shared::releaseDue(double now) {
    const double t = now + 1e-6;
    for (;;) {
        Interface* at = nullptr;
        Interface::Announcer* step = nullptr;
        double when = t;
        bool found = false;
        for (auto& in : interfaces) {
            if (in->timedPos < in->trace.timedStream.size()) {
                const double s = *in->trace.timedStream[in->timedPos].atS;
                if (s <= when && (!found || s < when)) at = in.get(), step = nullptr, when = s, found = true;
            }
            for (auto& a : in->announcers) {
                if (a.next > a.drain->Steps()) continue;
                const double s = a.drain->StepAt(a.next);
                if (s <= when && (!found || s < when)) at = in.get(), step = &a, when = s, found = true;
            }
        }
        if (!found) return;
        if (step) {
            const TraceDrain& d = *step->drain;
            TraceReport r;
            r.bytes = d.Announcement(d.from > d.to ? d.from - step->next : d.from + step->next);
            ++step->next;
            ReplayDevice::deliver(at->route(r.bytes[0]), {r}, nullptr);
        } else {
            ReplayDevice::deliver(at, {at->trace.timedStream[at->timedPos++]}, nullptr);
        }
        cv.notify_all();
    }
}

ReplayBackend::ReplayBackend(std::vector<HIDTraceDevice> devices, IoLog log, ReplayTiming timing)
    : shared_(std::make_shared<Shared>()), log_(std::move(log)), start_(timing.start) {
    shared_->timing = timing;
    for (auto& d : devices) {
        auto in = std::make_unique<Interface>();
        in->trace = std::move(d);
        in->stream = in->trace.stream;
        shared_->interfaces.push_back(std::move(in));
    }
    for (auto& in : shared_->interfaces)
        for (const TraceReply& r : in->trace.replies)
            if (r.drain && !r.drain->announce.empty() && r.drain->Steps() > 0) in->announcers.push_back({&*r.drain});
    for (auto& a : shared_->interfaces)
        for (auto& b : shared_->interfaces)
            if (a != b && !a->trace.device.empty() && a->trace.device == b->trace.device)
                a->siblings.push_back(b.get());
}

ReplayBackend::~ReplayBackend() = default;

int ReplayBackend::Enumerations() const {
    std::lock_guard lock(shared_->mu);
    return shared_->enumerations;
}

Result<hid::Enumeration> ReplayBackend::EnumerateWithDiagnostics() {
    {
        std::lock_guard lock(shared_->mu);
        ++shared_->enumerations;
        shared_->touch();
    }
    hid::Enumeration en;
    for (const auto& in : shared_->interfaces) {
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
    std::lock_guard lock(shared_->mu);
    for (const auto& in : shared_->interfaces) {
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
        shared_->touch();
        // The handle carries the record it was opened from, as the Windows one does.
        auto dev = std::make_unique<ReplayDevice>(info, shared_, in.get(), canRead, canWrite, log_);
        dev->SetListening(mode == Mode::ReadOnly);
        return hid::DevicePtr(std::move(dev));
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

Result<hid::ReportFrom> ReplayBackend::ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) {
    if (devices.empty()) return Fail("ReadAny: no devices to read");
    std::vector<ReplayDevice*> devs;
    for (hid::Device* d : devices)
        devs.push_back(static_cast<ReplayDevice*>(d));
    return ReplayDevice::ReadAny(devs, timeout);
}

std::optional<double> ReplayBackend::NextTimedAt() const {
    std::lock_guard lock(shared_->mu);
    std::optional<double> next;
    auto consider = [&](double s) {
        if (!next || s < *next) next = s;
    };
    for (const auto& in : shared_->interfaces) {
        if (in->timedPos < in->trace.timedStream.size()) consider(*in->trace.timedStream[in->timedPos].atS);
        for (const auto& a : in->announcers)
            if (a.next <= a.drain->Steps()) consider(a.drain->StepAt(a.next));
    }
    return next;
}

void ReplayBackend::ReleaseDue() {
    std::lock_guard lock(shared_->mu);
    shared_->releaseDue(shared_->elapsed());
}

bool ReplayBackend::WaitQuiet(std::chrono::milliseconds bound, std::chrono::milliseconds settle) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        {
            std::lock_guard lock(shared_->mu);
            bool quiet = std::chrono::steady_clock::now() - shared_->activity >= settle;
            for (const auto& in : shared_->interfaces)
                for (const ReplayDevice* d : in->readers)
                    quiet = quiet && (!d->Listening() || d->Idle());
            if (quiet) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<LevelChange> ReplayBackend::LevelChanges(double spanS) const {
    std::lock_guard lock(shared_->mu);
    std::vector<LevelChange> out;
    auto steps = [&](const TraceDrain& d) {
        if (d.id.empty()) return;
        for (int k = 1; k <= d.Steps() && d.StepAt(k) < spanS; ++k)
            out.push_back({d.StepAt(k), d.id, d.from > d.to ? d.from - k : d.from + k});
    };
    for (const auto& in : shared_->interfaces) {
        for (const TraceReport& r : in->trace.timedStream)
            if (!r.id.empty() && *r.atS < spanS) out.push_back({*r.atS, r.id, r.level});
        for (const TraceReply& r : in->trace.replies) {
            if (r.drain) steps(*r.drain);
            for (const TraceReport& item : r.send)
                if (!item.id.empty() && *item.atS < spanS) out.push_back({*item.atS, item.id, item.level});
        }
        for (const TraceBatteryValue& v : in->trace.batteryValues)
            if (v.drain) steps(*v.drain);
    }
    std::stable_sort(out.begin(), out.end(), [](const LevelChange& a, const LevelChange& b) { return a.atS < b.atS; });
    return out;
}

}  // namespace bexo::replay
