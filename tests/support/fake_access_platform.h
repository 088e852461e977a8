#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/winrt_abi.h"
#include "ui/access/uia.h"

namespace bexo::test {

// The system side of the accessibility objects for native tests: BSTRs with their length prefix like
// SysAllocStringLen makes them, arrays as plain vectors, and a client area placed on a made-up screen.
// Everything handed out is freed with the platform.
class FakeAccessPlatform : public ui::uia::Platform {
public:
    struct IntArray {
        std::vector<int32_t> v;
    };
    struct UnknownArray {
        std::vector<void*> items;  // holds a reference to each
    };

    ui::rectF client{100, 200, 364, 300};

    ~FakeAccessPlatform() override {
        for (auto& a : unknownArrays_)
            for (void* p : a->items)
                winrt::Release(p);
    }

    char16_t* NewString(std::u16string_view s) override {
        auto buf = std::make_unique<char16_t[]>(s.size() + 3);
        const uint32_t bytes = uint32_t(s.size() * 2);
        std::memcpy(buf.get(), &bytes, 4);
        std::memcpy(buf.get() + 2, s.data(), s.size() * 2);
        buf[s.size() + 2] = 0;
        char16_t* out = buf.get() + 2;
        strings_.push_back(std::move(buf));
        return out;
    }
    void* NewIntArray(std::span<const int32_t> v) override {
        intArrays_.push_back(std::make_unique<IntArray>(IntArray{{v.begin(), v.end()}}));
        return intArrays_.back().get();
    }
    void* NewUnknownArray(std::span<void* const> items) override {
        unknownArrays_.push_back(std::make_unique<UnknownArray>(UnknownArray{{items.begin(), items.end()}}));
        return unknownArrays_.back().get();
    }
    void* HostProvider() override { return nullptr; }
    void* WindowAccessible() override { return nullptr; }
    ui::rectF ClientOnScreen() override { return client; }

private:
    std::vector<std::unique_ptr<char16_t[]>> strings_;
    std::vector<std::unique_ptr<IntArray>> intArrays_;
    std::vector<std::unique_ptr<UnknownArray>> unknownArrays_;
};

// A reference to a COM object, released at the end of the scope.
struct ComRef {
    void* p = nullptr;
    ComRef() = default;
    explicit ComRef(void* q) : p(q) {}
    ~ComRef() { winrt::Release(p); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& o) noexcept : p(o.p) { o.p = nullptr; }
    ComRef& operator=(ComRef&& o) noexcept {
        if (this != &o) {
            winrt::Release(p);
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    void** put() {
        winrt::Release(p);
        p = nullptr;
        return &p;
    }
    explicit operator bool() const { return p != nullptr; }
};

// Reading a UI Automation element through its tables, the way a client does.
namespace uiaclient {

using namespace ui::uia;
using winrt::Call;

inline ui::uia::Variant Property(void* simple, int id) {
    Variant v;
    Call<HRESULT>(simple, slot::GetPropertyValue, id, &v);
    return v;
}
inline std::string Name(void* simple) {
    Variant v = Property(simple, prop::Name);
    return v.vt == kVtBstr ? ReadBstr(static_cast<const char16_t*>(v.ptr)) : std::string();
}
inline std::string AutomationId(void* simple) {
    Variant v = Property(simple, prop::AutomationId);
    return v.vt == kVtBstr ? ReadBstr(static_cast<const char16_t*>(v.ptr)) : std::string();
}
inline int ControlType(void* simple) {
    return Property(simple, prop::ControlType).i4;
}
inline bool Flag(void* simple, int id) {
    Variant v = Property(simple, id);
    return v.vt == kVtBool && v.boolean != 0;
}
// The other interface of the same object.
inline ComRef As(void* obj, const winrt::Guid& iid) {
    return ComRef(winrt::QueryInterface(obj, iid));
}
// Fragment navigation; the result is the Simple interface, or empty.
inline ComRef Navigate(void* simple, int dir) {
    ComRef frag = As(simple, kIIDFragment);
    ComRef to;
    if (!frag || Call<HRESULT>(frag.p, slot::Navigate, dir, to.put()) != 0 || !to) return {};
    return As(to.p, kIIDSimple);
}
inline ComRef Pattern(void* simple, int id) {
    ComRef p;
    Call<HRESULT>(simple, slot::GetPatternProvider, id, p.put());
    return p;
}
inline UiaRect Bounds(void* simple) {
    ComRef frag = As(simple, kIIDFragment);
    UiaRect r;
    if (frag) Call<HRESULT>(frag.p, slot::BoundingRectangle, &r);
    return r;
}

}  // namespace uiaclient

}  // namespace bexo::test
