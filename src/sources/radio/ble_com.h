#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/winrt_abi.h"
#include "sources/radio/ble_adverts.h"

// The few Windows Runtime layouts the advertisement watcher needs, and the event handler object that
// Windows calls with each received advertisement (the table calls are base/winrt_abi.h's).
namespace bexo::battery::com {

using winrt::Call;
using winrt::Guid;
using winrt::HRESULT;
using winrt::HString;
using winrt::kFail;
using winrt::kFalse;
using winrt::kIIDAgileObject;
using winrt::kIIDUnknown;
using winrt::kNoInterface;
using winrt::kOK;
using winrt::StringFns;

extern const Guid kIIDReceivedHandler;  // the watcher's Received event handler
extern const Guid kIIDBufferByteAccess;
extern const Guid kIIDAdvertisementWatcher;

// Table positions. Runtime interfaces start after the six entries of IInspectable.
namespace slot {
using namespace winrt::slot;
// IBluetoothLEAdvertisementReceivedEventArgs: RawSignalStrengthInDBm (a 16-bit signed value), then
// BluetoothAddress, AdvertisementType, Timestamp and Advertisement.
inline constexpr int ArgsRawSignalStrength = 6, ArgsBluetoothAddress = 7, ArgsAdvertisement = 10;
inline constexpr int AdvLocalName = 8, AdvManufacturerData = 11, AdvDataSections = 12;
inline constexpr int VectorGetAt = 6, VectorSize = 7;
inline constexpr int MfrCompanyId = 6, MfrData = 8;
inline constexpr int SectionDataType = 6, SectionData = 8;
inline constexpr int BufferLength = 7;
inline constexpr int ByteAccessBuffer = 3;
inline constexpr int WatcherPutScanningMode = 12, WatcherStart = 17, WatcherStop = 18, WatcherAddReceived = 19,
                     WatcherRemoveReceived = 20;
}  // namespace slot

// The bytes of an IBuffer: a length of 1 to 4096 and a readable byte pointer, else nothing.
std::optional<std::vector<uint8_t>> readIBufferBytes(void* buffer);

// Where the handler puts what it hears.
struct AdvertContext {
    AdvertTable* Table = nullptr;
    bexo::Clock* TimeSource = nullptr;
    AdvertNotifier* Notifier = nullptr;
    StringFns Strings;
};

// The Received handler: a table pointer, then a 32-bit count, then our context.
struct AdvertHandler {
    const void* const* Table;
    std::atomic<uint32_t> Refs;
    AdvertContext* Context;
};

// Makes h a handler over ctx with one reference.
void InitAdvertHandler(AdvertHandler& h, AdvertContext* ctx);
// The one handler of the process, over the process table, notifier and system clock; made on first
// use with those string functions and never freed.
AdvertHandler* ProcessAdvertHandler(const StringFns& strings);

// What Invoke does with the event arguments: decodes and records; returns whether anything was recorded.
bool HandleReceived(AdvertContext& ctx, void* args);

}  // namespace bexo::battery::com
