#include "base/registry.h"

namespace bexo {

uint32_t readRegistryDWORD(const Registry& reg, const std::string& subkey, const std::string& name, uint32_t def) {
    if (!reg.ReadDWORD) return def;
    return reg.ReadDWORD(subkey, name).value_or(def);
}

}  // namespace bexo
