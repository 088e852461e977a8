// Release signatures: ECDSA P-256 with SHA-256, r‖s in the files, DER where OpenSSL wants it.
#include "updater/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "updater/test_key.h"

namespace bexo::test {
namespace {

using namespace updater;

TEST(Signature, SignedDataVerifiesAndNothingElseDoes) {
    const TestKey key, other;
    const std::string data = std::string(100000, 'E') + "the new program";
    const std::string sig = SignWithPrivateKey(data, key.pem).value();
    ASSERT_EQ(sig.size(), kSignatureBytes);
    EXPECT_TRUE(VerifySignature(data, key.publicKey, sig));
    std::string flipped = data;
    flipped[5000] ^= 1;
    std::string badSig = sig;
    badSig[40] ^= 0x10;
    const std::pair<const char*, Status> refused[] = {
        {"other data", VerifySignature(flipped, key.publicKey, sig)},
        {"another key", VerifySignature(data, other.publicKey, sig)},
        {"a changed signature", VerifySignature(data, key.publicKey, badSig)},
        {"all zero", VerifySignature(data, key.publicKey, std::string(64, '\0'))},
    };
    for (const auto& [what, st] : refused) {
        ASSERT_FALSE(st) << what;
        EXPECT_EQ(st.error().Message(), "signature does not verify") << what;
    }
    EXPECT_FALSE(VerifySignature(data, key.publicKey, sig.substr(0, 63)));
    EXPECT_FALSE(VerifySignature(data, std::string(64, '\x01'), sig)) << "not a point of the curve";
}

// OpenSSL signs into DER and reads DER; the files hold r‖s. Each way is checked against OpenSSL itself,
// not only against the other way.
TEST(Signature, DerAndRawConvertBothWays) {
    const TestKey key;
    const std::string data = "release asset";
    BIO* bio = BIO_new_mem_buf(key.pem.data(), static_cast<int>(key.pem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(pkey, nullptr);
    auto opensslSign = [&] {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        size_t n = 0;
        EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey);
        EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        std::string der(n, '\0');
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &n,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        der.resize(n);
        EVP_MD_CTX_free(md);
        return der;
    };
    auto opensslVerify = [&](const std::string& der) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey);
        const int ok = EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                                        reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(md);
        return ok == 1;
    };
    // DER from OpenSSL, to r‖s, checked by our check; and r‖s of ours, to DER, checked by OpenSSL. A few
    // rounds, so that an r or s with leading zero bytes (shorter DER integers) comes along too.
    for (int i = 0; i < 32; ++i) {
        const std::string der = opensslSign();
        const std::string raw = SignatureFromDER(der).value();
        ASSERT_EQ(raw.size(), 64u);
        EXPECT_TRUE(VerifySignature(data, key.publicKey, raw));
        EXPECT_EQ(SignatureToDER(raw).value(), der) << "the same DER back";
        const std::string ours = SignWithPrivateKey(data, key.pem).value();
        EXPECT_TRUE(opensslVerify(SignatureToDER(ours).value()));
    }
    // Small numbers keep their place: r = 1 and s = 2^255 (which needs a leading zero byte in DER).
    std::string small(64, '\0');
    small[31] = 1;
    small[32] = '\x80';
    const std::string der = SignatureToDER(small).value();
    EXPECT_EQ(der.size(), 2u + 3u + 35u);
    EXPECT_EQ(SignatureFromDER(der).value(), small);
    EXPECT_FALSE(SignatureFromDER(der + "x")) << "trailing bytes";
    EXPECT_FALSE(SignatureFromDER(der.substr(0, der.size() - 1)));
    EXPECT_FALSE(SignatureFromDER(""));
    EVP_PKEY_free(pkey);
}

TEST(Signature, FilesAndKeysInTheirTextForm) {
    const std::string sig(64, '\xab');
    const std::string text = FormatSignatureFile(sig);
    std::string want;
    for (int i = 0; i < 64; ++i)
        want += "ab";
    EXPECT_EQ(text, want + "\n");
    const std::pair<std::string, bool> files[] = {
        {text, true},
        {"  " + Hex(sig) + "  Bexo.exe\r\n", true},
        {std::string(128, 'F'), true},
        {std::string(127, 'a'), false},
        {std::string(130, 'a'), false},
        {std::string(127, 'a') + "g", false},
        {"", false},
        {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  Bexo.exe\n", false},
    };
    for (const auto& [file, ok] : files) {
        auto got = ParseSignatureFile(file);
        EXPECT_EQ(got.has_value(), ok) << file;
        if (got) {
            EXPECT_EQ(got->size(), 64u);
        } else {
            EXPECT_EQ(got.error().Message(), "invalid signature file");
        }
    }
    EXPECT_EQ(ParseSignatureFile(text).value(), sig);
    EXPECT_TRUE(ParsePublicKey(std::string(128, '0')));
    EXPECT_FALSE(ParsePublicKey("04" + std::string(128, '0'))) << "X and Y only, without the form byte";
    EXPECT_FALSE(ParsePublicKey(std::string(126, '0')));
    EXPECT_EQ(Unhex("00ff7A").value(), std::string("\x00\xff\x7a", 3));
}

TEST(Signature, OnlyP256PrivateKeysSign) {
    EVP_PKEY* p384 = EVP_EC_gen("P-384");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, p384, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    const std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(p384);
    const std::pair<std::string, const char*> cases[] = {
        {pem, "the key is not an ECDSA P-256 key"},
        {"not a key", "the key file does not hold a PEM private key"},
        {"", "the key file does not hold a PEM private key"},
    };
    for (const auto& [text, want] : cases) {
        auto sig = SignWithPrivateKey("x", text);
        ASSERT_FALSE(sig);
        EXPECT_EQ(sig.error().Message(), want);
        EXPECT_EQ(sig.error().Message().find("PRIVATE"), std::string::npos) << "the key never shows in an error";
        EXPECT_FALSE(PublicKeyOfPrivateKey(text));
    }
}

}  // namespace
}  // namespace bexo::test
