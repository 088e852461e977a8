#pragma once

namespace bexo {

// The identifier of this process (platform adapter).
long CurrentProcessID();

}  // namespace bexo
