#include "replay/radio_sim.h"

#include <cstring>
#include <deque>

namespace bexo::sim {

using battery::DevNode;
using battery::DevPropKey;
using battery::PropertyRead;
using battery::com::Guid;
using battery::com::HRESULT;

namespace {

bool sameKey(const DevPropKey& a, const DevPropKey& b) {
    return a.Fmtid == b.Fmtid && a.Pid == b.Pid;
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

bool equalFold(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// A property value copied into the caller's buffer the way the configuration manager does: too small a
// buffer is refused with the size it needs.
PropertyRead fill(const std::vector<uint8_t>& value, uint32_t bufferBytes) {
    PropertyRead r;
    r.Data.assign(bufferBytes, 0);
    r.Size = uint32_t(value.size());
    if (value.size() > bufferBytes) {
        r.CR = kCRBufferSmall;
        return r;
    }
    std::memcpy(r.Data.data(), value.data(), value.size());
    r.CR = battery::kCRSuccess;
    return r;
}

std::vector<uint8_t> utf16Bytes(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace

std::optional<std::u16string> SimDeviceTree::PresentDeviceIDs() {
    if (ListFails || Nodes.empty()) return std::nullopt;
    std::u16string list;
    for (const auto& n : Nodes) {
        list += n.InstanceID;
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    return list;
}

std::optional<DevNode> SimDeviceTree::Locate(std::u16string_view id) {
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (equalFold(Nodes[i].InstanceID, id)) {
            if (Nodes[i].LocateFails) return std::nullopt;
            return DevNode(i + 1);
        }
    return std::nullopt;
}

PropertyRead SimDeviceTree::Property(DevNode node, const DevPropKey& key, uint32_t bufferBytes) {
    PropertyRead none;
    none.CR = kCRNoSuchValue;
    none.Data.assign(bufferBytes, 0);
    if (node == 0 || node > Nodes.size()) return none;
    const SimNode& n = Nodes[node - 1];
    if (sameKey(key, battery::kKeyBluetoothBattery) && n.Battery) return fill({*n.Battery}, bufferBytes);
    if (sameKey(key, battery::kKeyFriendlyName) && !n.FriendlyName.empty())
        return fill(utf16Bytes(n.FriendlyName), bufferBytes);
    if (sameKey(key, battery::kKeyDeviceName) && !n.Name.empty()) return fill(utf16Bytes(n.Name), bufferBytes);
    if (sameKey(key, battery::kKeyContainerID) && n.ContainerID) return fill(*n.ContainerID, bufferBytes);
    // A device property boolean is one byte: 0 for false, 0xFF for true.
    if (sameKey(key, battery::kKeyIsConnected) && n.Connected)
        return fill({uint8_t(*n.Connected ? 0xFF : 0x00)}, bufferBytes);
    if (sameKey(key, battery::kKeyHardwareIDs) && !n.HardwareIDs.empty()) {
        // A list of strings: each with its NUL, and one more NUL at the end.
        std::vector<uint8_t> v;
        for (const auto& id : n.HardwareIDs) {
            const auto b = utf16Bytes(id);
            v.insert(v.end(), b.begin(), b.end());
        }
        v.push_back(0);
        v.push_back(0);
        return fill(v, bufferBytes);
    }
    return none;
}

std::optional<DevNode> SimDeviceTree::Parent(DevNode node) {
    if (node == 0 || node > Nodes.size()) return std::nullopt;
    const DevNode p = NodeOf(Nodes[node - 1].Parent);
    if (p == 0) return std::nullopt;
    return p;
}

DevNode SimDeviceTree::NodeOf(std::u16string_view id) const {
    if (id.empty()) return 0;
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].InstanceID == id) return DevNode(i + 1);
    return 0;
}

void SimGate::Open() {
    {
        std::lock_guard lock(mu_);
        open_ = true;
    }
    cv_.notify_all();
}

void SimGate::Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
}

battery::GattCharacteristic ShortCharacteristic(uint16_t uuid, uint16_t handle) {
    battery::GattCharacteristic c;
    c.IsShortUuid = true;
    c.Uuid[0] = uint8_t(uuid);
    c.Uuid[1] = uint8_t(uuid >> 8);
    c.AttributeHandle = handle;
    c.ValueHandle = uint16_t(handle + 1);
    c.Flags[1] = 1;  // readable
    return c;
}

battery::GattCharacteristic LongCharacteristic(const battery::GuidBytes& uuid, uint16_t handle) {
    battery::GattCharacteristic c = ShortCharacteristic(0, handle);
    c.IsShortUuid = false;
    c.Uuid = uuid;
    return c;
}

namespace {

constexpr int32_t kMoreData = int32_t(0x800700EA);
constexpr int32_t kNotFound = int32_t(0x80070490);

class SimGattService final : public battery::GattService {
public:
    SimGattService(const SimGattMember& m, std::shared_ptr<std::atomic<int>> open) : m_(m), open_(std::move(open)) {
        ++*open_;
    }
    ~SimGattService() override { --*open_; }

    std::pair<int32_t, uint32_t> CharacteristicCount() override {
        const uint32_t n = m_.CountOverride.value_or(uint32_t(m_.Characteristics.size()));
        return {n ? kMoreData : kNotFound, n};
    }
    std::pair<int32_t, std::vector<battery::GattCharacteristic>> Characteristics(uint32_t count) override {
        std::vector<battery::GattCharacteristic> out;
        for (const auto& c : m_.Characteristics) {
            if (out.size() >= count) break;
            out.push_back(c.Def);
        }
        if (count < m_.Characteristics.size()) return {kMoreData, {}};
        return {0, out};
    }
    uint32_t ValueSize(const battery::GattCharacteristic& c, uint32_t flags) override {
        const auto* v = value(c, flags);
        return v ? uint32_t(4 + v->size()) : 0;
    }
    std::pair<int32_t, std::vector<uint8_t>> Value(const battery::GattCharacteristic& c, uint32_t flags,
                                                   uint32_t bufferBytes) override {
        std::vector<uint8_t> buf(bufferBytes, 0);
        const auto* v = value(c, flags);
        if (!v) return {kNotFound, buf};
        if (bufferBytes < 4 + v->size()) return {kMoreData, buf};
        const uint32_t n = uint32_t(v->size());
        for (int i = 0; i < 4; ++i)
            buf[i] = uint8_t(n >> (8 * i));
        std::copy(v->begin(), v->end(), buf.begin() + 4);
        return {0, buf};
    }

private:
    // What Windows answers: the cache when asked for it, or asked nothing and holding a value; the
    // device otherwise (after the wait of a device out of range).
    const std::vector<uint8_t>* value(const battery::GattCharacteristic& c, uint32_t flags) const {
        for (const auto& s : m_.Characteristics) {
            if (s.Def.AttributeHandle != c.AttributeHandle) continue;
            const bool fromCache =
                (flags & battery::kGattFromCache) || (!(flags & battery::kGattFromDevice) && s.Cached);
            if (fromCache) return s.Cached ? &*s.Cached : nullptr;
            if (s.Hang) s.Hang->Wait();
            return s.Forced ? &*s.Forced : nullptr;
        }
        return nullptr;
    }

    SimGattMember m_;
    std::shared_ptr<std::atomic<int>> open_;
};

}  // namespace

std::optional<std::vector<std::optional<battery::GattMember>>> SimGattPort::BatteryServiceMembers() {
    if (Missing) return std::nullopt;
    std::vector<std::optional<battery::GattMember>> out;
    for (const auto& m : Members) {
        if (m.DetailFails)
            out.emplace_back();
        else
            out.push_back(battery::GattMember{m.Path, m.Node});
    }
    return out;
}

std::unique_ptr<battery::GattService> SimGattPort::Open(std::u16string_view path) {
    for (const auto& m : Members)
        if (!m.DetailFails && m.Path == path) {
            if (m.OpenFails) return nullptr;
            return std::make_unique<SimGattService>(m, open_);
        }
    return nullptr;
}

uint32_t SimXInput::GetState(int index) {
    if (index < 0 || index > 3 || !Slots[index]) return 1167;  // ERROR_DEVICE_NOT_CONNECTED
    return Slots[index]->StateResult;
}

battery::XInputBattery SimXInput::GetBatteryInformation(int index) {
    if (index < 0 || index > 3 || !Slots[index]) return {1167, 0, 0};
    const auto& s = *Slots[index];
    return {s.BatteryResult, s.BatteryType, s.BatteryLevel};
}

// ---- the advertisement objects ----

namespace {

constexpr HRESULT kOK = 0, kFail = HRESULT(0x80004005), kNoInterface = HRESULT(0x80004002),
                  kBounds = HRESULT(0x8000000B), kNotImpl = HRESULT(0x80004001);

struct FakeString {
    std::u16string Text;
};
int gStringsLive = 0;  // handed out and not yet freed (the tests run the handler on one thread)

const char16_t* rawBuffer(battery::com::HString s, uint32_t* len) {
    auto* f = static_cast<FakeString*>(s);
    if (len) *len = uint32_t(f->Text.size());
    return f->Text.data();
}
HRESULT deleteString(battery::com::HString s) {
    delete static_cast<FakeString*>(s);
    --gStringsLive;
    return kOK;
}

// Every fake starts with its table and its count.
struct Header {
    const void* const* Table;
    int Refs;
};

uint32_t addRef(void* self) {
    return uint32_t(++static_cast<Header*>(self)->Refs);
}
uint32_t release(void* self) {
    return uint32_t(--static_cast<Header*>(self)->Refs);
}
HRESULT queryUnknown(void* self, const Guid* iid, void** out) {
    if (!out) return kNoInterface;
    *out = nullptr;
    if (!iid || !(*iid == battery::com::kIIDUnknown)) return kNoInterface;
    addRef(self);
    *out = self;
    return kOK;
}
HRESULT notImpl(void*) {
    return kNotImpl;
}

#define BEXO_FN(f) reinterpret_cast<const void*>(&(f))
#define BEXO_INSPECTABLE(qi) \
    BEXO_FN(qi), BEXO_FN(addRef), BEXO_FN(release), BEXO_FN(notImpl), BEXO_FN(notImpl), BEXO_FN(notImpl)

struct BufferObj;
struct ByteAccessObj {
    Header H;
    BufferObj* Owner;
};
struct BufferObj {
    Header H;
    const FakeAdvert::Buffer* Def;
    ByteAccessObj Access;
};

HRESULT bufferQuery(void* self, const Guid* iid, void** out) {
    auto* b = static_cast<BufferObj*>(self);
    if (out && iid && *iid == battery::com::kIIDBufferByteAccess && !b->Def->NoByteAccess) {
        addRef(&b->Access);
        *out = &b->Access;
        return kOK;
    }
    return queryUnknown(self, iid, out);
}
HRESULT bufferLength(void* self, uint32_t* len) {
    const auto* d = static_cast<BufferObj*>(self)->Def;
    if (d->FailLength) return kFail;
    *len = d->Length.value_or(uint32_t(d->Bytes.size()));
    return kOK;
}
HRESULT bufferCapacity(void* self, uint32_t* cap) {
    return bufferLength(self, cap);
}
HRESULT byteAccessBuffer(void* self, uint8_t** out) {
    const auto* d = static_cast<ByteAccessObj*>(self)->Owner->Def;
    // A claimed length beyond the real bytes points into a buffer big enough for the claim.
    static std::vector<uint8_t> padded;
    if (d->NullBytes) {
        *out = nullptr;
        return kOK;
    }
    const uint32_t len = d->Length.value_or(uint32_t(d->Bytes.size()));
    if (len > d->Bytes.size()) {
        padded.assign(d->Bytes.begin(), d->Bytes.end());
        padded.resize(len, 0);
        *out = padded.data();
    } else {
        *out = const_cast<uint8_t*>(d->Bytes.data());
    }
    return kOK;
}
const void* const kBufferTable[] = {BEXO_INSPECTABLE(bufferQuery), BEXO_FN(bufferCapacity), BEXO_FN(bufferLength)};
const void* const kByteAccessTable[] = {BEXO_FN(queryUnknown), BEXO_FN(addRef), BEXO_FN(release),
                                        BEXO_FN(byteAccessBuffer)};

struct MfrObj {
    Header H;
    const FakeAdvert::Manufacturer* Def;
    BufferObj* Data;
};
HRESULT mfrCompany(void* self, uint16_t* out) {
    const auto* m = static_cast<MfrObj*>(self);
    if (m->Def->FailCompany) return kFail;
    *out = m->Def->Company;
    return kOK;
}
HRESULT mfrData(void* self, void** out) {
    auto* m = static_cast<MfrObj*>(self);
    if (m->Def->FailData) return kFail;
    addRef(m->Data);
    *out = m->Data;
    return kOK;
}
const void* const kMfrTable[] = {BEXO_INSPECTABLE(queryUnknown), BEXO_FN(mfrCompany), BEXO_FN(notImpl),
                                 BEXO_FN(mfrData)};

struct SectionObj {
    Header H;
    const FakeAdvert::Section* Def;
    BufferObj* Data;
};
HRESULT sectionType(void* self, uint8_t* out) {
    const auto* s = static_cast<SectionObj*>(self);
    if (s->Def->FailType) return kFail;
    *out = s->Def->Type;
    return kOK;
}
HRESULT sectionData(void* self, void** out) {
    auto* s = static_cast<SectionObj*>(self);
    if (s->Def->FailData) return kFail;
    addRef(s->Data);
    *out = s->Data;
    return kOK;
}
const void* const kSectionTable[] = {BEXO_INSPECTABLE(queryUnknown), BEXO_FN(sectionType), BEXO_FN(notImpl),
                                     BEXO_FN(sectionData)};

struct VectorObj {
    Header H;
    std::vector<Header*> Items;
    std::optional<uint32_t> Claimed;
    int* Fetched;
};
HRESULT vectorGetAt(void* self, uint32_t i, void** out) {
    auto* v = static_cast<VectorObj*>(self);
    if (i >= v->Items.size()) return kBounds;
    addRef(v->Items[i]);
    ++*v->Fetched;
    *out = v->Items[i];
    return kOK;
}
HRESULT vectorSize(void* self, uint32_t* out) {
    auto* v = static_cast<VectorObj*>(self);
    *out = v->Claimed.value_or(uint32_t(v->Items.size()));
    return kOK;
}
const void* const kVectorTable[] = {BEXO_INSPECTABLE(queryUnknown), BEXO_FN(vectorGetAt), BEXO_FN(vectorSize)};

struct AdvObj {
    Header H;
    FakeAdvert* Def;
    VectorObj* Mfr;
    VectorObj* Sections;
};
HRESULT advLocalName(void* self, battery::com::HString* out) {
    const auto* a = static_cast<AdvObj*>(self);
    if (a->Def->FailLocalName) return kFail;
    if (!a->Def->LocalName) {
        *out = nullptr;
        return kOK;
    }
    ++gStringsLive;
    *out = new FakeString{*a->Def->LocalName};
    return kOK;
}
HRESULT advMfr(void* self, void** out) {
    auto* a = static_cast<AdvObj*>(self);
    if (a->Def->FailManufacturerVector) return kFail;
    addRef(a->Mfr);
    *out = a->Mfr;
    return kOK;
}
HRESULT advSections(void* self, void** out) {
    auto* a = static_cast<AdvObj*>(self);
    if (a->Def->FailSectionsVector) return kFail;
    addRef(a->Sections);
    *out = a->Sections;
    return kOK;
}
const void* const kAdvTable[] = {BEXO_INSPECTABLE(queryUnknown),
                                 BEXO_FN(notImpl),
                                 BEXO_FN(notImpl),
                                 BEXO_FN(advLocalName),
                                 BEXO_FN(notImpl),
                                 BEXO_FN(notImpl),
                                 BEXO_FN(advMfr),
                                 BEXO_FN(advSections)};

struct ArgsObj {
    Header H;
    FakeAdvert* Def;
    AdvObj* Adv;
};
HRESULT argsSignal(void* self, int16_t* out) {
    const auto* a = static_cast<ArgsObj*>(self);
    if (a->Def->FailSignal) return kFail;
    *out = a->Def->SignalDBm;
    return kOK;
}
HRESULT argsAddress(void* self, uint64_t* out) {
    const auto* a = static_cast<ArgsObj*>(self);
    if (a->Def->FailAddress) return kFail;
    *out = a->Def->Address;
    return kOK;
}
HRESULT argsAdvertisement(void* self, void** out) {
    auto* a = static_cast<ArgsObj*>(self);
    if (a->Def->FailAdvertisement) return kFail;
    if (a->Def->NullAdvertisement) {
        *out = nullptr;
        return kOK;
    }
    addRef(a->Adv);
    *out = a->Adv;
    return kOK;
}
const void* const kArgsTable[] = {
    BEXO_INSPECTABLE(queryUnknown), BEXO_FN(argsSignal), BEXO_FN(argsAddress), BEXO_FN(notImpl), BEXO_FN(notImpl),
    BEXO_FN(argsAdvertisement)};

#undef BEXO_INSPECTABLE
#undef BEXO_FN

}  // namespace

battery::com::StringFns FakeStrings() {
    battery::com::StringFns f;
    f.GetRawBuffer = rawBuffer;
    f.Delete = deleteString;
    return f;
}

struct FakeAdvert::Impl {
    std::deque<BufferObj> Buffers;
    std::deque<MfrObj> Mfrs;
    std::deque<SectionObj> Sections;
    std::deque<VectorObj> Vectors;
    std::optional<AdvObj> Adv;
    std::optional<ArgsObj> Args;
    int Fetched = 0;
    int StringsAtStart = 0;
};

FakeAdvert::FakeAdvert() : impl_(std::make_unique<Impl>()) {}
FakeAdvert::~FakeAdvert() = default;

void* FakeAdvert::Args() {
    Impl& m = *impl_;
    if (m.Args) return &*m.Args;
    m.StringsAtStart = gStringsLive;
    auto buffer = [&](const Buffer& def) {
        BufferObj& b = m.Buffers.emplace_back();
        b.H = {kBufferTable, 1};
        b.Def = &def;
        b.Access = {{kByteAccessTable, 1}, &b};
        return &b;
    };
    VectorObj& mv = m.Vectors.emplace_back();
    mv.H = {kVectorTable, 1};
    mv.Claimed = ManufacturerCount;
    mv.Fetched = &m.Fetched;
    for (const auto& d : ManufacturerData) {
        MfrObj& o = m.Mfrs.emplace_back();
        o.H = {kMfrTable, 1};
        o.Def = &d;
        o.Data = buffer(d.Data);
        mv.Items.push_back(&o.H);
    }
    VectorObj& sv = m.Vectors.emplace_back();
    sv.H = {kVectorTable, 1};
    sv.Claimed = SectionCount;
    sv.Fetched = &m.Fetched;
    for (const auto& d : Sections) {
        SectionObj& o = m.Sections.emplace_back();
        o.H = {kSectionTable, 1};
        o.Def = &d;
        o.Data = buffer(d.Data);
        sv.Items.push_back(&o.H);
    }
    m.Adv.emplace(AdvObj{{kAdvTable, 1}, this, &mv, &sv});
    m.Args.emplace(ArgsObj{{kArgsTable, 1}, this, &*m.Adv});
    return &*m.Args;
}

bool FakeAdvert::AllReleased() const {
    const Impl& m = *impl_;
    auto one = [](const Header& h) { return h.Refs == 1; };
    for (const auto& b : m.Buffers)
        if (!one(b.H) || !one(b.Access.H)) return false;
    for (const auto& o : m.Mfrs)
        if (!one(o.H)) return false;
    for (const auto& o : m.Sections)
        if (!one(o.H)) return false;
    for (const auto& v : m.Vectors)
        if (!one(v.H)) return false;
    if (m.Adv && !one(m.Adv->H)) return false;
    if (m.Args && !one(m.Args->H)) return false;
    return gStringsLive == m.StringsAtStart;
}

int FakeAdvert::ItemsFetched() const {
    return impl_->Fetched;
}

}  // namespace bexo::sim
