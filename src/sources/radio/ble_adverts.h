#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal.h"
#include "base/time.h"
#include "battery/device.h"
#include "battery/earbuds.h"
#include "battery/sources.h"

// True-wireless earbuds that tell their battery only in Bluetooth LE advertisements: the frame decoders,
// the table of what each sender said, the refresh notifications and the watcher. Which senders are one
// pair, and whose, is battery/earbuds.h's.
namespace bexo::battery {

struct AppleBattery {
    std::string Model;  // its name
    BudLevels Levels;
    uint16_t ModelID = 0;  // the number the name is for, which is also the product ID of a paired pair
    int Colour = -1;       // the colour byte
};

// Apple's company identifier in manufacturer data. The Bluetooth SIG gives these, not the USB-IF: it is
// not a USB vendor ID (Apple's is hid::kVendorApple, 0x05AC).
inline constexpr uint16_t kBluetoothCompanyApple = 0x004C;

std::string appleModelName(uint16_t model);
// Manufacturer data of company kBluetoothCompanyApple without the company ID.
std::optional<AppleBattery> ParseAppleContinuityBattery(std::span<const uint8_t> data);
// Service data of UUID 0xFE2C after the UUID.
std::optional<BudLevels> ParseFastPairBatteryData(std::span<const uint8_t> data);
// The same service data of a pair open for pairing: its 24-bit model ID and nothing else.
std::optional<uint32_t> ParseFastPairModelID(std::span<const uint8_t> data);

// One decoded frame. Every member has its default, so a frame written with designated initialisers
// names only what it gives.
struct AdvertFrame {
    EarbudKind Kind = EarbudKind::Apple;
    std::string Address{};  // 12 upper-case hexadecimal digits
    std::string Name{};
    uint32_t Model = 0;                 // 0: the frame gives none
    int Colour = -1;                    // -1: the frame gives none
    std::optional<BudLevels> Levels{};  // none: a frame that tells only the model
    int Signal = kNoSignal;
};

// What one sender has said: its model and colour as far as known, its first and its latest levels.
struct BLEAdvertDevice {
    std::string ID;  // "apple:" or "fastpair:" and the address as 12 hex digits
    EarbudKind Kind = EarbudKind::Apple;
    std::string Address;
    std::string Name;
    uint32_t Model = 0;
    int Colour = -1;
    BudLevels First, Levels;
    bool HasLevels = false;
    int Signal = kNoSignal;
    Time FirstHeardAt;  // of its first frame with levels
    Time LastHeardAt;   // of its newest frame with levels
    Time SeenAt;        // of its newest frame of any kind
};

// How long a sender's last frame keeps producing a record.
inline constexpr Duration kAdvertMaxAge = std::chrono::seconds(300);

// Every sender heard, with its first and its newest frame. Readers skip entries older than the maximum
// age; an entry that old compared with the newest frame is dropped when another frame arrives.
class AdvertTable {
public:
    void Put(const AdvertFrame& f, Time at);
    std::vector<BLEAdvertDevice> Entries() const;

private:
    mutable std::shared_mutex mu_;
    std::map<std::string, BLEAdvertDevice> entries_;
    Time newest_;
};

// The table of the process, fed by the watcher's handler and read by every pass.
AdvertTable& ProcessAdvertTable();

// Stores one decoded frame; a frame without an address is ignored and a zero time becomes the clock's now.
void RecordBLEAdvert(AdvertTable& table, Clock& clock, const AdvertFrame& frame, Time at);

// The senders with levels heard in the last five minutes before now.
std::vector<AdvertSighting> scanBLEAdverts(const AdvertTable& table, Time now);

// Asks for a refresh when new frames arrive, at most once every 3 s.
class AdvertNotifier {
public:
    // How a callback is started; by default on a thread of its own, so a slow callback never holds up
    // the platform's thread that delivered the frame.
    using Spawn = std::function<void(std::function<void()>)>;
    AdvertNotifier();
    explicit AdvertNotifier(Spawn spawn) : spawn_(std::move(spawn)) {}

    void SetCallback(std::function<void()> cb);
    void ClearCallback();
    // Called after a frame was recorded at time now.
    void Recorded(Time now);

private:
    std::mutex mu_;
    std::function<void()> callback_;
    Time last_;
    Spawn spawn_;
};

AdvertNotifier& ProcessAdvertNotifier();

// Runs the platform's advertisement watcher on a task of its own.
class BLEAdvertWatcher final : public BackgroundSource {
public:
    // The platform's task body: runs until stop is set (or gives up at once when the platform has no
    // watcher), publishing onUpdate as the refresh callback while it listens.
    using Task = std::function<void(Signal& stop, std::function<void()> onUpdate)>;

    BLEAdvertWatcher(std::function<void()> onUpdate, Task task, Duration stopBound = std::chrono::milliseconds(1500));
    ~BLEAdvertWatcher() override;

    void Start();
    // Asks the task to end (once) and waits until it has, or the bound has passed.
    void Stop() override;
    // Whether the task has finished (tests; the task may end on its own where there is no watcher).
    bool WaitDone(Duration d);

private:
    struct State;
    std::function<void()> onUpdate_;
    Task task_;
    Duration stopBound_;
    std::shared_ptr<State> state_;
    bool started_ = false;
};

// The platform's watcher task (the native build has none: it returns at once).
void runAdvertWatcherTask(Signal& stop, std::function<void()> onUpdate);

// The watcher of this build, started.
std::unique_ptr<BackgroundSource> StartPlatformBLEWatcher(std::function<void()> onUpdate);

}  // namespace bexo::battery
