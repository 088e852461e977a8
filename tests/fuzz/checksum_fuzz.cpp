// A checksum file comes from the network: whatever its bytes, checking never crashes, and it only
// verifies data whose digest is its first field.
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/sha256.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string digest = bexo::updater::Sha256Hex("hello").value();
    if (bexo::updater::VerifySHA256("hello", text)) {
        // Only a file that starts (after white space) with the digest, in either case, verifies.
        std::string first;
        size_t i = text.find_first_not_of(" \t\r\n\v\f");
        if (i == std::string_view::npos) std::abort();
        for (; i < text.size() && first.size() < 64; ++i) first += static_cast<char>(std::tolower(text[i]));
        if (first != digest) std::abort();
    }
    return 0;
}
