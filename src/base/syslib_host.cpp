#include "base/syslib.h"

namespace bexo {

// The native program has no optional system libraries: every lookup reports the feature as absent.
void* FindSystemFunction(const char*, const char*) {
    return nullptr;
}

}  // namespace bexo
