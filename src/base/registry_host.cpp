#include "base/registry.h"

namespace bexo::reg {
namespace {

class NoRegistry final : public UserRegistry {
public:
    std::optional<uint32_t> ReadDWORD(std::string_view, std::string_view) override { return std::nullopt; }
    std::optional<uint32_t> ValueSize(std::string_view, std::string_view) override { return std::nullopt; }
    Status Update(std::string_view, const std::vector<Value>&, const std::vector<std::string>&) override {
        return Fail("the registry needs Windows");
    }
    Status CreateWithValues(std::string_view, const std::vector<Value>&) override {
        return Fail("the registry needs Windows");
    }
    Status DeleteKey(std::string_view) override { return Fail("the registry needs Windows"); }
};

}  // namespace

UserRegistry& CurrentUser() {
    static NoRegistry registry;
    return registry;
}

}  // namespace bexo::reg
