#include "sources/radio/ble_adverts.h"

#include <algorithm>
#include <thread>

#include "i18n/i18n.h"

namespace bexo::battery {

std::string appleModelName(uint16_t model) {
    switch (model) {
        case 0x2002:
            return "AirPods (1st Gen)";
        case 0x200A:
            return "AirPods Max";
        case 0x200B:
            return "Powerbeats Pro";
        case 0x200E:
            return "AirPods Pro";
        case 0x200F:
            return "AirPods (2nd Gen)";
        case 0x2011:
            return "Beats Studio Buds";
        case 0x2012:
            return "Beats Fit Pro";
        case 0x2013:
            return "AirPods (3rd Gen)";
        case 0x2014:
            return "AirPods Pro (2nd Gen)";
        case 0x2019:
            return "AirPods (4th Gen)";
        case 0x201B:
            return "AirPods (4th Gen ANC)";
        case 0x201F:
            return "AirPods Max (USB-C)";
        case 0x2024:
            return "AirPods Pro (2nd Gen USB-C)";
        default:
            return "AirPods";
    }
}

std::optional<AppleBattery> ParseAppleContinuityBattery(std::span<const uint8_t> d) {
    // 0x07 is the proximity-pairing message; byte 1 is its length, 0x19 from every model we have seen.
    if (d.size() < 16 || d[0] != 0x07 || d[1] < 0x13) return std::nullopt;
    AppleBattery out;
    out.Model = appleModelName(uint16_t(d[3] | d[4] << 8));
    // A level nibble counts in tens; 11 to 15 is "not known" (15: the bud is not in range).
    auto nibble = [](int v) { return v <= 10 ? v * 10 : -1; };
    BudLevels& b = out.Levels;
    b.Left = nibble(d[6] >> 4);
    b.Right = nibble(d[6] & 0x0F);
    b.Case = nibble(d[7] & 0x0F);
    b.LeftChg = d[7] & 0x20;
    b.RightChg = d[7] & 0x10;
    b.CaseChg = d[7] & 0x40;
    // The frame is written from the primary bud's side; bit 5 of the status byte says the other one
    // is primary, and then the two halves of the level byte and the charging bits trade places.
    if (d[5] & 0x20) {
        std::swap(b.Left, b.Right);
        std::swap(b.LeftChg, b.RightChg);
    }
    if (b.Left < 0 && b.Right < 0 && b.Case < 0) return std::nullopt;
    return out;
}

std::optional<BudLevels> ParseFastPairBatteryData(std::span<const uint8_t> d) {
    if (d.size() < 5) return std::nullopt;
    // Byte 0 is the flags byte; then fields of one header byte (length high, type low) and the data.
    size_t i = 1;
    while (i + 3 < d.size()) {
        const size_t len = d[i] >> 4;
        const int type = d[i] & 0x0F;
        if (len == 0 || i + 1 + len > d.size()) return std::nullopt;
        // Battery values, shown (3) or hidden (4) in the phone's interface: bit 7 charging, the rest
        // the level, 0x7F for a part that does not know.
        if ((type == 3 || type == 4) && len == 3) {
            BudLevels b;
            auto level = [&](uint8_t v, int& lvl, bool& chg) {
                if ((v & 0x7F) <= 100) {
                    lvl = v & 0x7F;
                    chg = v & 0x80;
                }
            };
            level(d[i + 1], b.Left, b.LeftChg);
            level(d[i + 2], b.Right, b.RightChg);
            level(d[i + 3], b.Case, b.CaseChg);
            if (b.Left >= 0 || b.Right >= 0 || b.Case >= 0) return b;
        }
        i += 1 + len;
    }
    return std::nullopt;
}

void AdvertTable::Put(BLEAdvertDevice d) {
    std::unique_lock lock(mu_);
    // Earbuds change their advertised address every few minutes, so a table that only ever grows would
    // grow for as long as the tray runs. An entry more than five minutes older than the newest frame is
    // one that no reader counts any more; it goes.
    if (d.LastHeardAt > newest_) newest_ = d.LastHeardAt;
    const Time cutoff = newest_.Add(-kAdvertMaxAge);
    std::erase_if(entries_, [&](const auto& e) { return e.second.LastHeardAt < cutoff; });
    std::string key = d.ID;
    entries_.insert_or_assign(std::move(key), std::move(d));
}

std::vector<BLEAdvertDevice> AdvertTable::Entries() const {
    std::shared_lock lock(mu_);
    std::vector<BLEAdvertDevice> out;
    out.reserve(entries_.size());
    for (const auto& [id, d] : entries_)
        out.push_back(d);
    return out;
}

AdvertTable& ProcessAdvertTable() {
    static AdvertTable* table = new AdvertTable;  // outlives every watcher and every pass
    return *table;
}

void RecordBLEAdvert(AdvertTable& table, Clock& clock, std::string id, std::string name, std::string vendor,
                     std::string protocol, const BudLevels& levels, Time at) {
    if (id.empty()) return;
    BLEAdvertDevice d;
    d.ID = std::move(id);
    d.Name = std::move(name);
    d.Vendor = std::move(vendor);
    d.Protocol = std::move(protocol);
    d.Left = levels.Left;
    d.Right = levels.Right;
    d.Case = levels.Case;
    d.LeftChg = levels.LeftChg;
    d.RightChg = levels.RightChg;
    d.CaseChg = levels.CaseChg;
    d.LastHeardAt = at.IsZero() ? clock.Now() : at;
    table.Put(std::move(d));
}

std::vector<DeviceBattery> scanBLEAdvertDevices(const AdvertTable& table, Time now) {
    std::vector<DeviceBattery> out;
    const auto entries = table.Entries();
    if (entries.empty()) return out;
    const i18n::Catalogue cat = i18n::T();
    for (const auto& e : entries) {
        if (now.Sub(e.LastHeardAt) > kAdvertMaxAge) continue;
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
        if (level < 0) continue;
        // The case charging says nothing about the buds the user is wearing.
        if (!e.LeftChg && !e.RightChg)
            d.State = ChargeState::Discharging;
        else
            d.State = level < 100 ? ChargeState::Charging : ChargeState::Full;
        d.ID = "bleadv:" + e.ID;
        d.Name = e.Name.empty() ? "TWS Earbuds" : e.Name;
        d.Vendor = e.Vendor;
        d.Protocol = e.Protocol;
        d.Type = DeviceType::Earbuds;
        d.Connection = "Bluetooth LE";
        d.Level = d.LastKnown = level;
        d.ConfirmedAt = e.LastHeardAt;
        d.LastUpdated = now;
        out.push_back(std::move(d));
    }
    return out;
}

AdvertNotifier::AdvertNotifier() : spawn_([](std::function<void()> f) { std::thread(std::move(f)).detach(); }) {}

void AdvertNotifier::SetCallback(std::function<void()> cb) {
    std::lock_guard lock(mu_);
    callback_ = std::move(cb);
}

void AdvertNotifier::ClearCallback() {
    std::lock_guard lock(mu_);
    callback_ = nullptr;
}

void AdvertNotifier::Recorded(Time now) {
    std::function<void()> cb;
    {
        std::lock_guard lock(mu_);
        // Frames come many times a second; one refresh request every 3 s is plenty.
        if (!callback_) return;
        if (!last_.IsZero() && now.Sub(last_) <= std::chrono::nanoseconds(2'999'999'999)) return;
        last_ = now;
        cb = callback_;
    }
    spawn_(std::move(cb));
}

AdvertNotifier& ProcessAdvertNotifier() {
    static AdvertNotifier* n = new AdvertNotifier;  // the handler may call it from any thread at any time
    return *n;
}

struct BLEAdvertWatcher::State {
    Signal stop;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
};

BLEAdvertWatcher::BLEAdvertWatcher(std::function<void()> onUpdate, Task task, Duration stopBound)
    : onUpdate_(std::move(onUpdate)),
      task_(std::move(task)),
      stopBound_(stopBound),
      state_(std::make_shared<State>()) {}

BLEAdvertWatcher::~BLEAdvertWatcher() {
    Stop();
}

void BLEAdvertWatcher::Start() {
    if (started_) return;
    started_ = true;
    // Detached: a platform call that hangs must not hold up the program's exit; the state lives as
    // long as either side needs it.
    std::thread([state = state_, task = task_, onUpdate = onUpdate_] {
        if (task) task(state->stop, onUpdate);
        std::lock_guard lock(state->mu);
        state->done = true;
        state->cv.notify_all();
    }).detach();
}

void BLEAdvertWatcher::Stop() {
    state_->stop.Close();
    if (!started_) return;
    WaitDone(stopBound_);
}

bool BLEAdvertWatcher::WaitDone(Duration d) {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, d, [&] { return state_->done; });
}

std::unique_ptr<BackgroundSource> StartPlatformBLEWatcher(std::function<void()> onUpdate) {
    auto w = std::make_unique<BLEAdvertWatcher>(std::move(onUpdate), runAdvertWatcherTask);
    w->Start();
    return w;
}

}  // namespace bexo::battery
