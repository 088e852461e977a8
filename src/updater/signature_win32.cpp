#include "base/format.h"
#include "updater/bcrypt_win32.h"
#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {
namespace {

Error ntError(const char* what, NTSTATUS s) {
    return Error(Sprintf("%s: 0x%08X", what, static_cast<uint32_t>(s)));
}

}  // namespace

Status VerifySignature(std::string_view data, std::string_view publicKey, std::string_view signature) {
    if (publicKey.size() != kPublicKeyBytes) return Fail("signature: the public key is not 64 bytes");
    if (signature.size() != kSignatureBytes) return Fail("signature: not 64 bytes");
    auto md = Sha256Digest(data);
    if (!md) return Fail(md.error());
    auto api = BCrypt();
    if (!api) return Fail(Wrap("signature", api.error()));
    const BCryptFunctions& b = **api;
    // An ECC public blob: the header, then X and Y.
    std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
    auto* head = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    head->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    head->cbKey = 32;
    blob.append(publicKey);
    BCRYPT_ALG_HANDLE alg = nullptr;
    NTSTATUS s = b.openAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (s < 0) return Fail(ntError("signature: BCryptOpenAlgorithmProvider(ECDSA_P256)", s));
    BCRYPT_KEY_HANDLE key = nullptr;
    s = b.importKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, reinterpret_cast<PUCHAR>(blob.data()),
                        static_cast<ULONG>(blob.size()), 0);
    if (s < 0) {
        b.closeAlgorithmProvider(alg, 0);
        return Fail(ntError("signature: the public key is not a P-256 point", s));
    }
    s = b.verifySignature(key, nullptr, reinterpret_cast<PUCHAR>(md->data()), 32,
                          reinterpret_cast<PUCHAR>(const_cast<char*>(signature.data())), 64, 0);
    b.destroyKey(key);
    b.closeAlgorithmProvider(alg, 0);
    if (s < 0) return Fail("signature does not verify");
    return {};
}

// Signing is the release tooling's, which runs natively.
Result<std::string> SignWithPrivateKey(std::string_view, std::string_view) {
    return Fail("signing runs in the release tooling (native build)");
}
Result<std::string> PublicKeyOfPrivateKey(std::string_view) {
    return Fail("signing runs in the release tooling (native build)");
}
Result<std::string> SignatureToDER(std::string_view) {
    return Fail("signing runs in the release tooling (native build)");
}
Result<std::string> SignatureFromDER(std::string_view) {
    return Fail("signing runs in the release tooling (native build)");
}

}  // namespace bexo::updater
