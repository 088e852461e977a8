#include <windows.h>

#include <bcrypt.h>

#include "base/format.h"
#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {

Result<std::string> Sha256Digest(std::string_view data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    NTSTATUS s = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (s < 0) return Fail(Sprintf("sha256: BCryptOpenAlgorithmProvider: 0x%08X", static_cast<uint32_t>(s)));
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string md(32, '\0');
    s = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
    size_t done = 0;
    while (s >= 0 && done < data.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - done, 1u << 30));
        s = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done)), chunk, 0);
        done += chunk;
    }
    if (s >= 0) s = BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(md.data()), 32, 0);
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (s < 0) return Fail(Sprintf("sha256: hashing failed: 0x%08X", static_cast<uint32_t>(s)));
    return md;
}

Result<std::string> Sha256Hex(std::string_view data) {
    auto md = Sha256Digest(data);
    if (!md) return Fail(md.error());
    return Hex(*md);
}

}  // namespace bexo::updater
