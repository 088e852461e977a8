#include <windows.h>

#include "base/registry.h"
#include "base/win32_util.h"

namespace bexo::reg {
namespace {

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (h) RegCloseKey(h);
    }
    HKEY h = nullptr;
};

LSTATUS setValue(HKEY key, const Value& v) {
    const std::wstring name = win::Wide(v.Name);
    if (v.Type == Value::Kind::Dword) {
        const DWORD n = v.Number;
        return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    }
    const std::wstring text = win::Wide(v.Text);
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class SystemRegistry final : public UserRegistry {
public:
    std::optional<uint32_t> ReadDWORD(std::string_view key, std::string_view name) override {
        Key k;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, win::Wide(key).c_str(), 0, KEY_READ, &k.h) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0, value = 0, size = sizeof(value);
        // The stored type is not checked: the first four bytes are the number.
        if (RegQueryValueExW(k.h, win::Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return uint32_t(value);
    }

    std::optional<uint32_t> ValueSize(std::string_view key, std::string_view name) override {
        Key k;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, win::Wide(key).c_str(), 0, KEY_READ, &k.h) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD size = 0;
        if (RegQueryValueExW(k.h, win::Wide(name).c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return size;
    }

    Status Update(std::string_view key, const std::vector<Value>& set,
                  const std::vector<std::string>& remove) override {
        Key k;
        if (const LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, win::Wide(key).c_str(), 0, KEY_SET_VALUE, &k.h);
            rc != ERROR_SUCCESS)
            return Fail(win::CodeError("RegOpenKeyEx " + std::string(key), static_cast<DWORD>(rc)));
        for (const std::string& name : remove)
            RegDeleteValueW(k.h, win::Wide(name).c_str());
        for (const Value& v : set) {
            if (const LSTATUS rc = setValue(k.h, v); rc != ERROR_SUCCESS)
                return Fail(win::CodeError("RegSetValueEx " + v.Name, static_cast<DWORD>(rc)));
        }
        return {};
    }

    Status CreateWithValues(std::string_view key, const std::vector<Value>& values) override {
        Key k;
        if (const LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, win::Wide(key).c_str(), 0, nullptr, 0, KEY_WRITE,
                                               nullptr, &k.h, nullptr);
            rc != ERROR_SUCCESS)
            return Fail(win::CodeError("RegCreateKeyEx " + std::string(key), static_cast<DWORD>(rc)));
        for (const Value& v : values)
            setValue(k.h, v);
        return {};
    }

    Status DeleteKey(std::string_view key) override {
        if (const LSTATUS rc = RegDeleteKeyW(HKEY_CURRENT_USER, win::Wide(key).c_str()); rc != ERROR_SUCCESS)
            return Fail(win::CodeError("RegDeleteKey " + std::string(key), static_cast<DWORD>(rc)));
        return {};
    }
};

}  // namespace

UserRegistry& CurrentUser() {
    static SystemRegistry registry;
    return registry;
}

}  // namespace bexo::reg
