#include "base/syslib.h"

namespace bexo {

Status SystemLibrary::Check() const {
    if (missing_.empty()) return {};
    return Fail(missing_ + " is not available (" + library_ + " is missing or lacks it)");
}

}  // namespace bexo
