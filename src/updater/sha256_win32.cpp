#include "base/format.h"
#include "updater/bcrypt_win32.h"
#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {

Result<std::string> Sha256Digest(std::string_view data) {
    auto api = BCrypt();
    if (!api) return Fail(Wrap("sha256", api.error()));
    const BCryptFunctions& b = **api;
    BCRYPT_ALG_HANDLE alg = nullptr;
    NTSTATUS s = b.openAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (s < 0) return Fail(Sprintf("sha256: BCryptOpenAlgorithmProvider: 0x%08X", static_cast<uint32_t>(s)));
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string md(32, '\0');
    s = b.createHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
    size_t done = 0;
    while (s >= 0 && done < data.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - done, 1u << 30));
        s = b.hashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done)), chunk, 0);
        done += chunk;
    }
    if (s >= 0) s = b.finishHash(hash, reinterpret_cast<PUCHAR>(md.data()), 32, 0);
    if (hash) b.destroyHash(hash);
    b.closeAlgorithmProvider(alg, 0);
    if (s < 0) return Fail(Sprintf("sha256: hashing failed: 0x%08X", static_cast<uint32_t>(s)));
    return md;
}

Result<std::string> Sha256Hex(std::string_view data) {
    auto md = Sha256Digest(data);
    if (!md) return Fail(md.error());
    return Hex(*md);
}

}  // namespace bexo::updater
