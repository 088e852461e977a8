// The signature file comes from the network beside the asset: whatever its bytes, reading it never
// crashes, what it accepts is 64 bytes that write back to the same digits, and no made-up signature
// checks out against the key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bexo::updater;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto sig = ParseSignatureFile(text);
    if (!sig) return 0;
    if (sig->size() != kSignatureBytes) std::abort();
    auto again = ParseSignatureFile(FormatSignatureFile(*sig));
    if (!again || *again != *sig) std::abort();
    // A fixed key (a point of P-256: the generator); no signature from the input checks out.
    static const std::string key = *Unhex(
        "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    if (VerifySignature("Bexo.exe", key, *sig)) std::abort();
    return 0;
}
