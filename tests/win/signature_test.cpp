// Release signatures checked by BCrypt: with a key made here by BCrypt itself, and, through the local
// TLS server (tests/win/https_server.py), signature files made by openssl with a key of the server's,
// as the release tooling makes them, given to the real stager over WinHTTP.
#include <windows.h>
#include <gtest/gtest.h>

#include <bcrypt.h>

#include <filesystem>

#include "base/env.h"
#include "base/file.h"
#include "base/win32_util.h"
#include "test_authority.h"
#include "updater/sha256.h"
#include "updater/signature.h"
#include "updater/stage.h"

namespace bexo::wintest {
namespace {

// A P-256 key pair made by BCrypt: it signs a digest into r‖s, and gives its public key as X‖Y.
class BCryptKey {
public:
    BCryptKey() {
        BCryptOpenAlgorithmProvider(&alg_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
        BCryptGenerateKeyPair(alg_, &key_, 256, 0);
        BCryptFinalizeKeyPair(key_, 0);
        ULONG n = 0;
        BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, nullptr, 0, &n, 0);
        std::string blob(n, '\0');
        BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, reinterpret_cast<PUCHAR>(blob.data()), n, &n, 0);
        publicKey = blob.substr(sizeof(BCRYPT_ECCKEY_BLOB));
    }
    ~BCryptKey() {
        if (key_) BCryptDestroyKey(key_);
        if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
    }
    std::string sign(std::string_view data) const {
        std::string md = updater::Sha256Digest(data).value();
        std::string sig(64, '\0');
        ULONG n = 0;
        BCryptSignHash(key_, nullptr, reinterpret_cast<PUCHAR>(md.data()), 32, reinterpret_cast<PUCHAR>(sig.data()), 64,
                       &n, 0);
        return sig;
    }
    std::string publicKey;

private:
    BCRYPT_ALG_HANDLE alg_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

TEST(WinSignature, BCryptChecksWhatAKeyMadeHereSigned) {
    const BCryptKey key, other;
    ASSERT_EQ(key.publicKey.size(), 64u);
    const std::string data = std::string(100000, 'E') + "the new program";
    const std::string sig = key.sign(data);
    EXPECT_TRUE(updater::VerifySignature(data, key.publicKey, sig));
    // The signature file's text form on the way.
    EXPECT_TRUE(updater::VerifySignature(data, key.publicKey,
                                         updater::ParseSignatureFile(updater::FormatSignatureFile(sig)).value()));
    std::string flipped = data;
    flipped[10] ^= 1;
    std::string badSig = sig;
    badSig[63] ^= 1;
    for (const auto& st :
         {updater::VerifySignature(flipped, key.publicKey, sig), updater::VerifySignature(data, other.publicKey, sig),
          updater::VerifySignature(data, key.publicKey, badSig)}) {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Message(), "signature does not verify");
    }
    EXPECT_FALSE(updater::VerifySignature(data, std::string(64, '\x01'), sig)) << "not a point of the curve";
}

// The update as the tray runs it, against assets with a correct checksum file: signed with the release
// key (staged and handed over), with another key, of other data, not signed, or with a damaged
// signature file (nothing written, nothing started, the old program untouched).
TEST(WinHttp, DISABLED_OnlyAssetsSignedWithTheReleaseKeyAreStaged) {
    const std::string base = envOr("BEXO_HTTPS_BASE");
    ASSERT_FALSE(base.empty()) << "run through https_server.py";
    TrustedForTheTest trust(envOr("BEXO_TEST_CA"));
    ASSERT_TRUE(trust.ok());
    const auto publicKey = updater::ParsePublicKey(envOr("BEXO_TEST_SIGNING_KEY"));
    ASSERT_TRUE(publicKey);
    const std::string dir = fs::Join(TempDir(), "bexo-wintest-signed");
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(win::Wide(dir)), ec);
    ASSERT_TRUE(fs::CreateDirectories(dir));
    const std::string target = fs::Join(dir, "Bexo.exe");
    auto http = updater::PlatformHttpClient();

    struct Case {
        const char* what;
        std::string signature;  // path on the server, or empty for none
        std::string want;       // the error, or empty for a hand-over
    } cases[] = {
        {"signed with another key", "/other-key.sig", "signature does not verify"},
        {"the signature of other data", "/other-file.sig", "signature does not verify"},
        {"not signed", "", "the release asset is not signed"},
        {"the checksum file given as signature", "/bexo.exe.sha256", "invalid signature file"},
        {"no signature file there", "/missing.sig", "signature status 404"},
        {"signed with the release key", "/bexo.exe.sig", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(fs::WriteFile(target, "the running program"));
        (void)fs::Remove(target + ".update");
        std::vector<std::string> started;
        updater::StageDeps deps = updater::PlatformStageDeps(*http);
        deps.ExecutablePath = [&]() -> Result<std::string> { return target; };
        deps.PublicKey = *publicKey;
        deps.StartHidden = [&](const std::string& program, const std::vector<std::string>& args) -> Status {
            started.push_back(program + " " + args.back());
            return {};
        };
        updater::ReleaseInfo rel;
        rel.TagName = "v99.0.0";
        rel.ExeURL = base + "/bexo.exe";
        rel.ChecksumURL = base + "/bexo.exe.sha256";
        if (!c.signature.empty()) rel.SignatureURL = base + c.signature;
        const Status st =
            updater::StageAndLaunchUpdate(updater::Context::WithTimeout(std::chrono::seconds(60)), &rel, nullptr, deps);
        EXPECT_EQ(fs::ReadFile(target).value_or(""), "the running program") << c.what;
        if (c.want.empty()) {
            ASSERT_TRUE(st) << c.what << ": " << st.error().Message();
            EXPECT_EQ(fs::ReadFile(target + ".update").value_or("").substr(300000), "the new program");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], "powershell " + updater::exeSwapScript(deps.ProcessID, target + ".update", target));
        } else {
            ASSERT_FALSE(st) << c.what;
            EXPECT_EQ(st.error().Message(), c.want) << c.what;
            EXPECT_FALSE(fs::Exists(target + ".update")) << c.what;
            EXPECT_TRUE(started.empty()) << c.what;
        }
    }
    std::filesystem::remove_all(std::filesystem::path(win::Wide(dir)), ec);
}

}  // namespace
}  // namespace bexo::wintest
