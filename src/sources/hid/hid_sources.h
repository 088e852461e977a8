#pragma once

// The HID device sources of a refresh pass: the vendor dispatch, HID++ receivers, the generic battery
// reader, and the arrival listener that asks for a pass when a receiver announces a change.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "battery/device.h"
#include "battery/poll_plan.h"
#include "battery/sources.h"
#include "hid/hid.h"

namespace bexo::battery {

// The feature index of each HID++ device's battery feature (and the device's own name and kind), kept
// for the life of the process (keyed by
// the receiver's device key, hidDeviceKey, and device index), so that a paired device costs one request per pass
// instead of a lookup of up to three features first. Entries go after an error reply, a failed request or a device
// arrival. Shared by the refresh task and the listener.
class HidppFeatureCache {
public:
    struct Entry {
        uint8_t Index = 0;
        uint16_t Feature = 0;
        bool LevelsOnly = false;  // a unified battery that reports levels, no percentage
        bool Register = false;    // HID++ 1.0: Index is the battery register (0x0D or 0x07)
        bool NameAsked = false;   // the device was asked its name and kind
        std::string Name{};       // the device's own name; empty: it has none to tell
        DeviceType Kind = DeviceType::None;
        std::string RecordID{};  // the ID of the record made for the slot
    };
    std::optional<Entry> Find(const std::string& path, uint8_t device) const;
    void Put(const std::string& path, uint8_t device, Entry e);
    void Invalidate(const std::string& path, uint8_t device);
    void InvalidateAll();

    // The pass talks to a device (by device key) from BeginTalk to EndTalk. Every open handle of a
    // collection gets a copy of every report, so the listener hears the pass's replies; protocols whose
    // replies look like their pushes are ignored while a pass talks and for a moment after (a copy may
    // be read a little later). Times come from the program's clock.
    void BeginTalk(const std::string& key);
    void EndTalk(const std::string& key, Time at);
    bool Talking(const std::string& key, Time now) const;

    // Receivers a listener reads (by device key, one count per open collection): their slots'
    // connection notifications say when a device pairs, connects or goes.
    void SetWatched(const std::string& key, bool watched);
    bool Watched(const std::string& key) const;
    // What a slot of a watched receiver was found to be. Quiet: nothing answered there (an empty slot,
    // answered by the receiver itself); LinkDown: the receiver said the device's link went down. Both
    // hold until the slot's next connection notification or a device arrival, and only while the
    // receiver is watched.
    enum class Slot { Unknown, Quiet, LinkDown };
    void SetSlot(const std::string& key, uint8_t device, Slot s);
    Slot SlotOf(const std::string& key, uint8_t device) const;
    // A connection notification of the slot with the device's wireless product ID: the feature entry
    // goes unless the same device reconnected (a mouse waking from sleep does, many times a day).
    // Returns the ID of the record last made for the slot (empty: none yet).
    std::string Connected(const std::string& key, uint8_t device, uint16_t wirelessPID, bool linkUp);
    // The record made for a slot, remembered across its feature entry.
    void NoteRecord(const std::string& key, uint8_t device, const std::string& recordID);

private:
    mutable std::mutex mu_;
    std::map<std::pair<std::string, uint8_t>, Entry> entries_;
    struct Talk {
        int Depth = 0;
        Time EndedAt;
    };
    std::map<std::string, Talk> talks_;
    std::map<std::string, int> watched_;
    struct SlotState {
        Slot state = Slot::Unknown;
        uint16_t linkPID = 0;  // the wireless product ID of the last connection notification; 0: none yet
        std::string recordID;
    };
    std::map<std::pair<std::string, uint8_t>, SlotState> slots_;
};

// The parent device of a HID interface path: on Windows each top-level collection of a device is an
// interface of its own (&colNN in the hardware part, the collection's number at the end of the instance),
// and the collections of one device share what remains. A path of no collection is its own key.
std::string hidDeviceKey(std::string_view path);
// A Logitech vendor collection that carries HID++ messages (7-byte short or 20-byte long reports): a
// receiver's (page 0xFF00) or a Bluetooth device's (page 0xFF43).
bool isHidppCollection(const hid::DeviceInfo& info);
// d and the other HID++ collections of the same device in the list, d first.
std::vector<hid::DeviceInfo> hidppCollections(std::span<const hid::DeviceInfo> all, const hid::DeviceInfo& d);

// The open HID++ collections of one device: a request goes out on the one whose output report fits it,
// and its reply is read from all (Backend may be null with one device).
struct HidppChannel {
    hid::Backend* Backend = nullptr;
    std::vector<hid::Device*> Devices;
    // The error code of the last request's HID++ 1.0 error reply; 0 after any other outcome. A device
    // that speaks only HID++ 1.0 answers a 2.0 request with code 1 (invalid sub-ID).
    mutable uint8_t LastErrorV1 = 0;
    // The last request ended in an error reply (the receiver or the device answered it cannot).
    mutable bool LastErrorReply = false;
};
// One HID++ message to deviceIndex and its reply: the first report for that index whose feature index
// and software ID match. Nothing on a write or read failure, an error reply, or four reports without one.
// shortMessage: a 7-byte message on the short collection (the HID++ 1.0 register reads); without one,
// nothing.
std::optional<std::vector<uint8_t>> hidppRequest(const HidppChannel& ch, uint8_t deviceIndex, uint8_t featureIndex,
                                                 uint8_t function, std::span<const uint8_t> params,
                                                 bool shortMessage = false);
std::optional<std::vector<uint8_t>> hidppRequest(hid::Device& dev, uint8_t deviceIndex, uint8_t featureIndex,
                                                 uint8_t function, std::span<const uint8_t> params);
struct HidppFeature {
    uint8_t Index = 0;  // 0: none of the candidates is supported
    uint16_t ID = 0;
};
// Asks the root feature for each candidate in order; the first one the device has. Stops at a HID++ 1.0
// error reply: an empty slot or an unreachable device (the receiver answers), or a device that speaks
// only HID++ 1.0 (ch.LastErrorV1 is then 1).
HidppFeature hidppFindFeature(const HidppChannel& ch, uint8_t deviceIndex, uint8_t function,
                              std::span<const uint16_t> candidates);
// Li-ion percent from millivolts along a cell's discharge curve: 0 up to 3270 mV, 100 from 4200 mV.
int64_t voltageToLiIonPercent(int64_t mv);
// One record per answering device: the receiver itself (or a direct device) and paired slots 1 to 6,
// through info and the other collections of the same device (siblings; info itself is skipped there).
// idSuffix goes after the product ID in the records' IDs (a second receiver of the same model).
// With a plan, a slot that is not due gives its kept record without a request, and the requests of each
// slot are counted on its record's ID (those of slots that gave none on the receiver's, apart).
std::vector<DeviceBattery> queryLogitechHIDPP(const hid::Context& ctx, const hid::DeviceInfo& info,
                                              HidppFeatureCache* cache = nullptr,
                                              std::span<const hid::DeviceInfo> siblings = {},
                                              std::string_view idSuffix = {}, PollPlan* plan = nullptr);
// The ID of the record of a HID++ slot (index 0xFF: the receiver itself or a device over Bluetooth).
std::string hidppRecordID(const hid::DeviceInfo& info, std::string_view idSuffix, uint8_t index);
// A battery report of a HID++ 2.0 battery feature (a reply or the device's own broadcast, which has the
// same layout) as a level and state; nothing when it is not one.
struct HidppBatteryReading {
    int64_t Level = -1;
    ChargeState State = ChargeState::None;
    uint16_t MV = 0;
    bool Approximate = false;
};
std::optional<HidppBatteryReading> decodeHidppBattery(uint16_t feature, std::span<const uint8_t> report,
                                                      bool levelsOnly);
// ":XXXX", four hex digits derived from a device key: the stable mark of a second identical receiver.
std::string hidppIDSuffix(std::string_view deviceKey);

// "%04X:%04X" of the interface's vendor and product IDs.
std::string hidIDPair(const hid::DeviceInfo& info);
// The vendor dispatch of one pass: records in the order produced and the pairs taken care of.
// With a plan, an interface that is not due gives what it gave when it was last asked, without a
// request; every query's requests are counted on the IDs of the records it made.
VendorScan scanHIDDriversWithClaimed(const hid::Context& ctx, const std::vector<hid::DeviceInfo>& devices,
                                     HidppFeatureCache* cache = nullptr, PollPlan* plan = nullptr);
// The second-stage dispatch of one interface (the caller has checked the claimed set).
std::optional<DeviceBattery> tryExtraHIDDrivers(const hid::Context& ctx, const hid::DeviceInfo& info);

// A record per unclaimed device that reports a standard battery usage (the first collection that reads).
std::vector<DeviceBattery> scanHIDGenericBattery(const hid::Context& ctx, const std::vector<hid::DeviceInfo>& devices,
                                                 const ClaimedSet& claimed, PollPlan* plan = nullptr);
DeviceType guessHIDDeviceType(std::string_view name, const hid::DeviceInfo& info);

// Receiver collections that announce battery and connection changes by themselves.
bool isPushCapableReceiver(const hid::DeviceInfo& info);
// Whether a report announces a change: not a reply to a request (ours carry HID++ software ID 0x0A, other
// programs' theirs; the request/reply protocols' replies are known by the pass talking to the device),
// and an HID++ battery broadcast only at the battery feature index cached for that device.
bool isRelevantHIDEvent(const hid::DeviceInfo& info, std::span<const uint8_t> report,
                        const HidppFeatureCache* cache = nullptr, Time now = {});

// What a report a device sent by itself comes to, once handed to the plan: nothing; news the plan now
// holds (an announced level, a link down or up), which a pass shows without asking anyone; or a device
// the next pass must ask.
enum class HIDNews { None, Told, Ask };
HIDNews applyHIDNews(const hid::DeviceInfo& info, std::span<const uint8_t> report, HidppFeatureCache& cache,
                     PollPlan& plan, Time now);

struct HIDListenerOptions {
    Duration rescanPause = std::chrono::milliseconds(600);  // after a rescan request, before enumerating
    hid::Millis readTimeout{450};
};

// Watches the input streams of push-capable receivers and calls onEvent (at most once per 1.2 s) when
// one announces a change. Cycles of watching follow each other on rescan requests.
class HIDEventListener final : public BackgroundSource {
public:
    using Options = HIDListenerOptions;
    // With a plan, what a device announces is decoded and handed to it (a battery broadcast, a link up
    // or down), so the pass that follows asks nobody; what cannot be decoded makes that device asked.
    HIDEventListener(hid::Backend& backend, Clock& clock, std::function<void()> onEvent,
                     std::shared_ptr<HidppFeatureCache> cache = nullptr, Options opts = {},
                     std::shared_ptr<PollPlan> plan = nullptr);
    // Stops and waits for the loop and its readers.
    ~HIDEventListener() override;

    // Runs the loop on a task of its own and returns. Does nothing the second time.
    void Start();
    // Asks the loop to end; does not wait. Safe to call more than once.
    void Stop() override;
    // A non-blocking request for a new enumeration; a pending request is not doubled.
    void NotifyDevicesChanged();
    void RequestRescan() override { NotifyDevicesChanged(); }

    // How many enumeration cycles have started (for tests and diagnostics).
    int Cycles() const;

private:
    void loop();
    void reader(hid::Device& dev, const std::atomic<bool>& cycleStop);
    void handle(const hid::DeviceInfo& info, std::span<const uint8_t> report);
    // debounced: one callback for a burst (what asks devices); otherwise every call reaches the
    // callback, whose requests coalesce (news that asks nobody).
    void trigger(bool debounced = true);

    hid::Backend& backend_;
    Clock& clock_;
    std::function<void()> onEvent_;
    std::shared_ptr<HidppFeatureCache> cache_;
    Options opts_;
    std::shared_ptr<PollPlan> plan_;

    mutable std::mutex mu_;  // guards the fields below
    std::condition_variable cv_;
    bool stopped_ = false;
    bool rescan_ = false;
    int cycles_ = 0;
    std::thread loopThread_;

    std::mutex triggerMu_;  // the time of the last callback
    Time lastEvent_;
};

// The HID members of a pass's sources (enumeration, vendor dispatch, generic reader, listener) over
// one context and one feature-index cache.
// With a plan, the passes ask only the devices it says are due and count every request on the device's
// record; the context's backend is wrapped to count them.
void AddHIDSources(Sources& s, const hid::Context& ctx, std::shared_ptr<HidppFeatureCache> cache,
                   std::shared_ptr<PollPlan> plan = nullptr);

}  // namespace bexo::battery
