#include "updater/updater.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "base/json_in.h"
#include "base/unicode.h"
#include "updater/sha256.h"
#include "updater/signature.h"

namespace bexo::updater {
namespace {

constexpr std::chrono::milliseconds kFeedTimeout{10000};
constexpr std::chrono::milliseconds kDownloadTimeout{180000};

std::string userAgent() {
    return "Bexo/" + std::string(CurrentVersion);
}

struct Semver {
    int64_t part[3] = {0, 0, 0};
};

Semver parseSemver(std::string_view text) {
    std::string s = unicode::ToLower(text);
    if (!s.empty() && s[0] == 'v') s.erase(0, 1);
    std::string_view v = unicode::TrimSpace(s);
    v = v.substr(0, std::min(v.find('-'), v.find('+')));
    Semver out;
    for (int i = 0; i < 3 && !v.empty(); ++i) {
        const auto dot = v.find('.');
        const std::string_view field = v.substr(0, dot);
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
        // A part that is not a plain decimal number counts as 0.
        out.part[i] = (ec == std::errc() && end == field.data() + field.size() && !field.empty()) ? n : 0;
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return out;
}

Status requireHTTPS(std::string_view url) {
    if (IsHTTPS(url)) return {};
    return Fail(Sprintf("refusing %q: only https addresses are fetched", url));
}

}  // namespace

int CompareSemver(std::string_view a, std::string_view b) {
    const Semver x = parseSemver(a), y = parseSemver(b);
    for (int i = 0; i < 3; ++i) {
        if (x.part[i] != y.part[i]) return x.part[i] < y.part[i] ? -1 : 1;
    }
    return 0;
}

Result<ReleaseInfo> ParseRelease(std::string_view body) {
    auto parsed = ParseJson(body);
    if (!parsed) return Fail("decode release: not a json document");
    const Json& doc = *parsed;
    ReleaseInfo rel;
    if (doc.is_null()) return rel;
    if (!doc.is_object()) return Fail("decode release: the document is not an object");
    JsonReader rd;
    for (const auto& [key, value] : doc.items()) {
        const std::string k = LowerASCII(key);
        bool ok = true;
        if (k == "tag_name") {
            ok = rd.Text(value, rel.TagName);
        } else if (k == "html_url") {
            ok = rd.Text(value, rel.HTMLURL);
        } else if (k == "assets" && !value.is_null()) {
            if (!value.is_array()) return Fail("decode release: assets is not an array");
            for (const auto& asset : value) {
                if (asset.is_null()) continue;
                if (!asset.is_object()) return Fail("decode release: an asset is not an object");
                std::string name, url;
                for (const auto& [ak, av] : asset.items()) {
                    const std::string a = LowerASCII(ak);
                    if (a == "name")
                        ok = ok && rd.Text(av, name);
                    else if (a == "browser_download_url")
                        ok = ok && rd.Text(av, url);
                }
                if (!ok) break;
                // The later of two entries with one name wins.
                const std::string lower = unicode::ToLower(name);
                if (lower == "bexo.exe")
                    rel.ExeURL = url;
                else if (lower == "bexo.exe.sha256")
                    rel.ChecksumURL = url;
                else if (lower == "bexo.exe.sig")
                    rel.SignatureURL = url;
                else if (lower == "bexo-setup.msi")
                    rel.MSIURL = url;
                else if (lower == "bexo-setup.msi.sha256")
                    rel.MSIChecksumURL = url;
                else if (lower == "bexo-setup.msi.sig")
                    rel.MSISignatureURL = url;
            }
        }
        if (!ok) return Fail("decode release: " + rd.error);
    }
    return rel;
}

Result<LatestRelease> CheckLatestFromURL(const Context& ctx, HttpClient& http, std::string_view url,
                                         std::string_view current) {
    if (auto st = requireHTTPS(url); !st) return Fail(st.error());
    HttpRequest req;
    req.URL = std::string(url);
    req.Headers = {{"User-Agent", "Bexo/" + std::string(current)}, {"Accept", "application/vnd.github+json"}};
    req.Timeout = kFeedTimeout;

    std::optional<Error> own;
    std::string body;
    HttpHandler h;
    h.OnResponse = [&](int status, int64_t) {
        if (status == 200) return true;
        own = Errorf("github api status %d", status);
        return false;
    };
    h.OnData = [&](std::string_view block) {
        if (static_cast<int64_t>(body.size() + block.size()) > MaxFeedBytes) {
            own = Errorf("release feed larger than %d bytes", MaxFeedBytes);
            return false;
        }
        body.append(block);
        return true;
    };
    const Status st = http.Get(ctx, req, h);
    if (own) return Fail(*own);
    if (!st) return Fail(st.error());

    auto rel = ParseRelease(body);
    if (!rel) return Fail(rel.error());
    if (rel->TagName.empty()) return Fail("empty release tag");
    LatestRelease out;
    out.Newer = CompareSemver(current, rel->TagName) < 0;
    out.Release = std::move(*rel);
    return out;
}

Result<LatestRelease> CheckLatest(const Context& ctx, HttpClient& http) {
    return CheckLatestFromURL(ctx, http, FeedURL(), CurrentVersion);
}

std::string_view FeedURL() {
    return BEXO_FEED_URL;
}

std::string UpdatePublicKey() {
    // The build checks the setting's form; a key that does not read is no key.
    auto key = ParsePublicKey(BEXO_UPDATE_PUBLIC_KEY);
    return key ? *key : std::string();
}

Status VerifySHA256(std::string_view data, std::string_view checksumFile) {
    const auto fields = unicode::Fields(unicode::TrimSpace(checksumFile));
    if (fields.empty() || fields[0].size() != 64) return Fail("invalid sha256 checksum file");
    std::string expected = LowerASCII(fields[0]);
    if (!std::all_of(expected.begin(), expected.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return Fail("invalid sha256 checksum file");
    auto got = Sha256Hex(data);
    if (!got) return Fail(got.error());
    if (*got != expected) return Fail(Sprintf("sha256 mismatch: expected %s, got %s", expected, *got));
    return {};
}

namespace {

// A small file beside an asset (its checksum or signature file): only the first max bytes count, and the
// rest is not fetched. Errors name it: "checksum download failed: ...", "signature status 404".
Result<std::string> fetchSmall(const Context& ctx, HttpClient& http, std::string_view url, int64_t max,
                               const char* what) {
    HttpRequest req;
    req.URL = std::string(url);
    req.Headers = {{"User-Agent", userAgent()}};
    req.Timeout = kDownloadTimeout;
    std::string text;
    bool full = false;
    std::optional<Error> own;
    HttpHandler h;
    h.OnResponse = [&](int status, int64_t) {
        if (status == 200) return true;
        own = Errorf("%s status %d", what, status);
        return false;
    };
    h.OnData = [&](std::string_view block) {
        const size_t room = static_cast<size_t>(max) - text.size();
        text.append(block.substr(0, room));
        full = text.size() >= static_cast<size_t>(max);
        return !full;
    };
    const Status st = http.Get(ctx, req, h);
    if (own) return Fail(*own);
    if (!st && !full) return Fail(Errorf("%s download failed: %w", what, st.error()));
    return text;
}

}  // namespace

Result<std::string> DownloadVerified(const Context& ctx, HttpClient& http, std::string_view assetURL,
                                     std::string_view checksumURL, const Progress& progress) {
    if (assetURL.empty()) return Fail("empty asset url");
    // Both addresses are checked before anything is fetched: a plain-text asset or checksum would let
    // anyone on the way swap the program we are about to run.
    if (auto st = requireHTTPS(assetURL); !st) return Fail(st.error());
    if (!checksumURL.empty()) {
        if (auto st = requireHTTPS(checksumURL); !st) return Fail(st.error());
    }

    HttpRequest req;
    req.URL = std::string(assetURL);
    req.Headers = {{"User-Agent", userAgent()}};
    req.Timeout = kDownloadTimeout;

    std::optional<Error> own;
    std::string data;
    int64_t length = -1;
    int last = -1;
    HttpHandler h;
    h.OnResponse = [&](int status, int64_t announced) {
        if (status != 200) {
            own = Errorf("download status %d", status);
            return false;
        }
        length = announced;
        if (announced >= 1 && announced <= MaxAssetBytes) data.reserve(static_cast<size_t>(announced));
        return true;
    };
    h.OnData = [&](std::string_view block) {
        if (static_cast<int64_t>(data.size() + block.size()) > MaxAssetBytes) {
            own = Error("download exceeds maximum size limit");
            return false;
        }
        data.append(block);
        if (progress && length > 0) {
            const int pct = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(data.size()) * 100 / length, 100));
            if (pct != last) {
                last = pct;
                progress(pct);
            }
        }
        return true;
    };
    const Status st = http.Get(ctx, req, h);
    if (own) return Fail(*own);
    if (!st) return Fail(st.error());
    if (progress && last < 100) progress(100);

    if (!checksumURL.empty()) {
        auto sum = fetchSmall(ctx, http, checksumURL, MaxChecksumBytes, "checksum");
        if (!sum) return Fail(sum.error());
        if (auto v = VerifySHA256(data, *sum); !v) return Fail(v.error());
    }
    return data;
}

Result<std::string> DownloadSigned(const Context& ctx, HttpClient& http, std::string_view assetURL,
                                   std::string_view checksumURL, std::string_view signatureURL,
                                   std::string_view publicKey, const Progress& progress) {
    // Checked before anything is fetched: an asset we could not check is not worth its download.
    if (publicKey.empty()) return Fail("this build has no key to check update signatures with");
    if (signatureURL.empty()) return Fail("the release asset is not signed");
    if (auto st = requireHTTPS(signatureURL); !st) return Fail(st.error());
    auto data = DownloadVerified(ctx, http, assetURL, checksumURL, progress);
    if (!data) return Fail(data.error());
    auto text = fetchSmall(ctx, http, signatureURL, MaxSignatureBytes, "signature");
    if (!text) return Fail(text.error());
    auto sig = ParseSignatureFile(*text);
    if (!sig) return Fail(sig.error());
    if (auto st = VerifySignature(*data, publicKey, *sig); !st) return Fail(st.error());
    return data;
}

}  // namespace bexo::updater
