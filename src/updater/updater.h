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
// Where the release feed lives (scheme and host); tests pass their own to CheckLatestFromURL.
inline constexpr std::string_view FeedBase = "https://api.github.com";
inline constexpr std::string_view FeedPath = "/repos/ownerslug/bexo/releases/latest";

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

    // An asset with its checksum file: the update can be installed without the browser.
    bool CanApplyInApp() const {
        return (!ExeURL.empty() && !ChecksumURL.empty()) || (!MSIURL.empty() && !MSIChecksumURL.empty());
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

}  // namespace bexo::updater
