// ECDSA P-256 with SHA-256 through OpenSSL: the check the program makes, and the release tooling's
// signing. OpenSSL signs into, and verifies from, DER (a SEQUENCE of the two INTEGERs r and s); the
// files hold r‖s, so both ways go through ECDSA_SIG.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>

#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {
namespace {

template <class T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// The public key X‖Y as an OpenSSL key on the P-256 curve.
Result<PKey> publicKeyFrom(std::string_view xy) {
    if (xy.size() != kPublicKeyBytes) return Fail("signature: the public key is not 64 bytes");
    std::string point = "\x04" + std::string(xy);  // uncompressed
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return Fail("signature: cannot build the public key");
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || !key)
        return Fail("signature: the public key is not a P-256 point");
    return PKey(key);
}

bool isP256(EVP_PKEY* key) {
    char group[64] = {0};
    size_t n = 0;
    return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof group, &n) == 1 &&
           std::string_view(group, n) == "prime256v1";
}

// The private key in PEM text. An encrypted key asks for its pass phrase on the terminal (OpenSSL's
// own prompt); the key is never shown or written anywhere.
Result<PKey> privateKeyFrom(std::string_view pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) return Fail("the key file does not hold a PEM private key");
    PKey out(key);
    if (!isP256(key)) return Fail("the key is not an ECDSA P-256 key");
    return out;
}

}  // namespace

Result<std::string> SignatureToDER(std::string_view signature) {
    if (signature.size() != kSignatureBytes) return Fail("signature: not 64 bytes");
    Sig sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()) + 32, 32, nullptr);
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return Fail("signature: cannot convert to DER");
    }
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(sig.get(), &der);
    if (n <= 0) return Fail("signature: cannot convert to DER");
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
}

Result<std::string> SignatureFromDER(std::string_view der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        return Fail("signature: not a DER ECDSA signature");
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    std::string out(kSignatureBytes, '\0');
    // A number that needs more than 32 bytes is not a P-256 signature.
    if (BN_bn2binpad(r, reinterpret_cast<unsigned char*>(out.data()), 32) != 32 ||
        BN_bn2binpad(s, reinterpret_cast<unsigned char*>(out.data()) + 32, 32) != 32)
        return Fail("signature: not a P-256 signature");
    return out;
}

Status VerifySignature(std::string_view data, std::string_view publicKey, std::string_view signature) {
    auto key = publicKeyFrom(publicKey);
    if (!key) return Fail(key.error());
    auto der = SignatureToDER(signature);
    if (!der) return Fail(der.error());
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1)
        return Fail("signature: cannot start the check");
    const int ok = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(der->data()), der->size(),
                                    reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (ok != 1) return Fail("signature does not verify");
    return {};
}

Result<std::string> SignWithPrivateKey(std::string_view data, std::string_view pem) {
    auto key = privateKeyFrom(pem);
    if (!key) return Fail(key.error());
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
    size_t n = 0;
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return Fail("signing failed");
    std::string der(n, '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &n,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return Fail("signing failed");
    der.resize(n);
    return SignatureFromDER(der);
}

Result<std::string> PublicKeyOfPrivateKey(std::string_view pem) {
    auto key = privateKeyFrom(pem);
    if (!key) return Fail(key.error());
    unsigned char point[65];
    size_t n = 0;
    if (EVP_PKEY_get_octet_string_param(key->get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) != 1 || n != 65 ||
        point[0] != 0x04) {
        // Some keys carry their public point compressed; ask for it uncompressed.
        EVP_PKEY_set_utf8_string_param(key->get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed");
        if (EVP_PKEY_get_octet_string_param(key->get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) != 1 ||
            n != 65 || point[0] != 0x04)
            return Fail("cannot read the public key of the key");
    }
    return std::string(reinterpret_cast<char*>(point) + 1, 64);
}

}  // namespace bexo::updater
