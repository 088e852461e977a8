#include "sources/radio/ble_com.h"

#include "base/format.h"

namespace bexo::battery::com {

const Guid kIIDReceivedHandler = {0x90EB4ECA, 0xD465, 0x5EA0, {0xA6, 0x1C, 0x03, 0x3C, 0x8C, 0x5E, 0xCE, 0xF2}};
const Guid kIIDBufferByteAccess = {0x905A0FEF, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
const Guid kIIDAdvertisementWatcher = {0xA6AC336F, 0xF3D3, 0x4297, {0x8D, 0x6C, 0xC8, 0x1E, 0xA6, 0x62, 0x3F, 0x40}};

std::optional<std::vector<uint8_t>> readIBufferBytes(void* buffer) {
    if (!buffer) return std::nullopt;
    uint32_t len = 0;
    // Anything larger than any advertisement is refused, bounding the work on the platform's thread.
    if (Call<HRESULT>(buffer, slot::BufferLength, &len) != kOK || len == 0 || len > 4096) return std::nullopt;
    void* access = winrt::QueryInterface(buffer, kIIDBufferByteAccess);
    if (!access) return std::nullopt;
    uint8_t* bytes = nullptr;
    std::optional<std::vector<uint8_t>> out;
    if (Call<HRESULT>(access, slot::ByteAccessBuffer, &bytes) == kOK && bytes) out.emplace(bytes, bytes + len);
    winrt::Release(access);
    return out;
}

namespace {

// Releases an interface pointer on every way out.
struct Ref {
    void* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { winrt::Release(p); }
    void** put() { return &p; }
};

constexpr int kMaxItems = 16;

// The data of a vector item (manufacturer data or a data section) through entry n.
std::optional<std::vector<uint8_t>> itemData(void* item, int n) {
    Ref buffer;
    if (Call<HRESULT>(item, n, buffer.put()) != kOK || !buffer.p) return std::nullopt;
    return readIBufferBytes(buffer.p);
}

uint32_t vectorSize(void* vec) {
    uint32_t n = 0;
    if (Call<HRESULT>(vec, slot::VectorSize, &n) != kOK) return 0;
    return n;
}

bool handleReceived(AdvertContext& ctx, void* args) {
    if (!args) return false;
    uint64_t address = 0;
    if (Call<HRESULT>(args, slot::ArgsBluetoothAddress, &address) != kOK) return false;
    Ref adv;
    if (Call<HRESULT>(args, slot::ArgsAdvertisement, adv.put()) != kOK || !adv.p) return false;

    std::string localName;
    HString name = nullptr;
    if (Call<HRESULT>(adv.p, slot::AdvLocalName, &name) == kOK) localName = winrt::ReadHString(ctx.Strings, name);
    winrt::DeleteHString(ctx.Strings, name);
    // A Bluetooth address is 48 bits; whatever else a broken stack puts in the word is no part of it.
    const std::string addr = Sprintf("%012X", address & 0xFFFF'FFFF'FFFFull);
    // How near the sender is: whether a stranger's earbuds count. A strength that cannot be read is
    // taken for out of range, as Windows itself reports a sender that has gone.
    int16_t strength = kNoSignal;
    if (Call<HRESULT>(args, slot::ArgsRawSignalStrength, &strength) != kOK) strength = kNoSignal;
    const Time now = ctx.TimeSource->Now();
    bool recorded = false;
    auto record = [&](AdvertFrame f) {
        f.Address = addr;
        f.Signal = strength;
        RecordBLEAdvert(*ctx.Table, *ctx.TimeSource, f, now);
    };

    Ref mfr;
    if (Call<HRESULT>(adv.p, slot::AdvManufacturerData, mfr.put()) == kOK && mfr.p) {
        const uint32_t n = vectorSize(mfr.p);
        for (uint32_t i = 0; i < n && i < kMaxItems; ++i) {
            Ref item;
            if (Call<HRESULT>(mfr.p, slot::VectorGetAt, i, item.put()) != kOK || !item.p) continue;
            uint16_t company = 0;
            if (Call<HRESULT>(item.p, slot::MfrCompanyId, &company) != kOK || company != kBluetoothCompanyApple)
                continue;
            const auto data = itemData(item.p, slot::MfrData);
            if (!data) continue;
            const auto apple = ParseAppleContinuityBattery(*data);
            if (!apple) continue;
            record({.Kind = EarbudKind::Apple,
                    .Name = localName.empty() ? apple->Model : localName,
                    .Model = apple->ModelID,
                    .Colour = apple->Colour,
                    .Levels = apple->Levels});
            recorded = true;
        }
    }

    Ref sections;
    if (Call<HRESULT>(adv.p, slot::AdvDataSections, sections.put()) == kOK && sections.p) {
        const uint32_t n = vectorSize(sections.p);
        for (uint32_t i = 0; i < n && i < kMaxItems; ++i) {
            Ref item;
            if (Call<HRESULT>(sections.p, slot::VectorGetAt, i, item.put()) != kOK || !item.p) continue;
            uint8_t type = 0;
            // 0x16: service data under a 16-bit UUID, which leads the data little-endian.
            if (Call<HRESULT>(item.p, slot::SectionDataType, &type) != kOK || type != 0x16) continue;
            const auto data = itemData(item.p, slot::SectionData);
            if (!data || data->size() < 5 || (*data)[0] != 0x2C || (*data)[1] != 0xFE) continue;
            const auto body = std::span(*data).subspan(2);
            // A pair open for pairing gives its model; the sender's entry keeps it for the battery
            // frames that follow.
            if (const auto model = ParseFastPairModelID(body)) {
                record({.Kind = EarbudKind::FastPair, .Model = *model});
                continue;
            }
            if (data->size() < 7) continue;
            const auto fp = ParseFastPairBatteryData(body);
            if (!fp) continue;
            record(
                {.Kind = EarbudKind::FastPair, .Name = localName.empty() ? "Fast Pair TWS" : localName, .Levels = *fp});
            recorded = true;
        }
    }

    if (recorded && ctx.Notifier) ctx.Notifier->Recorded(now);
    return recorded;
}

HRESULT queryInterface(void* self, const Guid* iid, void** out) {
    if (!out) return kNoInterface;
    *out = nullptr;
    if (!iid) return kNoInterface;
    if (*iid == kIIDUnknown || *iid == kIIDAgileObject || *iid == kIIDReceivedHandler) {
        static_cast<AdvertHandler*>(self)->Refs.fetch_add(1);
        *out = self;
        return kOK;
    }
    return kNoInterface;
}

// The handler is never freed: the counts only move.
uint32_t addRef(void* self) {
    return static_cast<AdvertHandler*>(self)->Refs.fetch_add(1) + 1;
}
uint32_t release(void* self) {
    return static_cast<AdvertHandler*>(self)->Refs.fetch_sub(1) - 1;
}

HRESULT invoke(void* self, void* /*sender*/, void* args) {
    // Called on the platform's threads: nothing may escape to Windows, whatever the frame holds.
    try {
        AdvertContext* ctx = static_cast<AdvertHandler*>(self)->Context;
        if (ctx) handleReceived(*ctx, args);
    } catch (...) {
    }
    return kOK;
}

const void* const kHandlerTable[] = {
    reinterpret_cast<const void*>(&queryInterface),
    reinterpret_cast<const void*>(&addRef),
    reinterpret_cast<const void*>(&release),
    reinterpret_cast<const void*>(&invoke),
};

}  // namespace

bool HandleReceived(AdvertContext& ctx, void* args) {
    return handleReceived(ctx, args);
}

void InitAdvertHandler(AdvertHandler& h, AdvertContext* ctx) {
    h.Table = kHandlerTable;
    h.Refs.store(1);
    h.Context = ctx;
}

AdvertHandler* ProcessAdvertHandler(const StringFns& strings) {
    static AdvertHandler* handler = [&] {
        auto* ctx = new AdvertContext{&ProcessAdvertTable(), &SystemClock(), &ProcessAdvertNotifier(), strings};
        auto* h = new AdvertHandler;
        InitAdvertHandler(*h, ctx);
        return h;
    }();
    return handler;
}

}  // namespace bexo::battery::com
