#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace bexo::hid {

// One HID interface (one top-level collection) as enumerated.
struct DeviceInfo {
    std::string Path;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
    uint16_t UsagePage = 0;  // 0 when the capabilities are unavailable
    uint16_t Usage = 0;
    uint16_t InputReportLen = 0;  // report lengths include the report-ID byte
    uint16_t OutputReportLen = 0;
    uint16_t FeatureReportLen = 0;
    std::string Manufacturer;
    std::string Product;
};

struct Enumeration {
    std::vector<DeviceInfo> Devices;    // interfaces that could be inspected
    std::vector<std::string> Failures;  // paths that failed to open or to give their attributes
};

// The message of the error that a read or write returns when its time-out passes; callers take it for
// an absent reply and go on.
inline constexpr std::string_view TimeoutMessage = "hid read timeout";
bool IsTimeout(const Error& e);

using Millis = std::chrono::milliseconds;

// HIDP_REPORT_TYPE values.
enum class ReportType : uint8_t { Input = 0, Output = 1, Feature = 2 };

// One value capability of a collection (an HIDP_VALUE_CAPS entry), reduced to what the battery reader
// needs. For a range entry, Usage is the first usage of the range.
struct ValueCap {
    ReportType Type = ReportType::Input;
    uint8_t ReportID = 0;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
    uint16_t LinkCollection = 0;
    bool IsRange = false;
    int32_t LogicalMin = 0;
    int32_t LogicalMax = 0;
};

// An open interface. It is owned through a DevicePtr by the function that opened it, and closed on every
// way out (Close twice does nothing the second time, so an explicit Close before that is harmless).
class Device {
public:
    explicit Device(DeviceInfo info) : info_(std::move(info)) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceInfo& Info() const { return info_; }

    // Sends one output report (report ID first), zero-padded to OutputReportLen; empty data sends
    // nothing. Returns the bytes written.
    virtual Result<size_t> Write(std::span<const uint8_t> data, Millis timeout) = 0;
    // One input report (report ID first), at most InputReportLen bytes (65 when that is 0).
    virtual Result<std::vector<uint8_t>> Read(Millis timeout) = 0;
    // Sends a feature report (report ID first), zero-padded to FeatureReportLen.
    virtual Status SetFeature(std::span<const uint8_t> data) = 0;
    // The whole feature-report buffer (FeatureReportLen bytes, 65 when 0), report ID at index 0.
    virtual Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) = 0;
    // The whole input-report buffer asked for by report ID (HidD_GetInputReport), InputReportLen bytes.
    virtual Result<std::vector<uint8_t>> GetInputReport(uint8_t reportID) = 0;
    // Discards queued input reports.
    virtual void Flush() = 0;
    virtual Status Close() = 0;

    // The value capabilities of one report type of the collection (empty when the collection declares
    // no values of that type or a zero report length); an error when the parser functions are missing
    // or the capabilities cannot be read.
    virtual Result<std::vector<ValueCap>> ValueCaps(ReportType type) = 0;
    // The raw value of cap's usage in a report buffer of cap's report type (HidP_GetUsageValue).
    virtual Result<uint32_t> UsageValue(const ValueCap& cap, std::span<const uint8_t> report) = 0;

private:
    DeviceInfo info_;
};

// The owner of an open interface closes it before it deletes it, whatever the implementation's
// destructor does.
struct CloseAndDelete {
    constexpr CloseAndDelete() noexcept = default;
    // A backend hands over the unique_ptr of its own device type.
    template <std::derived_from<Device> D>
    constexpr CloseAndDelete(std::default_delete<D>) noexcept {}
    void operator()(Device* dev) const {
        (void)dev->Close();
        delete dev;
    }
};
using DevicePtr = std::unique_ptr<Device, CloseAndDelete>;

// One input report and the position, in the list that was read, of the device it came from.
struct ReportFrom {
    size_t Index = 0;
    std::vector<uint8_t> Report;
};

// The platform's HID class access. The Windows adapter speaks to hid.dll, setupapi.dll and kernel32.dll;
// the trace player and the simulators implement it with modelled devices.
class Backend {
public:
    virtual ~Backend() = default;
    // Every present interface that could be inspected, and the paths that could not.
    virtual Result<Enumeration> EnumerateWithDiagnostics() = 0;
    // Read and write with overlapped I/O (read only when write access is refused).
    virtual Result<DevicePtr> Open(const DeviceInfo& info) = 0;
    // Read only, overlapped.
    virtual Result<DevicePtr> OpenReadOnly(const DeviceInfo& info) = 0;
    // No data access: feature reports and the parser only; synchronous.
    virtual Result<DevicePtr> OpenFeature(const DeviceInfo& info) = 0;
    // The first input report to arrive on any of devices (each opened by this backend for reading), as
    // Read gives it, with the position of its device; the time-out error when none arrives within the
    // wait (300 ms for 0), or the error of a device whose read fails. The collections of one device
    // each carry their own reports, so an answer may come on a sibling of the collection written to. A
    // report that arrives on another of the devices meanwhile is kept for that device's next read.
    virtual Result<ReportFrom> ReadAny(std::span<Device* const> devices, Millis timeout) = 0;
};

// The first result of the backend's enumeration.
Result<std::vector<DeviceInfo>> Enumerate(Backend& backend);

// This build's backend: the Win32 one, or on Linux one that says it has no HID access.
Backend& PlatformBackend();

// What a protocol query reaches the world through: the backend, the clock that stamps its readings
// and the pause some devices need between a request and its reply (the trace player and the
// simulators pass one that does not sleep).
struct Context {
    Backend* HID = nullptr;
    bexo::Clock* Clock = nullptr;
    std::function<void(Millis)> Sleep;
};

// The context of a real pass: the platform backend, the system clock and a real sleep.
Context PlatformContext();

// The error value of a read or write whose time-out passed.
Error TimeoutError();
// The wait of a read or a write given a time-out of 0.
inline constexpr Millis kDefaultReadWait{300};
inline constexpr Millis kDefaultWriteWait{500};
inline Millis ReadWait(Millis timeout) {
    return timeout.count() <= 0 ? kDefaultReadWait : timeout;
}
inline Millis WriteWait(Millis timeout) {
    return timeout.count() <= 0 ? kDefaultWriteWait : timeout;
}
// The buffer length of a read or a feature read: the collection's report length, 65 when it declares 0.
inline size_t ReportBufferLen(uint16_t reportLen) {
    return reportLen ? reportLen : 65;
}
// data copied into a zero-filled buffer of len bytes when shorter; longer or equal data unchanged.
std::vector<uint8_t> PadReport(std::span<const uint8_t> data, size_t len);

// The standard battery usages: Battery Strength (0x06, 0x20), Remaining Capacity on the Battery System
// (0x85, 0x66) and Power Device (0x84, 0x66) pages.
bool IsBatteryUsage(uint16_t usagePage, uint16_t usage);
// A raw value as a whole percent of the logical range (0..100 when the range is empty or reversed),
// rounded to the nearest; nothing when the value lies outside the range.
std::optional<int> BatteryPercent(int64_t value, int32_t logicalMin, int32_t logicalMax);
// The level of a collection that reports one of the standard battery usages: feature reports first,
// then input reports. Nothing when no value is found or anything fails on the way.
std::optional<int> ReadGenericBatteryStrength(Backend& backend, const DeviceInfo& info);

}  // namespace bexo::hid
