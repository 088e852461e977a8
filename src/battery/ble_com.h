#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "battery/ble_adverts.h"

// The few Windows Runtime layouts the advertisement watcher needs, and the event handler object that
// Windows calls with each received advertisement. Objects are reached through their interface tables:
// the first word of an object points to its table, and every method takes the object first.
namespace bexo::battery::com {

using HRESULT = int32_t;
inline constexpr HRESULT kOK = 0;
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNoInterface = HRESULT(0x80004002);
inline constexpr HRESULT kFail = HRESULT(0x80004005);

struct Guid {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
    bool operator==(const Guid&) const = default;
};

extern const Guid kIIDUnknown;
extern const Guid kIIDAgileObject;
extern const Guid kIIDReceivedHandler;  // the watcher's Received event handler
extern const Guid kIIDBufferByteAccess;
extern const Guid kIIDAdvertisementWatcher;

// Table positions. Runtime interfaces start after the six entries of IInspectable.
namespace slot {
inline constexpr int QueryInterface = 0, AddRef = 1, Release = 2;
inline constexpr int ArgsBluetoothAddress = 7, ArgsAdvertisement = 10;
inline constexpr int AdvLocalName = 8, AdvManufacturerData = 11, AdvDataSections = 12;
inline constexpr int VectorGetAt = 6, VectorSize = 7;
inline constexpr int MfrCompanyId = 6, MfrData = 8;
inline constexpr int SectionDataType = 6, SectionData = 8;
inline constexpr int BufferLength = 7;
inline constexpr int ByteAccessBuffer = 3;
inline constexpr int WatcherPutScanningMode = 12, WatcherStart = 17, WatcherStop = 18, WatcherAddReceived = 19,
                     WatcherRemoveReceived = 20;
}  // namespace slot

// Calls entry n of the object's table.
template <class R, class... A>
R Call(void* obj, int n, A... args) {
    void** table = *static_cast<void***>(obj);
    return reinterpret_cast<R (*)(void*, A...)>(table[n])(obj, args...);
}

void* comQueryInterface(void* obj, const Guid& iid);
void comRelease(void* obj);

// A Windows Runtime string handle and the functions that read and free one.
using HString = void*;
struct StringFns {
    const char16_t* (*GetRawBuffer)(HString s, uint32_t* length) = nullptr;
    HRESULT (*Delete)(HString s) = nullptr;
};
std::string readHString(const StringFns& fns, HString s);
void deleteHString(const StringFns& fns, HString s);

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
