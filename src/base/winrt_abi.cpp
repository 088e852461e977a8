#include "base/winrt_abi.h"

#include "base/utf.h"

namespace bexo::winrt {

const Guid kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const Guid kIIDAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

void* QueryInterface(void* obj, const Guid& iid) {
    if (!obj) return nullptr;
    void* out = nullptr;
    if (Call<HRESULT>(obj, slot::QueryInterface, &iid, &out) != kOK) return nullptr;
    return out;
}

void Release(void* obj) {
    if (obj) Call<uint32_t>(obj, slot::Release);
}

std::string ReadHString(const StringFns& fns, HString s) {
    if (!s || !fns.GetRawBuffer) return {};
    uint32_t len = 0;
    const char16_t* p = fns.GetRawBuffer(s, &len);
    if (!p || len == 0) return {};
    return utf::FromUtf16(std::u16string_view(p, len));
}

void DeleteHString(const StringFns& fns, HString s) {
    if (s && fns.Delete) fns.Delete(s);
}

}  // namespace bexo::winrt
