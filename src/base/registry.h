#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bexo {

// The current user's registry as our code needs it. An empty member is a facility this build lacks
// (the native program has no registry): reads then give their default.
struct Registry {
    // A value read as a 32-bit number whatever its stored type; none when the key or value is missing.
    std::function<std::optional<uint32_t>(const std::string& subkey, const std::string& name)> ReadDWORD;
};

// The real one on Windows; an empty port natively.
Registry CurrentUserRegistry();

// The value, or def when the port has no reader or the read fails.
uint32_t readRegistryDWORD(const Registry& reg, const std::string& subkey, const std::string& name, uint32_t def);

}  // namespace bexo
