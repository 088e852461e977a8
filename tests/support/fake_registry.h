#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/registry.h"

namespace bexo::test {

// The current user's hive as a map; a key must exist before Update can open it, as in the registry.
class FakeRegistry final : public reg::UserRegistry {
public:
    std::map<std::string, std::map<std::string, reg::Value>> keys;

    std::optional<uint32_t> ReadDWORD(std::string_view key, std::string_view name) override {
        auto k = keys.find(std::string(key));
        if (k == keys.end()) return std::nullopt;
        auto v = k->second.find(std::string(name));
        if (v == k->second.end() || v->second.Type != reg::Value::Kind::Dword) return std::nullopt;
        return v->second.Number;
    }
    std::optional<uint32_t> ValueSize(std::string_view key, std::string_view name) override {
        auto k = keys.find(std::string(key));
        if (k == keys.end()) return std::nullopt;
        auto v = k->second.find(std::string(name));
        if (v == k->second.end()) return std::nullopt;
        return v->second.Type == reg::Value::Kind::Dword ? 4u : static_cast<uint32_t>((v->second.Text.size() + 1) * 2);
    }
    Status Update(std::string_view key, const std::vector<reg::Value>& set,
                  const std::vector<std::string>& remove) override {
        auto k = keys.find(std::string(key));
        if (k == keys.end()) return Fail("RegOpenKeyEx: the system cannot find the file specified");
        for (const auto& n : remove)
            k->second.erase(n);
        for (const auto& v : set)
            k->second[v.Name] = v;
        return {};
    }
    Status CreateWithValues(std::string_view key, const std::vector<reg::Value>& values) override {
        auto& k = keys[std::string(key)];
        for (const auto& v : values)
            k[v.Name] = v;
        return {};
    }
    Status DeleteKey(std::string_view key) override {
        if (!keys.erase(std::string(key))) return Fail("RegDeleteKey: not found");
        return {};
    }
};

}  // namespace bexo::test
