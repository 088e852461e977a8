#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The current user's registry, as much of it as the theme switches, autostart and the uninstall entry
// need. Key paths are relative to the current user's hive, with backslashes.
namespace bexo::reg {

struct Value {
    enum class Kind { String, Dword };
    std::string Name;
    Kind Type = Kind::String;
    std::string Text;     // String: written as UTF-16 with its terminating NUL
    uint32_t Number = 0;  // Dword

    static Value Str(std::string name, std::string text) { return {std::move(name), Kind::String, std::move(text), 0}; }
    static Value Dword(std::string name, uint32_t n) { return {std::move(name), Kind::Dword, {}, n}; }
};

class UserRegistry {
public:
    virtual ~UserRegistry() = default;
    // A value read as a 32-bit number whatever its stored type; none when the key or value is missing.
    virtual std::optional<uint32_t> ReadDWORD(std::string_view key, std::string_view name) = 0;
    // The data size of a value in bytes; none when the key or the value is missing (read access).
    virtual std::optional<uint32_t> ValueSize(std::string_view key, std::string_view name) = 0;
    // Opens an existing key for setting values, sets and deletes values in it and closes it. A failure
    // to open the key is the error; so is a failing set; deleting a missing value is not.
    virtual Status Update(std::string_view key, const std::vector<Value>& set,
                          const std::vector<std::string>& remove) = 0;
    // Creates the key (or opens it) for writing and writes the values in order; the errors of single
    // writes are ignored, a failure to create the key is not.
    virtual Status CreateWithValues(std::string_view key, const std::vector<Value>& values) = 0;
    // Deletes a key that has no subkeys.
    virtual Status DeleteKey(std::string_view key) = 0;
};

// The system's registry on Windows, one for the life of the process; natively reads find nothing and
// writes fail with an error that says so.
UserRegistry& CurrentUser();

}  // namespace bexo::reg
