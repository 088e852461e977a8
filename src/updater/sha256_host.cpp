#include <openssl/evp.h>

#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {

Result<std::string> Sha256Digest(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr) != 1 || n != 32)
        return Fail("sha256: digest failed");
    return std::string(reinterpret_cast<char*>(md), n);
}

Result<std::string> Sha256Hex(std::string_view data) {
    auto md = Sha256Digest(data);
    if (!md) return Fail(md.error());
    return Hex(*md);
}

}  // namespace bexo::updater
