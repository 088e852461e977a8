#pragma once

#include <cstdint>
#include <string>

// The binary interface of COM and Windows Runtime objects, as far as our code uses it. Objects are
// reached through their interface tables: the first word of an object points to its table, and every
// method takes the object first (on x64 that is the platform's calling convention too, so the same code
// calls a real object on Windows and a hand-built one in a native test).
namespace bexo::winrt {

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

// The entries of IUnknown, first in every table.
namespace slot {
inline constexpr int QueryInterface = 0, AddRef = 1, Release = 2;
}  // namespace slot

// Calls entry n of the object's table.
template <class R, class... A>
R Call(void* obj, int n, A... args) {
    void** table = *static_cast<void***>(obj);
    return reinterpret_cast<R (*)(void*, A...)>(table[n])(obj, args...);
}

// The interface iid of obj with a reference of its own, or null (also for a null obj).
void* QueryInterface(void* obj, const Guid& iid);
// Drops one reference; a null obj is ignored.
void Release(void* obj);

// A Windows Runtime string handle and the functions that read and free one (loaded at run time).
using HString = void*;
struct StringFns {
    const char16_t* (*GetRawBuffer)(HString s, uint32_t* length) = nullptr;
    HRESULT (*Delete)(HString s) = nullptr;
};
std::string ReadHString(const StringFns& fns, HString s);
void DeleteHString(const StringFns& fns, HString s);

}  // namespace bexo::winrt
