#include "updater/updater.h"

#include <gtest/gtest.h>

#include "updater/fake_http.h"
#include "updater/launch.h"
#include "updater/sha256.h"

namespace bexo::test {
namespace {

using updater::CompareSemver;
using updater::Context;

const char* const kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const char* const kFeed = "https://feed.test/repos/ownerslug/bexo/releases/latest";

TEST(Semver, SuffixesPrefixesAndMissingPartsCompareAsTheNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"1.4.0", "v1.5.0", -1},
        {"1.4.0", "1.5", -1},
        {"1.4.0", "V1.5.0-beta.2", -1},
        {"1.4.0", "1.5.0+build7", -1},
        {"1.5.0", "V1.5.0-beta.2", 0},
        {"1.4.0", "1.4.0", 0},
        {"1.4.0", "1.3.9", 1},
        {"1.10.0", "1.9.9", 1},
        {"1.4", "1.4.0.9", 0},
        {"1.x.3", "1.0.3", 0},
        {"", "0.0.0", 0},
        {"2", "1.99.99", 1},
        {" v1.2.3 ", "1.2.3", -1},  // the one "v" is taken off before trimming, as the rule says
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareSemver(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

std::string feedWith(const std::string& assets, const std::string& tag = "v1.5.0") {
    return R"({"tag_name": ")" + tag + R"(", "html_url": "https://example.test/r", "body": "notes", "assets": [)" +
           assets + "]}";
}

std::string asset(const std::string& name, const std::string& url) {
    return R"({"name": ")" + name + R"(", "size": 5, "browser_download_url": ")" + url + R"("})";
}

TEST(CheckLatest, ReadsTheReleaseAndPicksAssetsByNameIgnoringCase) {
    FakeHttp http;
    http.Responses[kFeed].Body = feedWith(
        asset("BEXO.EXE", "https://d/old.exe") + "," + asset("Bexo.exe", "https://d/exe") + "," +
        asset("bexo.exe.sha256", "https://d/exe.sha256") + "," + asset("Bexo-Setup.msi", "https://d/msi") + "," +
        asset("bexo-setup.msi.sha256", "https://d/msi.sha256") + "," + asset("notes.txt", "https://d/n"));
    auto r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->Release.CanApplyInApp()) << "without signatures an update is offered through its page only";
    http.Responses[kFeed].Body = feedWith(
        asset("BEXO.EXE", "https://d/old.exe") + "," + asset("Bexo.exe", "https://d/exe") + "," +
        asset("bexo.exe.sha256", "https://d/exe.sha256") + "," + asset("Bexo.exe.SIG", "https://d/exe.sig") + "," +
        asset("Bexo-Setup.msi", "https://d/msi") + "," + asset("bexo-setup.msi.sha256", "https://d/msi.sha256") + "," +
        asset("bexo-setup.msi.sig", "https://d/msi.sig") + "," + asset("notes.txt", "https://d/n"));
    r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(r->Newer);
    EXPECT_EQ(r->Release.TagName, "v1.5.0");
    EXPECT_EQ(r->Release.HTMLURL, "https://example.test/r");
    EXPECT_EQ(r->Release.ExeURL, "https://d/exe");  // the later of the two entries
    EXPECT_EQ(r->Release.ChecksumURL, "https://d/exe.sha256");
    EXPECT_EQ(r->Release.MSIURL, "https://d/msi");
    EXPECT_EQ(r->Release.MSIChecksumURL, "https://d/msi.sha256");
    EXPECT_EQ(r->Release.SignatureURL, "https://d/exe.sig");
    EXPECT_EQ(r->Release.MSISignatureURL, "https://d/msi.sig");
    EXPECT_TRUE(r->Release.CanApplyInApp());

    ASSERT_EQ(http.Requests.size(), 2u);
    const auto& req = http.Requests[0];
    EXPECT_EQ(req.Timeout.count(), 10000);
    using H = std::pair<std::string, std::string>;
    EXPECT_EQ(req.Headers, (std::vector<H>{{"User-Agent", "Bexo/1.4.0"}, {"Accept", "application/vnd.github+json"}}));

    // The same version, or an older one, is returned with newer false.
    for (const char* current : {"1.5.0", "1.6.0"}) {
        auto same = updater::CheckLatestFromURL(Context{}, http, kFeed, current);
        ASSERT_TRUE(same);
        EXPECT_FALSE(same->Newer) << current;
    }
}

TEST(CheckLatest, AReleaseWithoutChecksumFilesIsValidButNotApplicable) {
    FakeHttp http;
    http.Responses[kFeed].Body =
        feedWith(asset("bexo.exe", "https://d/exe") + "," + asset("bexo-setup.msi", "https://d/m"));
    auto r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Release.CanApplyInApp());
    http.Responses[kFeed].Body = R"({"tag_name": "1.5.0"})";
    r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Release.CanApplyInApp());
}

TEST(CheckLatest, ThousandsOfAssetsAreRead) {
    FakeHttp http;
    std::string assets;
    for (int i = 0; i < 3000; ++i)
        assets += asset("file" + std::to_string(i), "https://d/" + std::to_string(i)) + ",";
    assets += asset("bexo.exe", "https://d/exe");
    http.Responses[kFeed].Body = feedWith(assets);
    auto r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Release.ExeURL, "https://d/exe");
}

TEST(CheckLatest, BadFeedsFailWithAClearError) {
    struct Case {
        const char* what;
        FakeResponse resp;
        std::string want;  // the start of the error
    } cases[] = {
        {"status", Reply(404, "{}"), "github api status 404"},
        {"not json", Reply(200, "<html>rate limited</html>"), "decode release: "},
        {"truncated", Reply(200, R"({"tag_name": "v1.5)"), "decode release: "},
        {"array", Reply(200, "[]"), "decode release: "},
        {"tag not a text", Reply(200, R"({"tag_name": 15})"), "decode release: "},
        {"assets not a list", Reply(200, R"({"tag_name": "1.5", "assets": {}})"), "decode release: "},
        {"asset not an object", Reply(200, R"({"tag_name": "1.5", "assets": [3]})"), "decode release: "},
        {"asset name", Reply(200, R"({"tag_name": "1.5", "assets": [{"name": true}]})"), "decode release: "},
        {"asset url", Reply(200, R"({"tag_name": "1.5", "assets": [{"name": "bexo.exe", "browser_download_url": 1}]})"),
         "decode release: "},
        {"empty tag", Reply(200, R"({"tag_name": "", "assets": []})"), "empty release tag"},
        {"no tag", Reply(200, R"({"html_url": "https://x"})"), "empty release tag"},
        {"null", Reply(200, "null"), "empty release tag"},
        {"too large", Reply(200, feedWith(std::string(600000, ' ') + asset("bexo.exe", "https://d/e"))),
         "release feed larger than 524288 bytes"},
        {"transport", Broken("GET x: connection refused"), "GET x: connection refused"},
    };
    for (const auto& c : cases) {
        FakeHttp http;
        http.Responses[kFeed] = c.resp;
        auto r = updater::CheckLatestFromURL(Context{}, http, kFeed, "1.4.0");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().Message().substr(0, c.want.size()), c.want) << c.what << ": " << r.error().Message();
    }
}

TEST(CheckLatest, OnlyHttpsFeedsAreAsked) {
    for (const char* url : {"http://feed.test/latest", "ftp://feed.test/latest", "feed.test/latest", "https://", ""}) {
        FakeHttp http;
        auto r = updater::CheckLatestFromURL(Context{}, http, url, "1.4.0");
        ASSERT_FALSE(r) << url;
        EXPECT_NE(r.error().Message().find("only https addresses are fetched"), std::string::npos)
            << r.error().Message();
        EXPECT_TRUE(http.Requests.empty()) << url;
    }
}

TEST(VerifySHA256, ChecksumFiles) {
    const std::string upper = "2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824";
    struct Case {
        std::string file;
        std::string want;  // empty: verifies
    } cases[] = {
        {kHelloSha, ""},
        {upper + "  Bexo.exe\n", ""},
        {"\n\t " + std::string(kHelloSha) + " *bexo.exe\r\n", ""},
        {"", "invalid sha256 checksum file"},
        {"  \n ", "invalid sha256 checksum file"},
        {upper.substr(1) + "  Bexo.exe", "invalid sha256 checksum file"},
        {upper + "0", "invalid sha256 checksum file"},
        {std::string(64, 'g'), "invalid sha256 checksum file"},
        {"Bexo.exe " + upper, "invalid sha256 checksum file"},
        {std::string(64, '0'), "sha256 mismatch: expected " + std::string(64, '0') + ", got " + kHelloSha},
    };
    for (const auto& c : cases) {
        auto st = updater::VerifySHA256("hello", c.file);
        if (c.want.empty()) {
            EXPECT_TRUE(st) << c.file << ": " << st.error().Message();
        } else {
            ASSERT_FALSE(st) << c.file;
            EXPECT_EQ(st.error().Message(), c.want);
        }
    }
    EXPECT_EQ(updater::Sha256Hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct Download {
    FakeHttp http;
    std::vector<int> progress;
    Result<std::string> run(const std::string& asset, const std::string& sum, bool withProgress = true) {
        updater::Progress p;
        if (withProgress) p = [this](int pct) { progress.push_back(pct); };
        return updater::DownloadVerified(Context{}, http, asset, sum, p);
    }
};

TEST(DownloadVerified, VerifiesAgainstTheChecksumFileAndReportsProgressOnce) {
    Download d;
    const std::string body(100000, 'b');
    d.http.Responses["https://d/exe"].Body = body;
    d.http.Responses["https://d/exe.sha256"].Body = updater::Sha256Hex(body).value() + "  bexo.exe\n";
    auto r = d.run("https://d/exe", "https://d/exe.sha256");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, body);
    // Blocks of 32768 of 100000 bytes: 32, 65, 98, then the last block makes 100.
    EXPECT_EQ(d.progress, (std::vector<int>{32, 65, 98, 100}));
    ASSERT_EQ(d.http.Requests.size(), 2u);
    EXPECT_EQ(d.http.Requests[0].Timeout.count(), 180000);
    using H = std::pair<std::string, std::string>;
    EXPECT_EQ(d.http.Requests[1].Headers,
              (std::vector<H>{{"User-Agent", "Bexo/" + std::string(updater::CurrentVersion)}}));

    // Without a checksum address the bytes come back unchecked; no progress function is fine.
    Download plain;
    plain.http.Responses["https://d/exe"].Body = "abc";
    EXPECT_EQ(plain.run("https://d/exe", "", false).value(), "abc");
}

TEST(DownloadVerified, WithoutALengthOnlyTheFinal100IsReported) {
    Download d;
    d.http.Responses["https://d/exe"] = Reply(200, std::string(200000, 'z'), false);
    ASSERT_TRUE(d.run("https://d/exe", ""));
    EXPECT_EQ(d.progress, std::vector<int>{100});
    // An empty body with an announced length of 0 also ends on 100.
    Download e;
    e.http.Responses["https://d/exe"] = Reply(200, "");
    ASSERT_TRUE(e.run("https://d/exe", ""));
    EXPECT_EQ(e.progress, std::vector<int>{100});
}

TEST(DownloadVerified, ABodyWithoutALengthIsCutAt64MiB) {
    Download d;
    d.http.Responses["https://d/exe"] = Generated(70'000'000, false);
    d.http.Responses["https://d/exe.sha256"].Body = kHelloSha;
    auto r = d.run("https://d/exe", "https://d/exe.sha256");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "download exceeds maximum size limit");
    EXPECT_LE(d.http.BytesSent, updater::MaxAssetBytes + 32768);  // stopped at the cap, not read to the end
    EXPECT_EQ(d.http.Requests.size(), 1u);                        // and the checksum was never fetched
    EXPECT_TRUE(d.progress.empty());

    // Exactly 64 MiB is still accepted.
    Download edge;
    edge.http.Responses["https://d/exe"] = Generated(updater::MaxAssetBytes, false);
    auto ok = edge.run("https://d/exe", "", false);
    ASSERT_TRUE(ok);
    EXPECT_EQ(static_cast<int64_t>(ok->size()), updater::MaxAssetBytes);
}

TEST(DownloadVerified, FailuresAreReportedWithTheirTexts) {
    struct Case {
        const char* what;
        std::map<std::string, FakeResponse> responses;
        std::string asset, sum, want;
    } cases[] = {
        {"empty address", {}, "", "", "empty asset url"},
        {"status", {{"https://d/exe", Reply(503, "busy")}}, "https://d/exe", "", "download status 503"},
        {"transport",
         {{"https://d/exe", Broken("GET https://d/exe: timed out")}},
         "https://d/exe",
         "",
         "GET https://d/exe: timed out"},
        {"checksum status",
         {{"https://d/exe", Reply(200, "hello")}, {"https://d/sum", Reply(404, "")}},
         "https://d/exe",
         "https://d/sum",
         "checksum status 404"},
        {"checksum transport",
         {{"https://d/exe", Reply(200, "hello")}},
         "https://d/exe",
         "https://d/sum",
         "checksum download failed: GET https://d/sum: no such host"},
        {"corrupted",
         {{"https://d/exe", Reply(200, "hellO")}, {"https://d/sum", Reply(200, kHelloSha)}},
         "https://d/exe",
         "https://d/sum",
         "sha256 mismatch: expected " + std::string(kHelloSha) + ", got "},
        {"empty checksum",
         {{"https://d/exe", Reply(200, "hello")}, {"https://d/sum", Reply(200, "")}},
         "https://d/exe",
         "https://d/sum",
         "invalid sha256 checksum file"},
        // Only the first 4 KiB of a checksum file are read: a first field that long is not a digest.
        {"long checksum",
         {{"https://d/exe", Reply(200, "hello")}, {"https://d/sum", Reply(200, std::string(10000, 'a'))}},
         "https://d/exe",
         "https://d/sum",
         "invalid sha256 checksum file"},
    };
    for (const auto& c : cases) {
        Download d;
        d.http.Responses = c.responses;
        auto r = d.run(c.asset, c.sum);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().Message().substr(0, c.want.size()), c.want) << c.what << ": " << r.error().Message();
    }
}

TEST(DownloadVerified, PlainAddressesAreRefusedBeforeAnyRequest) {
    for (const auto& [asset, sum] : std::vector<std::pair<std::string, std::string>>{{"http://d/exe", "https://d/sum"},
                                                                                     {"https://d/exe", "http://d/sum"},
                                                                                     {"HTTP://d/exe", ""},
                                                                                     {"file:///c:/bexo.exe", ""}}) {
        Download d;
        d.http.Responses[asset].Body = "hello";
        d.http.Responses[sum].Body = kHelloSha;
        auto r = d.run(asset, sum);
        ASSERT_FALSE(r) << asset << " " << sum;
        EXPECT_NE(r.error().Message().find("only https addresses are fetched"), std::string::npos);
        EXPECT_TRUE(d.http.Requests.empty());
    }
    // The scheme's letter case does not matter for https itself.
    Download d;
    d.http.Responses["HTTPS://d/exe"].Body = "hello";
    EXPECT_TRUE(d.run("HTTPS://d/exe", "", false));
}

TEST(WindowsCommandLine, ArgumentsSurviveTheSystemParser) {
    struct Case {
        std::vector<std::string> argv;
        std::string want;
    } cases[] = {
        {{"powershell", "-NoProfile"}, "powershell -NoProfile"},
        {{"a", "two words"}, "a \"two words\""},
        {{"a", ""}, "a \"\""},
        {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
        {{"a", "C:\\dir with blank\\"}, "a \"C:\\dir with blank\\\\\""},
        {{"a", "C:\\no\\blank\\"}, "a C:\\no\\blank\\"},
        {{"a", "x\\\"y"}, "a \"x\\\\\\\"y\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launch::WindowsCommandLine(c.argv), c.want);
}

}  // namespace
}  // namespace bexo::test
