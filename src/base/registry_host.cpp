#include "base/registry.h"

namespace bexo {

Registry CurrentUserRegistry() {
    return {};
}

}  // namespace bexo
