#include <windows.h>

#include "base/registry.h"
#include "base/utf.h"

namespace bexo {

namespace {

std::wstring wide(const std::string& s) {
    std::u16string u = utf::ToUtf16(s);
    return std::wstring(u.begin(), u.end());
}

std::optional<uint32_t> readDWORD(const std::string& subkey, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof(value);
    // The stored type is not checked: the first four bytes are the number.
    LONG rc = RegQueryValueExW(key, wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return uint32_t(value);
}

}  // namespace

Registry CurrentUserRegistry() {
    return {readDWORD};
}

}  // namespace bexo
