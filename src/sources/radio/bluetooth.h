#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "battery/device.h"
#include "battery/earbuds.h"
#include "battery/poll_plan.h"

// The two Bluetooth sources that Windows keeps for paired devices: the battery property of the device
// tree (classic and LE devices) and the GATT Battery Service of paired LE devices.
namespace bexo::battery {

// A 16-byte GUID as it lies in memory: a little-endian 32-bit field, two little-endian 16-bit fields,
// then eight bytes in order.
using GuidBytes = std::array<uint8_t, 16>;

// A device-property key: format GUID and property ID.
struct DevPropKey {
    GuidBytes Fmtid;
    uint32_t Pid = 0;
};

// The property keys the sources read.
extern const DevPropKey kKeyBluetoothBattery;
extern const DevPropKey kKeyFriendlyName;
extern const DevPropKey kKeyDeviceName;
extern const DevPropKey kKeyContainerID;
// DEVPKEY_Device_IsConnected: a one-byte boolean (0 false, 0xFF true) that Windows keeps on the nodes of
// a paired Bluetooth device while its link is up or down.
extern const DevPropKey kKeyIsConnected;
extern const DevPropKey kKeyHardwareIDs;

// A device-node handle of the configuration manager (0 is no node).
using DevNode = uint32_t;

inline constexpr uint32_t kCRSuccess = 0;
inline constexpr uint32_t kCRBufferSmall = 0x1A;

// What one property read gave: the configuration manager's result, the buffer as filled (its length is
// the buffer size asked for) and the size the call reported.
struct PropertyRead {
    uint32_t CR = 1;
    std::vector<uint8_t> Data;
    uint32_t Size = 0;
};

// The device tree as the configuration manager shows it.
class DeviceTree {
public:
    virtual ~DeviceTree() = default;
    // The instance IDs of the present devices as the double-NUL-terminated list the system fills; none
    // when the library is missing, the size call fails or reports 0, or the list cannot be filled.
    virtual std::optional<std::u16string> PresentDeviceIDs() = 0;
    virtual std::optional<DevNode> Locate(std::u16string_view instanceID) = 0;
    virtual PropertyRead Property(DevNode node, const DevPropKey& key, uint32_t bufferBytes) = 0;
    // The parent node; none when the call fails.
    virtual std::optional<DevNode> Parent(DevNode node) = 0;
};

// One characteristic as the GATT functions describe it. The UUID is the 16 bytes of the value union: a
// short UUID sits in its first two bytes, a long one is a GUID in memory order.
struct GattCharacteristic {
    uint16_t ServiceHandle = 0;
    bool IsShortUuid = false;
    GuidBytes Uuid{};
    uint16_t AttributeHandle = 0;
    uint16_t ValueHandle = 0;
    std::array<uint8_t, 8> Flags{};  // broadcastable, readable, writable, ... as the stack gives them
};

// The flags of the GATT value call, as the Windows headers define them
// (BLUETOOTH_GATT_FLAG_FORCE_READ_FROM_DEVICE and BLUETOOTH_GATT_FLAG_FORCE_READ_FROM_CACHE).
inline constexpr uint32_t kGattFromDevice = 0x4;
inline constexpr uint32_t kGattFromCache = 0x8;

// One opened Battery Service interface.
class GattService {
public:
    virtual ~GattService() = default;
    // The characteristics call without a buffer: its result and the count it reports.
    virtual std::pair<int32_t, uint32_t> CharacteristicCount() = 0;
    // The call with a buffer for count characteristics: its result and what it returned.
    virtual std::pair<int32_t, std::vector<GattCharacteristic>> Characteristics(uint32_t count) = 0;
    // The value call without a buffer: the size it requires (0 when it gives none).
    virtual uint32_t ValueSize(const GattCharacteristic& c, uint32_t flags) = 0;
    // The value call with a buffer of bufferBytes: its result and the buffer, a 32-bit data size
    // followed by the data bytes.
    virtual std::pair<int32_t, std::vector<uint8_t>> Value(const GattCharacteristic& c, uint32_t flags,
                                                           uint32_t bufferBytes) = 0;
};

// One member of the Battery Service interface set.
struct GattMember {
    std::u16string Path;
    DevNode Node = 0;
};

class GattPort {
public:
    virtual ~GattPort() = default;
    // The members in enumeration order, none where a member's detail could not be had (a required size
    // of 0 or a failed fetch); no list at all when the library, its functions or the set are missing.
    virtual std::optional<std::vector<std::optional<GattMember>>> BatteryServiceMembers() = 0;
    // Null when the path cannot be opened.
    virtual std::unique_ptr<GattService> Open(std::u16string_view path) = 0;
};

// What a Battery Level read gave.
struct GattBatteryValue {
    int Level = 0;
    bool Current = false;  // read from the device in this pass; otherwise the value the stack keeps
    Time ReadAt;           // when the value was last read from the device; zero when that is not known
};

// Reads of the Battery Level from the device itself. Such a read wakes the link and, for a device out of
// range, can wait for seconds, so each runs on a worker thread of its own and a pass waits for it only
// up to the deadline; while one still runs for a service, the next pass does not start another beside
// it. Every level a read from the device gave, on time or late, is kept with its time, so that the
// stack's kept value can be shown with its real age. Lives as long as the sources that use it (in the
// program, the process); a late worker holds what it needs by itself.
class GattDeviceReads {
public:
    GattDeviceReads(std::chrono::milliseconds deadline, Clock& clock);
    ~GattDeviceReads();
    GattDeviceReads(const GattDeviceReads&) = delete;
    GattDeviceReads& operator=(const GattDeviceReads&) = delete;

    // The value bytes (the 32-bit size and the data) that the read from the device through svc gave,
    // or none when it failed, did not end within the deadline, or one for this path still runs.
    std::optional<std::vector<uint8_t>> Read(const std::u16string& path, std::unique_ptr<GattService> svc,
                                             const GattCharacteristic& c);
    // The level a read from the device at path last gave, and when; none when none has.
    std::optional<std::pair<int, Time>> Last(const std::u16string& path) const;
    // A read from the device at path is still running.
    bool Running(const std::u16string& path) const;

    struct Shared;

private:
    std::chrono::milliseconds deadline_;
    std::shared_ptr<Shared> shared_;
};

// How long a pass waits for a read from the device before it takes the stack's kept value.
inline constexpr std::chrono::milliseconds kGattDeviceReadDeadline{2000};

// The adapters of this build (the native ones have no Bluetooth stack: nothing to list).
std::unique_ptr<DeviceTree> PlatformDeviceTree();
std::unique_ptr<GattPort> PlatformGattPort();

// "%08x-%04x-%04x-%04x-%012x" of a GUID in memory order.
std::string FormatGuid(const GuidBytes& g);
// The inverse, with or without braces, either letter case; none for anything else.
std::optional<GuidBytes> ParseGuid(std::string_view text);

std::string getDevNodeString(DeviceTree& tree, DevNode node, const DevPropKey& key);
std::string getDevNodeContainerID(DeviceTree& tree, DevNode node);
// A list-of-strings property (the hardware IDs), in order; empty when it cannot be read.
std::vector<std::string> getDevNodeStrings(DeviceTree& tree, DevNode node, const DevPropKey& key);
// The display name of a Bluetooth node with the profile suffixes Windows appends removed.
std::string cleanBluetoothName(std::string_view name);
// The product ID of a hardware ID whose vendor is Apple's Bluetooth company (0x004C), as Windows writes
// them for classic ("..._VID&0001004c_PID&200e") and LE nodes ("..._VID&01004c_PID&200e"); none otherwise.
std::optional<uint16_t> appleProductID(std::string_view hardwareID);

// A device whose nodes say it is not connected (and none says it is) is offline: the level Windows kept
// is its last known one. Nodes that say nothing of the connection leave the level current.
std::vector<DeviceBattery> scanBluetoothPnP(DeviceTree& tree, Clock& clock);
// Every paired Bluetooth device, one per container, with the Apple product ID its nodes carry: what
// the advertisements of earbuds are matched against.
std::vector<PairedBluetooth> scanPairedBluetooth(DeviceTree& tree);

// The Battery Level of the service at path: read from the device (within the deadline of reads), else
// the value the stack keeps, with the time it was last read from the device when that is known.
std::optional<GattBatteryValue> readBLEBatteryChar(GattPort& port, std::u16string_view path, GattDeviceReads& reads);
std::string resolveBLEDeviceName(DeviceTree& tree, DevNode node);
std::string resolveBLEContainerID(DeviceTree& tree, DevNode node);
// A level read from the device now is current; a kept value only is the last known level of a device
// that is offline, confirmed when it was last read from the device.
// With a plan, a device it does not ask in this pass (key "gatt:" and the service path) gives its kept
// record without a read from the device, and each read from the device counts as a request.
std::vector<DeviceBattery> scanBLEGattBattery(GattPort& port, DeviceTree& tree, Clock& clock, GattDeviceReads& reads,
                                              PollPlan* plan = nullptr);

// One line per PnP record, then one per GATT record.
std::vector<std::string> DiagnoseBluetooth(DeviceTree& tree, GattPort& port, Clock& clock, GattDeviceReads& reads);

}  // namespace bexo::battery
