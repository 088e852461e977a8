// HID access on Windows: SetupAPI enumeration, the HID class functions of hid.dll and overlapped file
// I/O with bounded waits.
#include "base/win32_util.h"  // windows.h first: setupapi.h builds on it

#include <setupapi.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/syslib.h"
#include "hid/hid.h"

namespace bexo::hid {
namespace {

// The records of hid.dll that we use, in their documented 64-bit layouts.
struct HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

struct HIDP_CAPS {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
static_assert(sizeof(HIDP_CAPS) == 64);

struct HIDP_VALUE_CAPS {
    USHORT UsagePage;
    UCHAR ReportID;
    BOOLEAN IsAlias;
    USHORT BitField;
    USHORT LinkCollection;
    USHORT LinkUsage;
    USHORT LinkUsagePage;
    BOOLEAN IsRange;
    BOOLEAN IsStringRange;
    BOOLEAN IsDesignatorRange;
    BOOLEAN IsAbsolute;
    BOOLEAN HasNull;
    UCHAR Reserved;
    USHORT BitSize;
    USHORT ReportCount;
    USHORT Reserved2[5];
    ULONG UnitsExp;
    ULONG Units;
    LONG LogicalMin;
    LONG LogicalMax;
    LONG PhysicalMin;
    LONG PhysicalMax;
    // Range: UsageMin, UsageMax, ...; otherwise Usage, Reserved1, ...: the first word is the usage either way.
    USHORT UsageOrUsageMin;
    USHORT Rest[7];
};
static_assert(sizeof(HIDP_VALUE_CAPS) == 72);

using PreparsedData = void*;
constexpr LONG kHidpStatusSuccess = 0x00110000;
constexpr DWORD kDigcfPresentInterface = 0x12;  // DIGCF_PRESENT | DIGCF_DEVICEINTERFACE

// hid.dll, looked up once. A missing function leaves its pointer null.
struct HidDll {
    void(WINAPI* GetHidGuid)(GUID*);
    BOOLEAN(WINAPI* GetAttributes)(HANDLE, HIDD_ATTRIBUTES*);
    BOOLEAN(WINAPI* GetManufacturerString)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* GetProductString)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* GetPreparsedData)(HANDLE, PreparsedData*);
    BOOLEAN(WINAPI* FreePreparsedData)(PreparsedData);
    LONG(WINAPI* GetCaps)(PreparsedData, HIDP_CAPS*);
    BOOLEAN(WINAPI* SetFeature)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* GetFeature)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* GetInputReport)(HANDLE, PVOID, ULONG);
    BOOLEAN(WINAPI* FlushQueue)(HANDLE);
    LONG(WINAPI* GetValueCaps)(int, HIDP_VALUE_CAPS*, USHORT*, PreparsedData);
    LONG(WINAPI* GetUsageValue)(int, USHORT, USHORT, USHORT, ULONG*, PreparsedData, PCHAR, ULONG);

    bool enumerationReady() const {
        return GetHidGuid && GetAttributes && GetManufacturerString && GetProductString && GetPreparsedData &&
               FreePreparsedData && GetCaps;
    }
};

const HidDll& hidDll() {
    static const HidDll dll = [] {
        HidDll d{};
        auto f = [](auto& slot, const char* name) {
            slot = SystemFunction<std::remove_pointer_t<std::remove_reference_t<decltype(slot)>>>("hid.dll", name);
        };
        f(d.GetHidGuid, "HidD_GetHidGuid");
        f(d.GetAttributes, "HidD_GetAttributes");
        f(d.GetManufacturerString, "HidD_GetManufacturerString");
        f(d.GetProductString, "HidD_GetProductString");
        f(d.GetPreparsedData, "HidD_GetPreparsedData");
        f(d.FreePreparsedData, "HidD_FreePreparsedData");
        f(d.GetCaps, "HidP_GetCaps");
        f(d.SetFeature, "HidD_SetFeature");
        f(d.GetFeature, "HidD_GetFeature");
        f(d.GetInputReport, "HidD_GetInputReport");
        f(d.FlushQueue, "HidD_FlushQueue");
        f(d.GetValueCaps, "HidP_GetValueCaps");
        f(d.GetUsageValue, "HidP_GetUsageValue");
        return d;
    }();
    return dll;
}

Result<std::wstring> widePath(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Fail(Sprintf("path %q holds a NUL character", path));
    return win::Wide(path);
}

// A string of up to 256 UTF-16 units, cut at its first NUL; empty when the call fails.
std::string hidString(BOOLEAN(WINAPI* get)(HANDLE, PVOID, ULONG), HANDLE h) {
    wchar_t buf[256] = {};
    if (!get || !get(h, buf, sizeof(buf))) return "";
    size_t n = 0;
    while (n < 256 && buf[n])
        ++n;
    // Unpaired surrogates from a device become U+FFFD.
    return win::Narrow(std::wstring_view(buf, n));
}

Result<DeviceInfo> inspect(const std::wstring& path, const std::string& utf8Path) {
    const HidDll& dll = hidDll();
    // Access 0 opens even the devices the system holds for itself (keyboards, mice).
    win::Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return Fail(win::LastError("CreateFile"));
    HIDD_ATTRIBUTES attr{};
    attr.Size = sizeof(attr);
    if (!dll.GetAttributes(h.get(), &attr)) return Fail(win::LastError("HidD_GetAttributes"));
    DeviceInfo d;
    d.Path = utf8Path;
    d.VendorID = attr.VendorID;
    d.ProductID = attr.ProductID;
    d.VersionNumber = attr.VersionNumber;
    d.Manufacturer = hidString(dll.GetManufacturerString, h.get());
    d.Product = hidString(dll.GetProductString, h.get());
    PreparsedData pp = nullptr;
    if (dll.GetPreparsedData(h.get(), &pp)) {
        HIDP_CAPS caps{};
        if (pp && dll.GetCaps(pp, &caps) == kHidpStatusSuccess) {
            d.UsagePage = caps.UsagePage;
            d.Usage = caps.Usage;
            d.InputReportLen = caps.InputReportByteLength;
            d.OutputReportLen = caps.OutputReportByteLength;
            d.FeatureReportLen = caps.FeatureReportByteLength;
        }
        if (pp) dll.FreePreparsedData(pp);
    }
    return d;
}

// One overlapped operation: its buffer, record and event live together, and stay alive until the
// driver has finished with them, also after a cancel.
struct PendingIo {
    OVERLAPPED ov{};
    win::Handle event;
    std::vector<uint8_t> buf;
    bool done() const { return HasOverlappedIoCompleted(&ov); }
};

class Win32Device final : public Device {
public:
    Win32Device(DeviceInfo info, HANDLE h) : Device(std::move(info)), h_(h) {}
    ~Win32Device() override { (void)Close(); }

    Result<size_t> Write(std::span<const uint8_t> data, Millis timeout) override {
        if (data.empty()) return size_t{0};
        if (!open()) return Fail("WriteFile: device closed");
        auto op = start(PadReport(data, Info().OutputReportLen));
        if (!op) return Fail(op.error());
        PendingIo& io = **op;
        if (!WriteFile(h_, io.buf.data(), static_cast<DWORD>(io.buf.size()), nullptr, &io.ov)) {
            const DWORD err = GetLastError();
            if (err != ERROR_IO_PENDING) return Fail(win::CodeError("WriteFile", err));
        }
        auto n = finish(std::move(*op), WriteWait(timeout), "WriteFile");
        if (!n) return Fail(n.error());
        return static_cast<size_t>(n->first);
    }

    Result<std::vector<uint8_t>> Read(Millis timeout) override {
        if (!open()) return Fail("ReadFile: device closed");
        if (auto r = takeHeld()) return std::move(*r);
        auto op = beginRead();
        if (!op) return Fail(op.error());
        auto n = finish(std::move(*op), ReadWait(timeout), "ReadFile");
        if (!n) return Fail(n.error());
        std::vector<uint8_t> out = std::move(n->second);
        out.resize(n->first);
        return out;
    }

    // The pieces of a read on several devices at once (Win32Backend::ReadAny).
    std::optional<std::vector<uint8_t>> takeHeld() {
        if (held_.empty()) return std::nullopt;
        std::vector<uint8_t> r = std::move(held_.front());
        held_.erase(held_.begin());
        return r;
    }
    Result<std::unique_ptr<PendingIo>> beginRead() {
        auto op = start(std::vector<uint8_t>(ReportBufferLen(Info().InputReportLen), 0));
        if (!op) return Fail(op.error());
        PendingIo& io = **op;
        if (!ReadFile(h_, io.buf.data(), static_cast<DWORD>(io.buf.size()), nullptr, &io.ov)) {
            const DWORD err = GetLastError();
            if (err != ERROR_IO_PENDING) return Fail(win::CodeError("ReadFile", err));
        }
        return op;
    }
    // The read that signalled: its report.
    Result<std::vector<uint8_t>> completeRead(std::unique_ptr<PendingIo> io) {
        DWORD n = 0;
        if (!GetOverlappedResult(h_, &io->ov, &n, FALSE)) return Fail(win::LastError("ReadFile"));
        io->buf.resize(n);
        return std::move(io->buf);
    }
    // A read that lost the race: cancelled, and a report it took meanwhile kept for the next read.
    void settleRead(std::unique_ptr<PendingIo> io) {
        if (!io->done()) {
            CancelIo(h_);
            if (WaitForSingleObject(io->event.get(), 100) != WAIT_OBJECT_0 && !io->done()) {
                inFlight_.push_back(std::move(io));
                return;
            }
        }
        DWORD n = 0;
        if (GetOverlappedResult(h_, &io->ov, &n, FALSE) && n > 0) {
            io->buf.resize(n);
            held_.push_back(std::move(io->buf));
        }
    }

    Status SetFeature(std::span<const uint8_t> data) override {
        std::vector<uint8_t> buf = PadReport(data, Info().FeatureReportLen);
        if (buf.empty()) return Fail("HidD_SetFeature: empty report");
        if (!hidDll().SetFeature) return Fail("HidD_SetFeature is not available");
        if (!hidDll().SetFeature(h_, buf.data(), static_cast<ULONG>(buf.size())))
            return Fail(win::LastError("HidD_SetFeature"));
        return {};
    }

    Result<std::vector<uint8_t>> GetFeature(uint8_t reportID) override {
        return getReport(hidDll().GetFeature, "HidD_GetFeature", Info().FeatureReportLen, reportID);
    }

    Result<std::vector<uint8_t>> GetInputReport(uint8_t reportID) override {
        return getReport(hidDll().GetInputReport, "HidD_GetInputReport", Info().InputReportLen, reportID);
    }

    void Flush() override {
        held_.clear();
        if (open() && hidDll().FlushQueue) (void)hidDll().FlushQueue(h_);
    }

    Status Close() override {
        if (pp_) {
            hidDll().FreePreparsedData(pp_);
            pp_ = nullptr;
        }
        if (!open()) return {};
        // Operations still running after a cancel are waited for before their memory goes.
        if (!inFlight_.empty()) {
            CancelIo(h_);
            for (auto& io : inFlight_) {
                if (WaitForSingleObject(io->event.get(), 1000) != WAIT_OBJECT_0 && !io->done()) {
                    // The driver still owns the buffer: keep it for the life of the process.
                    (void)io.release();
                }
            }
            inFlight_.clear();
        }
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        if (!ok) return Fail(win::LastError("CloseHandle"));
        return {};
    }

    Result<std::vector<ValueCap>> ValueCaps(ReportType type) override {
        const HidDll& dll = hidDll();
        if (!dll.GetValueCaps || !dll.GetUsageValue) return Fail("the HID parser functions are not available");
        auto pp = preparsed();
        if (!pp) return Fail(pp.error());
        HIDP_CAPS caps{};
        if (dll.GetCaps(*pp, &caps) != kHidpStatusSuccess) return Fail("HidP_GetCaps failed");
        const bool feature = type == ReportType::Feature;
        USHORT count = feature ? caps.NumberFeatureValueCaps : caps.NumberInputValueCaps;
        const USHORT len = feature ? caps.FeatureReportByteLength : caps.InputReportByteLength;
        if (type == ReportType::Output) count = caps.NumberOutputValueCaps;
        std::vector<ValueCap> out;
        if (count == 0 || len == 0) return out;
        std::vector<HIDP_VALUE_CAPS> raw(count);
        if (dll.GetValueCaps(static_cast<int>(type), raw.data(), &count, *pp) != kHidpStatusSuccess)
            return Fail("HidP_GetValueCaps failed");
        raw.resize(std::min<size_t>(count, raw.size()));
        for (const auto& r : raw) {
            ValueCap c;
            c.Type = type;
            c.ReportID = r.ReportID;
            c.UsagePage = r.UsagePage;
            c.Usage = r.UsageOrUsageMin;
            c.LinkCollection = r.LinkCollection;
            c.IsRange = r.IsRange;
            c.LogicalMin = r.LogicalMin;
            c.LogicalMax = r.LogicalMax;
            out.push_back(c);
        }
        return out;
    }

    Result<uint32_t> UsageValue(const ValueCap& cap, std::span<const uint8_t> report) override {
        const HidDll& dll = hidDll();
        if (!dll.GetUsageValue) return Fail("HidP_GetUsageValue is not available");
        auto pp = preparsed();
        if (!pp) return Fail(pp.error());
        std::vector<uint8_t> buf(report.begin(), report.end());
        ULONG value = 0;
        const LONG st =
            dll.GetUsageValue(static_cast<int>(cap.Type), cap.UsagePage, cap.LinkCollection, cap.Usage, &value, *pp,
                              reinterpret_cast<PCHAR>(buf.data()), static_cast<ULONG>(buf.size()));
        if (st != kHidpStatusSuccess)
            return Fail(Sprintf("HidP_GetUsageValue: status 0x%08X", static_cast<uint32_t>(st)));
        return static_cast<uint32_t>(value);
    }

private:
    bool open() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

    Result<PreparsedData> preparsed() {
        if (pp_) return pp_;
        PreparsedData pp = nullptr;
        if (!hidDll().GetPreparsedData || !hidDll().GetPreparsedData(h_, &pp) || !pp)
            return Fail(win::LastError("HidD_GetPreparsedData"));
        pp_ = pp;
        return pp_;
    }

    Result<std::vector<uint8_t>> getReport(BOOLEAN(WINAPI* get)(HANDLE, PVOID, ULONG), const char* name, uint16_t len,
                                           uint8_t reportID) {
        if (!get) return Fail(Sprintf("%s is not available", name));
        std::vector<uint8_t> buf(ReportBufferLen(len), 0);
        buf[0] = reportID;
        if (!get(h_, buf.data(), static_cast<ULONG>(buf.size()))) return Fail(win::LastError(name));
        return buf;
    }

    Result<std::unique_ptr<PendingIo>> start(std::vector<uint8_t> buf) {
        reap();
        auto io = std::make_unique<PendingIo>();
        io->event = win::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!io->event.valid()) return Fail(win::LastError("CreateEventW"));
        io->ov.hEvent = io->event.get();
        io->buf = std::move(buf);
        return io;
    }

    // Waits for the operation; on time-out cancels it and keeps it until it has completed.
    Result<std::pair<DWORD, std::vector<uint8_t>>> finish(std::unique_ptr<PendingIo> io, Millis wait,
                                                          const char* what) {
        if (WaitForSingleObject(io->event.get(), static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
            CancelIo(h_);
            // A cancel normally completes at once; one that does not is kept until it has.
            if (WaitForSingleObject(io->event.get(), 100) != WAIT_OBJECT_0) inFlight_.push_back(std::move(io));
            return Fail(TimeoutError());
        }
        DWORD n = 0;
        if (!GetOverlappedResult(h_, &io->ov, &n, FALSE)) return Fail(win::LastError(what));
        return std::pair{n, std::move(io->buf)};
    }

    // Frees the cancelled operations that have completed since.
    void reap() {
        std::erase_if(inFlight_, [](const std::unique_ptr<PendingIo>& io) { return io->done(); });
    }

    HANDLE h_;
    PreparsedData pp_ = nullptr;
    std::vector<std::unique_ptr<PendingIo>> inFlight_;
    std::vector<std::vector<uint8_t>> held_;  // taken by a read that lost a ReadAny race, oldest first

public:
    size_t InFlight() const { return inFlight_.size(); }
};

Result<DevicePtr> openWith(const DeviceInfo& info, DWORD access, DWORD flags, const char* format, bool retryRead) {
    auto path = widePath(info.Path);
    if (!path) return Fail(path.error());
    HANDLE h =
        CreateFileW(path->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    // Some devices refuse write access; reading still gives their reports.
    if (h == INVALID_HANDLE_VALUE && retryRead)
        h = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                        nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(win::CodeError(Sprintf(format, info.Path), GetLastError()));
    return DevicePtr(std::make_unique<Win32Device>(info, h));
}

class Win32Backend final : public Backend {
public:
    Result<Enumeration> EnumerateWithDiagnostics() override {
        const HidDll& dll = hidDll();
        if (!dll.enumerationReady()) return Fail("hid.dll is not available");
        GUID guid{};
        dll.GetHidGuid(&guid);
        std::lock_guard lists(win::DeviceListLock());
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, kDigcfPresentInterface);
        if (set == nullptr || set == INVALID_HANDLE_VALUE)
            return Fail(win::CodeError("SetupDiGetClassDevsW failed", GetLastError()));
        Enumeration en;
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof(data);
            if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data)) break;
            DWORD required = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
            if (required == 0) continue;
            // DWORD storage keeps the record aligned; its size field is that of the fixed part.
            std::vector<DWORD> buf((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr)) continue;
            const wchar_t* p = detail->DevicePath;
            const size_t maxUnits =
                (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
            size_t n = 0;
            while (n < maxUnits && p[n])
                ++n;
            const std::wstring wpath(p, n);
            const std::string path = win::Narrow(wpath);
            if (auto d = inspect(wpath, path))
                en.Devices.push_back(std::move(*d));
            else
                en.Failures.push_back(path);
        }
        SetupDiDestroyDeviceInfoList(set);
        return en;
    }

    Result<DevicePtr> Open(const DeviceInfo& info) override {
        return openWith(info, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED, "CreateFile(%s)", true);
    }
    Result<DevicePtr> OpenReadOnly(const DeviceInfo& info) override {
        return openWith(info, GENERIC_READ, FILE_FLAG_OVERLAPPED, "CreateFile(ro %s)", false);
    }
    Result<DevicePtr> OpenFeature(const DeviceInfo& info) override {
        return openWith(info, 0, 0, "CreateFile(feature %s)", false);
    }

    // An overlapped read on each device, one wait on all their events, and the losers cancelled; a loser
    // that completed anyway keeps its report for its device's next read.
    Result<ReportFrom> ReadAny(std::span<Device* const> devices, Millis timeout) override {
        if (devices.empty() || devices.size() > MAXIMUM_WAIT_OBJECTS) return Fail("ReadAny: no devices to read");
        std::vector<Win32Device*> devs;
        for (Device* d : devices)
            devs.push_back(static_cast<Win32Device*>(d));
        for (size_t i = 0; i < devs.size(); ++i)
            if (auto r = devs[i]->takeHeld()) return ReportFrom{i, std::move(*r)};
        std::vector<std::unique_ptr<PendingIo>> ops;
        std::vector<HANDLE> events;
        for (Win32Device* d : devs) {
            auto op = d->beginRead();
            if (!op) {
                for (size_t i = 0; i < ops.size(); ++i)
                    devs[i]->settleRead(std::move(ops[i]));
                return Fail(op.error());
            }
            events.push_back((*op)->event.get());
            ops.push_back(std::move(*op));
        }
        const DWORD w = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                               static_cast<DWORD>(ReadWait(timeout).count()));
        const size_t winner = w - WAIT_OBJECT_0 < events.size() ? w - WAIT_OBJECT_0 : events.size();
        for (size_t i = 0; i < ops.size(); ++i)
            if (i != winner) devs[i]->settleRead(std::move(ops[i]));
        if (winner == events.size()) return Fail(TimeoutError());
        auto r = devs[winner]->completeRead(std::move(ops[winner]));
        if (!r) return Fail(r.error());
        return ReportFrom{winner, std::move(*r)};
    }
};

}  // namespace

Backend& PlatformBackend() {
    static Win32Backend backend;
    return backend;
}

}  // namespace bexo::hid
