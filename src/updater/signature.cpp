#include "updater/signature.h"

#include "base/format.h"
#include "base/unicode.h"

namespace bexo::updater {

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Result<std::string> Unhex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return Fail("odd number of hexadecimal digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return Fail("not a hexadecimal digit");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string FormatSignatureFile(std::string_view signature) {
    return Hex(signature) + "\n";
}

Result<std::string> ParseSignatureFile(std::string_view text) {
    const auto fields = unicode::Fields(unicode::TrimSpace(text));
    if (fields.empty() || fields[0].size() != kSignatureBytes * 2) return Fail("invalid signature file");
    auto sig = Unhex(fields[0]);
    if (!sig) return Fail("invalid signature file");
    return sig;
}

Result<std::string> ParsePublicKey(std::string_view hex) {
    auto key = Unhex(unicode::TrimSpace(hex));
    if (!key || key->size() != kPublicKeyBytes)
        return Fail(Sprintf("invalid public key: expected %d hexadecimal digits", kPublicKeyBytes * 2));
    return key;
}

}  // namespace bexo::updater
