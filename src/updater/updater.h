#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "updater/context.h"
#include "updater/http.h"

// The release check against the feed and the verified download of an update asset.
namespace bexo::updater {

// The version of the running program.
inline constexpr std::string_view CurrentVersion = BEXO_VERSION;
// Where the release feed lives: a build setting (BEXO_FEED_URL); tests pass their own address to
// CheckLatestFromURL.
std::string_view FeedURL();
// The public key (X‖Y, 64 bytes) that release assets are signed with: a build setting
// (BEXO_UPDATE_PUBLIC_KEY, 128 hexadecimal digits); empty when the build has none, and then no update
// is installed in place.
std::string UpdatePublicKey();

inline constexpr int64_t MaxFeedBytes = 524288;
inline constexpr int64_t MaxAssetBytes = 67108864;
inline constexpr int64_t MaxChecksumBytes = 4096;

struct ReleaseInfo {
    std::string TagName;
    std::string HTMLURL;
    std::string ExeURL;
    std::string ChecksumURL;
    std::string MSIURL;
    std::string MSIChecksumURL;
    std::string SignatureURL;     // bexo.exe.sig
    std::string MSISignatureURL;  // bexo-setup.msi.sig

    // An asset with its checksum file and its signature: the update can be installed without the
    // browser. A release without signatures is offered through its page only.
    bool CanApplyInApp() const {
        return (!ExeURL.empty() && !ChecksumURL.empty() && !SignatureURL.empty()) ||
               (!MSIURL.empty() && !MSIChecksumURL.empty() && !MSISignatureURL.empty());
    }
};

struct LatestRelease {
    ReleaseInfo Release;
    bool Newer = false;
};

// Receives whole percentages, each once.
using Progress = std::function<void(int percent)>;

// -1, 0 or 1; "v" prefixes, pre-release and build suffixes are ignored.
int CompareSemver(std::string_view a, std::string_view b);
// The feed document read into a release (the JSON reading rules, the asset names).
Result<ReleaseInfo> ParseRelease(std::string_view body);

Result<LatestRelease> CheckLatestFromURL(const Context& ctx, HttpClient& http, std::string_view url,
                                         std::string_view current);
Result<LatestRelease> CheckLatest(const Context& ctx, HttpClient& http);

// No error when the checksum file's first field is the SHA-256 of data.
Status VerifySHA256(std::string_view data, std::string_view checksumFile);
// The asset, checked against its checksum file when checksumURL is not empty.
Result<std::string> DownloadVerified(const Context& ctx, HttpClient& http, std::string_view assetURL,
                                     std::string_view checksumURL, const Progress& progress);
// DownloadVerified, then the asset's signature file (at most 4 KiB) checked against publicKey. Nothing
// is fetched without a signature address and a key.
Result<std::string> DownloadSigned(const Context& ctx, HttpClient& http, std::string_view assetURL,
                                   std::string_view checksumURL, std::string_view signatureURL,
                                   std::string_view publicKey, const Progress& progress);

}  // namespace bexo::updater
