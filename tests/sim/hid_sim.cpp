#include "sim/hid_sim.h"

#include <algorithm>

#include "base/format.h"

namespace bexo::sim {

StreamItem Report(Bytes r) {
    return StreamItem{StreamItem::Kind::Report, std::move(r)};
}
StreamItem TimeoutItem() {
    return StreamItem{StreamItem::Kind::Timeout, {}};
}
StreamItem ErrorItem() {
    return StreamItem{StreamItem::Kind::Error, {}};
}

// An open handle of a collection. Every operation takes the bus's lock.
class Handle final : public hid::Device {
public:
    Handle(Bus& bus, Collection& c, std::string mode) : hid::Device(c.Info), bus_(bus), c_(c), mode_(std::move(mode)) {}
    ~Handle() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, hid::Millis) override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return Fail("device closed");
        if (data.empty()) return size_t{0};
        if (mode_ != "rw") return Fail("WriteFile: access denied");
        if (c_.Bad.FailWrite) return Fail("WriteFile: the device is not connected");
        const Bytes report = hid::PadReport(data, c_.Info.OutputReportLen);
        c_.Log.Writes.push_back(report);
        if (!c_.Bad.Silent) {
            const Time at = now().Add(c_.Bad.ReplyDelay);
            for (auto& r : c_.Model->OnOutput(report))
                bus_.deliver(c_, std::move(r), at);
        }
        return report.size();
    }

    Result<std::vector<uint8_t>> Read(hid::Millis timeout) override {
        Handle* self = this;
        bus_.mu_.lock();
        auto r = bus_.readAny(std::span<Handle* const>(&self, 1), timeout);
        if (!r) return Fail(r.error());
        return std::move(r->Report);
    }

    Status SetFeature(std::span<const uint8_t> data) override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return Fail("device closed");
        if (c_.Bad.FailSetFeature) return Fail("HidD_SetFeature: the device is not connected");
        const Bytes report = hid::PadReport(data, c_.Info.FeatureReportLen);
        c_.Log.FeatureWrites.push_back(report);
        if (!c_.Bad.Silent)
            if (auto answer = c_.Model->OnSetFeature(report))
                c_.featureNext_ = Collection::Pending{std::move(*answer), now().Add(c_.Bad.ReplyDelay)};
        return {};
    }

    // The device hands back whatever its buffer holds: an answer still being prepared is not there yet,
    // and the host reads the previous one.
    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return Fail("device closed");
        ++c_.Log.FeatureReads;
        if (c_.Bad.FailGetFeature) return Fail("HidD_GetFeature: the device is not connected");
        if (!c_.Model->DeclaresFeature(reportID)) return Fail("HidD_GetFeature: no such report");
        if (c_.featureNext_ && c_.featureNext_->ReadyAt <= now()) {
            c_.featureBuffer_ = std::move(c_.featureNext_->Report);
            c_.featureNext_.reset();
        }
        Bytes out = c_.featureBuffer_;
        if (auto byID = c_.Model->OnGetFeature(reportID)) out = std::move(*byID);
        out.resize(hid::ReportBufferLen(c_.Info.FeatureReportLen), 0);
        out[0] = reportID;
        return out;
    }

    // Only a report that the collection declares values in is answered; it carries no other data.
    Result<std::vector<uint8_t>> GetInputReport(uint8_t reportID) override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return Fail("device closed");
        const auto caps = c_.Model->Caps(hid::ReportType::Input);
        if (std::none_of(caps.begin(), caps.end(), [&](const hid::ValueCap& v) { return v.ReportID == reportID; }))
            return Fail("HidD_GetInputReport: the device does not answer");
        Bytes out(hid::ReportBufferLen(c_.Info.InputReportLen), 0);
        out[0] = reportID;
        return out;
    }

    void Flush() override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return;
        ++c_.Log.Flushes;
        // Only what has already arrived is discarded; a reply still on its way comes later.
        const Time t = now();
        std::erase_if(queue_, [&](const Collection::Pending& p) { return p.ReadyAt <= t; });
    }

    Status Close() override {
        std::lock_guard lock(bus_.mu_);
        if (open_) {
            open_ = false;
            --c_.Log.OpenHandles;
            --bus_.openNow_;
            std::erase(c_.handles_, this);
            queue_.clear();
            bus_.pushed_.notify_all();
        }
        return {};
    }

    Result<std::vector<hid::ValueCap>> ValueCaps(hid::ReportType t) override {
        std::lock_guard lock(bus_.mu_);
        if (!open_) return Fail("device closed");
        return c_.Model->Caps(t);
    }

    Result<uint32_t> UsageValue(const hid::ValueCap& cap, std::span<const uint8_t> report) override {
        std::lock_guard lock(bus_.mu_);
        if (report.empty() || report[0] != cap.ReportID) return Fail("HidP_GetUsageValue: wrong report");
        auto v = c_.Model->Value(cap);
        if (!v) return Fail("HidP_GetUsageValue: usage not found");
        return *v;
    }

private:
    friend class Bus;
    static Error goneError() { return Error("ReadFile: the device is not connected"); }
    Time now() const { return bus_.clock_.Now(); }
    bool reads() const { return open_ && mode_ != "feature"; }

    Bytes take() {
        Bytes r = std::move(queue_.front().Report);
        queue_.pop_front();
        return input(std::move(r));
    }
    // Like Windows, a read hands back the collection's whole input length; a collection that declares
    // none gives the report as the device sent it.
    Bytes input(Bytes r) const {
        if (c_.Info.InputReportLen) r.resize(c_.Info.InputReportLen, 0);
        return r;
    }

    Bus& bus_;
    Collection& c_;
    std::string mode_;
    bool open_ = true;
    std::deque<Collection::Pending> queue_;  // this handle's copies of the reports on their way
};

// One read of one or more handles: the first report to be ready on any of them, else what a device
// streams, else the time-out. A read is counted on each collection waited on. The caller has locked the
// bus; the lock is released on return.
Result<hid::ReportFrom> Bus::readAny(std::span<Handle* const> hs, hid::Millis timeout) {
    std::unique_lock lock(mu_, std::adopt_lock);
    for (Handle* h : hs) {
        if (!h->open_) return Fail("device closed");
        if (h->mode_ == "feature") return Fail("ReadFile: access denied");
    }
    for (Handle* h : hs) {
        Collection& c = h->c_;
        ++c.Log.Reads;
        if (c.Bad.GoneFromRead > 0 && c.Log.Reads >= c.Bad.GoneFromRead) return Fail(Handle::goneError());
        if (c.Bad.ReadErrorAt == c.Log.Reads) return Fail(Handle::goneError());
    }
    const Time deadline = clock_.Now().Add(hid::ReadWait(timeout));
    // The earliest report ready by the deadline, on whichever handle.
    auto ready = [&](Time by) -> std::optional<size_t> {
        std::optional<size_t> best;
        for (size_t i = 0; i < hs.size(); ++i) {
            const auto& q = hs[i]->queue_;
            if (q.empty() || by < q.front().ReadyAt) continue;
            if (!best || q.front().ReadyAt < hs[*best]->queue_.front().ReadyAt) best = i;
        }
        return best;
    };
    if (auto i = ready(deadline)) {
        moveTo(hs[*i]->queue_.front().ReadyAt);
        return hid::ReportFrom{*i, hs[*i]->take()};
    }
    // What a device sends by itself when it is read reaches every handle of its collection.
    for (size_t i = 0; i < hs.size(); ++i) {
        auto item = hs[i]->c_.Model->Streamed();
        if (!item) continue;
        if (item->What == StreamItem::Kind::Error) return Fail(Handle::goneError());
        if (item->What == StreamItem::Kind::Timeout) continue;
        deliver(hs[i]->c_, std::move(item->Report), clock_.Now());
        if (auto k = ready(clock_.Now())) return hid::ReportFrom{*k, hs[*k]->take()};
    }
    if (RealWait.count() > 0) {
        const bool arrived = pushed_.wait_for(lock, std::min(hid::ReadWait(timeout), RealWait), [&] {
            for (Handle* h : hs)
                if (!h->open_) return true;
            return ready(clock_.Now()).has_value();
        });
        for (Handle* h : hs)
            if (!h->open_) return Fail("device closed");
        if (arrived) {
            const size_t i = *ready(clock_.Now());
            return hid::ReportFrom{i, hs[i]->take()};
        }
    }
    moveTo(deadline);
    return Fail(hid::TimeoutError());
}

Collection& Bus::Add(hid::DeviceInfo info, std::shared_ptr<sim::Model> model) {
    std::lock_guard lock(mu_);
    if (info.Path.empty())
        info.Path = Sprintf("\\\\?\\hid#vid_%04x&pid_%04x#sim%d", info.VendorID, info.ProductID,
                            static_cast<int>(collections_.size()));
    return collections_.emplace_back(std::move(info), std::move(model));
}

hid::Context Bus::Context() {
    return hid::Context{this, &clock_, [this](hid::Millis d) { clock_.Advance(d); }};
}

void Bus::Push(Collection& c, Bytes report) {
    std::lock_guard lock(mu_);
    deliver(c, std::move(report), clock_.Now());
}

Collection& Bus::route(Collection& c, const Bytes& report) {
    auto carries = [&](const Collection& k) {
        return k.ReportIDs.empty() || std::find(k.ReportIDs.begin(), k.ReportIDs.end(), report[0]) != k.ReportIDs.end();
    };
    if (report.empty() || carries(c)) return c;
    for (Collection& k : collections_)
        if (&k != &c && k.Model == c.Model && !k.ReportIDs.empty() && carries(k)) return k;
    return c;
}

void Bus::deliver(Collection& c, Bytes report, Time at) {
    Collection& target = route(c, report);
    for (Handle* h : target.handles_)
        if (h->reads()) h->queue_.push_back({report, at});
    pushed_.notify_all();
}

size_t Bus::Waiting(const Collection& c) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const Handle* h : c.handles_)
        n += h->queue_.size();
    return n;
}

Result<hid::ReportFrom> Bus::ReadAny(std::span<hid::Device* const> devices, hid::Millis timeout) {
    if (devices.empty()) return Fail("ReadAny: no devices to read");
    std::vector<Handle*> hs;
    for (hid::Device* d : devices)
        hs.push_back(static_cast<Handle*>(d));
    mu_.lock();
    return readAny(hs, timeout);
}

Bus::Counts Bus::Totals() const {
    std::lock_guard lock(mu_);
    Counts n;
    for (const auto& c : collections_) {
        n.Opens += c.Log.Opens;
        n.Writes += int(c.Log.Writes.size());
        n.Reads += c.Log.Reads;
        n.Flushes += c.Log.Flushes;
    }
    n.OpenHandles = openNow_;
    n.MaxOpenHandles = maxOpenNow_;
    return n;
}

void Bus::moveTo(Time t) {
    if (clock_.Now() < t) clock_.Set(t);
}

Result<hid::Enumeration> Bus::EnumerateWithDiagnostics() {
    std::lock_guard lock(mu_);
    if (EnumerationFails) return Fail("SetupDiGetClassDevsW failed: simulated");
    hid::Enumeration en;
    for (const auto& c : collections_)
        en.Devices.push_back(c.Info);
    return en;
}

Result<hid::DevicePtr> Bus::open(const hid::DeviceInfo& info, std::string mode) {
    std::lock_guard lock(mu_);
    for (auto& c : collections_) {
        if (c.Info.Path != info.Path) continue;
        ++c.Log.Opens;
        if (c.Bad.FailOpen) return Fail("CreateFile(" + info.Path + "): the device is not connected");
        if (mode == "rw" && c.Bad.WriteRefused) mode = "ro";
        c.Log.OpenMode = mode;
        ++c.Log.OpenHandles;
        maxOpenNow_ = std::max(maxOpenNow_, ++openNow_);
        auto h = std::make_unique<Handle>(*this, c, std::move(mode));
        c.handles_.push_back(h.get());
        return hid::DevicePtr(std::move(h));
    }
    return Fail("CreateFile(" + info.Path + "): the system cannot find the file specified");
}

Result<hid::DevicePtr> Bus::Open(const hid::DeviceInfo& info) {
    return open(info, "rw");
}
Result<hid::DevicePtr> Bus::OpenReadOnly(const hid::DeviceInfo& info) {
    return open(info, "ro");
}
Result<hid::DevicePtr> Bus::OpenFeature(const hid::DeviceInfo& info) {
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
