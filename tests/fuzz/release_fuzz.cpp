// The release feed comes from the network: whatever its bytes, reading it never crashes, and a
// release it accepts only carries addresses of the six asset names, with CanApplyInApp consistent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto rel = bexo::updater::ParseRelease(text);
    if (!rel) return 0;
    const int c = bexo::updater::CompareSemver("1.4.0", rel->TagName);
    if (c < -1 || c > 1) std::abort();
    if (bexo::updater::CompareSemver(rel->TagName, rel->TagName) != 0) std::abort();
    if (bexo::updater::CompareSemver(rel->TagName, "1.4.0") != -c) std::abort();
    const bool apply = (!rel->ExeURL.empty() && !rel->ChecksumURL.empty() && !rel->SignatureURL.empty()) ||
                       (!rel->MSIURL.empty() && !rel->MSIChecksumURL.empty() && !rel->MSISignatureURL.empty());
    if (apply != rel->CanApplyInApp()) std::abort();
    return 0;
}
