#include <windows.h>

#include <setupapi.h>

#include <cstring>

#include "base/syslib.h"
#include "base/win32_util.h"
#include "sources/radio/bluetooth.h"

namespace bexo::battery {

namespace {

// The records and entry points we use, declared here: the functions are looked up at run time because
// cfgmgr32 and bluetoothapis may be missing or incomplete (Wine has no Bluetooth stack).
struct PropKey {
    uint8_t fmtid[16];
    ULONG pid;
};

using GetIDListSizeFn = DWORD WINAPI(PULONG len, PCWSTR filter, ULONG flags);
using GetIDListFn = DWORD WINAPI(PCWSTR filter, PWSTR buffer, ULONG len, ULONG flags);
using LocateFn = DWORD WINAPI(DWORD* node, const WCHAR* id, ULONG flags);
using GetPropertyFn = DWORD WINAPI(DWORD node, const PropKey* key, ULONG* type, BYTE* buf, ULONG* size, ULONG flags);
using GetParentFn = DWORD WINAPI(DWORD* parent, DWORD node, ULONG flags);

constexpr ULONG kFilterPresent = 0x100;

struct BthLeUuid {
    BOOLEAN IsShortUuid;
    union {
        USHORT ShortUuid;
        GUID LongUuid;
    } Value;
};
struct BthLeGattCharacteristic {
    USHORT ServiceHandle;
    BthLeUuid CharacteristicUuid;
    USHORT AttributeHandle;
    USHORT CharacteristicValueHandle;
    BOOLEAN Flags[8];
};
static_assert(sizeof(BthLeGattCharacteristic) == 36);

using GetCharacteristicsFn = HRESULT WINAPI(HANDLE dev, void* service, USHORT count, BthLeGattCharacteristic* buf,
                                            USHORT* actual, ULONG flags);
using GetCharacteristicValueFn = HRESULT WINAPI(HANDLE dev, BthLeGattCharacteristic* c, ULONG size, void* value,
                                                USHORT* required, ULONG flags);

using ClassDevsFn = HDEVINFO WINAPI(const GUID*, PCWSTR, HWND, DWORD);
using EnumInterfacesFn = BOOL WINAPI(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
using InterfaceDetailFn = BOOL WINAPI(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD,
                                      PDWORD, PSP_DEVINFO_DATA);
using DestroyListFn = BOOL WINAPI(HDEVINFO);

template <class F>
F* cfg(const char* name) {
    return SystemFunction<F>("cfgmgr32.dll", name);
}
template <class F>
F* setupapi(const char* name) {
    return SystemFunction<F>("setupapi.dll", name);
}

class CfgMgrTree final : public DeviceTree {
public:
    std::optional<std::u16string> PresentDeviceIDs() override {
        std::lock_guard lists(win::DeviceListLock());
        auto* size = cfg<GetIDListSizeFn>("CM_Get_Device_ID_List_SizeW");
        auto* list = cfg<GetIDListFn>("CM_Get_Device_ID_ListW");
        if (!size || !list) return std::nullopt;
        ULONG len = 0;
        if (size(&len, nullptr, kFilterPresent) != 0 || len == 0) return std::nullopt;
        std::wstring buf(len, L'\0');
        if (list(nullptr, buf.data(), len, kFilterPresent) != 0) return std::nullopt;
        return std::u16string(buf.begin(), buf.end());
    }

    std::optional<DevNode> Locate(std::u16string_view instanceID) override {
        std::lock_guard lists(win::DeviceListLock());
        auto* locate = cfg<LocateFn>("CM_Locate_DevNodeW");
        if (!locate) return std::nullopt;
        const std::wstring id(instanceID.begin(), instanceID.end());
        DWORD node = 0;
        if (locate(&node, id.c_str(), 0) != 0) return std::nullopt;
        return node;
    }

    PropertyRead Property(DevNode node, const DevPropKey& key, uint32_t bufferBytes) override {
        std::lock_guard lists(win::DeviceListLock());
        PropertyRead r;
        auto* get = cfg<GetPropertyFn>("CM_Get_DevNode_PropertyW");
        if (!get) return r;
        PropKey k;
        std::memcpy(k.fmtid, key.Fmtid.data(), 16);
        k.pid = key.Pid;
        r.Data.assign(bufferBytes, 0);
        ULONG type = 0, size = bufferBytes;
        r.CR = get(node, &k, &type, r.Data.data(), &size, 0);
        r.Size = size;
        return r;
    }

    std::optional<DevNode> Parent(DevNode node) override {
        std::lock_guard lists(win::DeviceListLock());
        auto* parent = cfg<GetParentFn>("CM_Get_Parent");
        if (!parent) return std::nullopt;
        DWORD p = 0;
        if (parent(&p, node, 0) != 0) return std::nullopt;
        return p;
    }
};

class WinGattService final : public GattService {
public:
    WinGattService(HANDLE h, GetCharacteristicsFn* chars, GetCharacteristicValueFn* value)
        : h_(h), chars_(chars), value_(value) {}
    ~WinGattService() override { CloseHandle(h_); }

    std::pair<int32_t, uint32_t> CharacteristicCount() override {
        USHORT n = 0;
        const HRESULT hr = chars_(h_, nullptr, 0, nullptr, &n, 0);
        return {hr, n};
    }

    std::pair<int32_t, std::vector<GattCharacteristic>> Characteristics(uint32_t count) override {
        std::vector<BthLeGattCharacteristic> buf(count);
        USHORT n = 0;
        const HRESULT hr = chars_(h_, nullptr, USHORT(count), buf.data(), &n, 0);
        std::vector<GattCharacteristic> out;
        for (USHORT i = 0; i < n && i < count; ++i)
            out.push_back(convert(buf[i]));
        return {hr, std::move(out)};
    }

    uint32_t ValueSize(const GattCharacteristic& c, uint32_t flags) override {
        BthLeGattCharacteristic raw = convert(c);
        USHORT required = 0;
        value_(h_, &raw, 0, nullptr, &required, flags);
        return required;
    }

    std::pair<int32_t, std::vector<uint8_t>> Value(const GattCharacteristic& c, uint32_t flags,
                                                   uint32_t bufferBytes) override {
        BthLeGattCharacteristic raw = convert(c);
        // The value record starts with a 32-bit size; keep the buffer aligned for it.
        std::vector<uint32_t> words((bufferBytes + 3) / 4, 0);
        USHORT required = 0;
        const HRESULT hr = value_(h_, &raw, bufferBytes, words.data(), &required, flags);
        std::vector<uint8_t> bytes(bufferBytes);
        std::memcpy(bytes.data(), words.data(), bufferBytes);
        return {hr, std::move(bytes)};
    }

private:
    static GattCharacteristic convert(const BthLeGattCharacteristic& r) {
        GattCharacteristic c;
        c.ServiceHandle = r.ServiceHandle;
        c.IsShortUuid = r.CharacteristicUuid.IsShortUuid != 0;
        std::memcpy(c.Uuid.data(), &r.CharacteristicUuid.Value, 16);
        c.AttributeHandle = r.AttributeHandle;
        c.ValueHandle = r.CharacteristicValueHandle;
        std::memcpy(c.Flags.data(), r.Flags, 8);
        return c;
    }
    static BthLeGattCharacteristic convert(const GattCharacteristic& c) {
        BthLeGattCharacteristic r{};
        r.ServiceHandle = c.ServiceHandle;
        r.CharacteristicUuid.IsShortUuid = c.IsShortUuid;
        std::memcpy(&r.CharacteristicUuid.Value, c.Uuid.data(), 16);
        r.AttributeHandle = c.AttributeHandle;
        r.CharacteristicValueHandle = c.ValueHandle;
        std::memcpy(r.Flags, c.Flags.data(), 8);
        return r;
    }

    HANDLE h_;
    GetCharacteristicsFn* chars_;
    GetCharacteristicValueFn* value_;
};

// {0000180F-0000-1000-8000-00805F9B34FB}
constexpr GUID kBatteryService = {0x0000180F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

class WinGattPort final : public GattPort {
public:
    std::optional<std::vector<std::optional<GattMember>>> BatteryServiceMembers() override {
        std::lock_guard lists(win::DeviceListLock());
        if (!functions()) return std::nullopt;
        auto* classDevs = setupapi<ClassDevsFn>("SetupDiGetClassDevsW");
        auto* enumIfaces = setupapi<EnumInterfacesFn>("SetupDiEnumDeviceInterfaces");
        auto* detail = setupapi<InterfaceDetailFn>("SetupDiGetDeviceInterfaceDetailW");
        auto* destroy = setupapi<DestroyListFn>("SetupDiDestroyDeviceInfoList");
        if (!classDevs || !enumIfaces || !detail || !destroy) return std::nullopt;
        HDEVINFO set = classDevs(&kBatteryService, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == nullptr || set == INVALID_HANDLE_VALUE) return std::nullopt;

        std::vector<std::optional<GattMember>> out;
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA iface{};
            iface.cbSize = sizeof(iface);
            if (!enumIfaces(set, nullptr, &kBatteryService, index, &iface)) break;
            DWORD required = 0;
            detail(set, &iface, nullptr, 0, &required, nullptr);
            if (required == 0) {
                out.emplace_back();
                continue;
            }
            // The detail starts with its own size field; the path follows at byte 4.
            std::vector<uint64_t> storage((required + 7) / 8 + 1, 0);
            auto* d = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
            d->cbSize = 8;
            SP_DEVINFO_DATA info{};
            info.cbSize = 32;
            if (!detail(set, &iface, d, required, nullptr, &info)) {
                out.emplace_back();
                continue;
            }
            const auto* path = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(d) + 4);
            out.push_back(GattMember{std::u16string(path), info.DevInst});
        }
        destroy(set);
        return out;
    }

    std::unique_ptr<GattService> Open(std::u16string_view path) override {
        if (!functions()) return nullptr;
        const std::wstring p(path.begin(), path.end());
        HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<WinGattService>(h, chars_, value_);
    }

private:
    bool functions() {
        chars_ = SystemFunction<GetCharacteristicsFn>("bluetoothapis.dll", "BluetoothGATTGetCharacteristics");
        value_ = SystemFunction<GetCharacteristicValueFn>("bluetoothapis.dll", "BluetoothGATTGetCharacteristicValue");
        return chars_ && value_;
    }

    GetCharacteristicsFn* chars_ = nullptr;
    GetCharacteristicValueFn* value_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceTree> PlatformDeviceTree() {
    return std::make_unique<CfgMgrTree>();
}
std::unique_ptr<GattPort> PlatformGattPort() {
    return std::make_unique<WinGattPort>();
}

}  // namespace bexo::battery
