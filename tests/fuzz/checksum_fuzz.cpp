// A checksum file comes from the network: whatever its bytes, checking never crashes, and it only
// verifies data whose digest is its first field.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/sha256.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::string digest = bexo::updater::Sha256Hex("hello").value();
    if (bexo::updater::VerifySHA256("hello", text)) {
        // Only a file that holds the digest (in either case) as its first field verifies: the digest is
        // in it, and nothing but white space comes before it.
        std::string lower(text);
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find(digest);
        if (at == std::string::npos) std::abort();
        for (size_t i = 0; i < at; ++i) {
            const unsigned char ch = static_cast<unsigned char>(lower[i]);
            if (std::isalnum(ch)) std::abort();
        }
    }
    return 0;
}
