#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sources/radio/ble_com.h"
#include "sources/radio/bluetooth.h"
#include "sources/radio/xinput.h"

// Simulations of the radio sources' platform: a device tree, a GATT stack, the Windows Runtime objects of a
// received advertisement, XInput and the power status. Each answers the way the system does (sizes,
// result codes, counts), so the real source code runs over it unchanged; the tests and the trace player
// both use them.
namespace bexo::sim {

inline constexpr uint32_t kCRNoSuchValue = 0x25;
inline constexpr uint32_t kCRBufferSmall = 0x1A;

struct SimNode {
    std::u16string InstanceID;
    std::u16string FriendlyName;  // empty: the property is not set
    std::u16string Name;
    std::optional<std::vector<uint8_t>> ContainerID;  // the raw property value (16 bytes when well formed)
    std::optional<uint8_t> Battery;
    std::optional<bool> Connected;            // the node's "is connected" property; none: not set
    std::vector<std::u16string> HardwareIDs;  // empty: the property is not set
    std::u16string Parent;                    // instance ID of the parent, empty for none
    bool LocateFails = false;
};

class SimDeviceTree final : public battery::DeviceTree {
public:
    std::vector<SimNode> Nodes;  // in device-list order
    bool ListFails = false;

    std::optional<std::u16string> PresentDeviceIDs() override;
    std::optional<battery::DevNode> Locate(std::u16string_view instanceID) override;
    battery::PropertyRead Property(battery::DevNode node, const battery::DevPropKey& key,
                                   uint32_t bufferBytes) override;
    std::optional<battery::DevNode> Parent(battery::DevNode node) override;

    // The node handle of an instance ID (exact), 0 when absent.
    battery::DevNode NodeOf(std::u16string_view instanceID) const;
};

// A read from a device out of range: it waits until the gate opens (a test opens it; a trace never does).
class SimGate {
public:
    void Open();
    void Wait();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// One characteristic and its two values. The value call's flags mean what they mean on Windows: 0x4
// (read from the device) answers Forced, 0x8 (read from the cache) answers Cached, and neither flag
// answers Cached when the stack holds one and asks the device otherwise.
struct SimCharacteristic {
    battery::GattCharacteristic Def;
    std::optional<std::vector<uint8_t>> Forced;  // value data read from the device; none: that read fails
    std::optional<std::vector<uint8_t>> Cached;  // the stack's kept value; none: that read fails
    std::shared_ptr<SimGate> Hang;               // set: a read from the device waits for this gate first
};

// Short UUID characteristic (e.g. 0x2A19) or a long one given in memory order.
battery::GattCharacteristic ShortCharacteristic(uint16_t uuid, uint16_t handle);
battery::GattCharacteristic LongCharacteristic(const battery::GuidBytes& uuid, uint16_t handle);

struct SimGattMember {
    bool DetailFails = false;
    std::u16string Path;
    battery::DevNode Node = 0;
    bool OpenFails = false;
    std::vector<SimCharacteristic> Characteristics;
    std::optional<uint32_t> CountOverride;  // what the sizing call claims, when not the real count
};

class SimGattPort final : public battery::GattPort {
public:
    std::vector<SimGattMember> Members;
    bool Missing = false;  // no library or no interface set

    std::optional<std::vector<std::optional<battery::GattMember>>> BatteryServiceMembers() override;
    std::unique_ptr<battery::GattService> Open(std::u16string_view path) override;
    int OpenHandles() const { return open_->load(); }

private:
    std::shared_ptr<std::atomic<int>> open_ =
        std::make_shared<std::atomic<int>>(0);  // workers close theirs on their threads
};

struct SimController {
    uint32_t StateResult = 0;
    uint32_t BatteryResult = 0;
    uint8_t BatteryType = 2;
    uint8_t BatteryLevel = 3;
};

class SimXInput final : public battery::XInputPort {
public:
    bool Present = true;
    std::array<std::optional<SimController>, 4> Slots;
    bool Available() override { return Present; }
    uint32_t GetState(int index) override;
    battery::XInputBattery GetBatteryInformation(int index) override;
};

class SimPower final : public battery::PowerPort {
public:
    std::optional<battery::PowerStatus> Status;
    std::optional<battery::PowerStatus> Get() override { return Status; }
};

// The string functions over the fake strings of FakeAdvert; Deleted counts the frees.
battery::com::StringFns FakeStrings();

// One received advertisement as the Windows Runtime hands it to the handler: the event arguments, the
// advertisement, its two vectors, their items and buffers. Switches make an accessor fail or a value
// lie, as a broken stack or a hostile frame might. Every object counts its references, so a test can
// see that the handler released all it took.
class FakeAdvert {
public:
    struct Buffer {
        std::vector<uint8_t> Bytes;
        std::optional<uint32_t> Length;  // what get_Length claims, when not the real length
        bool FailLength = false;
        bool NoByteAccess = false;
        bool NullBytes = false;
    };
    struct Manufacturer {
        uint16_t Company = 0;
        Buffer Data;
        bool FailCompany = false;
        bool FailData = false;
    };
    struct Section {
        uint8_t Type = 0;
        Buffer Data;
        bool FailType = false;
        bool FailData = false;
    };

    uint64_t Address = 0;
    int16_t SignalDBm = -50;  // what get_RawSignalStrengthInDBm answers
    bool FailSignal = false;
    std::optional<std::u16string> LocalName;  // none: a null string
    std::vector<Manufacturer> ManufacturerData;
    std::vector<Section> Sections;
    bool FailAddress = false, FailAdvertisement = false, NullAdvertisement = false, FailLocalName = false;
    bool FailManufacturerVector = false, FailSectionsVector = false;
    std::optional<uint32_t> ManufacturerCount, SectionCount;  // what get_Size claims

    FakeAdvert();
    ~FakeAdvert();
    FakeAdvert(const FakeAdvert&) = delete;
    FakeAdvert& operator=(const FakeAdvert&) = delete;

    // The event arguments object, built from the fields above on first use.
    void* Args();
    // Every object is back at its one reference and every string handed out was freed.
    bool AllReleased() const;
    // How many item objects the handler fetched from the two vectors.
    int ItemsFetched() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace bexo::sim
