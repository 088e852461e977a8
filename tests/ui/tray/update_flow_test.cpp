// The in-app update flow over the real HTTPS client and the real stager, against a local feed.
#include "ui/tray/update_flow.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/file.h"
#include "support/process.h"
#include "updater/sha256.h"
#include "updater/stage.h"
#include "updater/test_key.h"
#include "updater/tls_server.h"

namespace bexo::test {
namespace {

using namespace std::chrono_literals;

struct UpdateFlowTest : ::testing::Test {
    TlsServer server;
    TempDir dir;
    std::unique_ptr<updater::HttpClient> http = updater::PlatformHttpClient({server.caFile()});
    const std::string exe = std::string(200000, 'N') + "the new program";
    const std::string oldExe = "the running program";
    const TestKey key;  // the release key; the program is built with its public key
    std::string feedURL = server.url("/feed");

    std::mutex mu;
    std::condition_variable cv;
    int checksDone = 0;
    std::vector<ui::UpdateFlow::View> progress;  // what the window thread would read at each post
    std::vector<std::vector<std::string>> started;
    std::unique_ptr<ui::UpdateFlow> flow;

    static std::string feedWithURLs(const std::string& asset, const std::string& checksum,
                                    const std::string& signature = "") {
        std::string f = R"({"tag_name": "v99.0.0", "html_url": "https://example.test/r", "assets": [)"
                        R"({"name": "Bexo.exe", "browser_download_url": ")" +
                        asset + "\"}";
        if (!checksum.empty()) f += R"(, {"name": "Bexo.exe.sha256", "browser_download_url": ")" + checksum + "\"}";
        if (!signature.empty()) f += R"(, {"name": "Bexo.exe.sig", "browser_download_url": ")" + signature + "\"}";
        return f + "]}";
    }
    std::string feed(const std::string& asset, bool withChecksum = true) {
        return feedWithURLs(server.url(asset), withChecksum ? server.url("/bexo.exe.sha256") : "",
                            server.url("/bexo.exe.sig"));
    }

    void SetUp() override {
        server.route("/feed", {200, feed("/bexo.exe")});
        server.route("/bexo.exe", {200, exe});
        server.route("/bexo.exe.sha256", {200, updater::Sha256Hex(exe).value() + "  Bexo.exe\n"});
        server.route("/bexo.exe.sig", {200, key.signatureFile(exe)});
        WriteText(dir.file("Bexo.exe"), oldExe);

        ui::UpdateFlow::Deps deps;
        deps.check = [this](const updater::Context& ctx) {
            std::string url;
            {
                std::lock_guard lock(mu);
                url = feedURL;
            }
            return updater::CheckLatestFromURL(ctx, *http, url, "1.0.0");
        };
        deps.stage = [this](const updater::Context& ctx, const updater::ReleaseInfo& rel, const updater::Progress& p) {
            updater::StageDeps sd;
            sd.Http = http.get();
            sd.ExecutablePath = [this]() -> Result<std::string> { return dir.file("Bexo.exe"); };
            sd.ProcessID = 4242;
            sd.TempDir = dir.path();
            sd.PublicKey = key.publicKey;
            sd.WriteFile = [](const std::string& path, std::string_view data) { return fs::WriteFile(path, data); };
            sd.StartHidden = [this](const std::string& program, const std::vector<std::string>& args) -> Status {
                std::lock_guard lock(mu);
                std::vector<std::string> line{program};
                line.insert(line.end(), args.begin(), args.end());
                started.push_back(line);
                return {};
            };
            return updater::StageAndLaunchUpdate(ctx, &rel, p, sd);
        };
        deps.postCheckDone = [this] {
            std::lock_guard lock(mu);
            ++checksDone;
            cv.notify_all();
        };
        deps.postProgress = [this] {
            auto v = flow->Read();
            std::lock_guard lock(mu);
            progress.push_back(v);
            cv.notify_all();
        };
        flow = std::make_unique<ui::UpdateFlow>(std::move(deps));
    }
    void TearDown() override { flow.reset(); }

    void check() {
        int before;
        {
            std::lock_guard lock(mu);
            before = checksDone;
        }
        flow->TriggerCheck();
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return checksDone > before; })) << "the check never ended";
    }
    // Waits for the end of an update: a post of "installing" or "error".
    ui::UpdateFlow::View applyAndWait() {
        flow->TriggerApply();
        std::unique_lock lock(mu);
        const bool ended = cv.wait_for(lock, 60s, [&] {
            return !progress.empty() && (progress.back().phase == "installing" || progress.back().phase == "error");
        });
        EXPECT_TRUE(ended) << "the update never ended";
        return progress.empty() ? ui::UpdateFlow::View{} : progress.back();
    }
    void setFeedURL(std::string url) {
        std::lock_guard lock(mu);
        feedURL = std::move(url);
    }
};

TEST_F(UpdateFlowTest, ANewerReleaseDownloadsWithProgressAndEndsInstallingWithTheQuit) {
    check();
    auto v = flow->Read();
    EXPECT_TRUE(v.checked);
    ASSERT_TRUE(v.pending);
    EXPECT_EQ(v.pending->TagName, "v99.0.0");
    EXPECT_EQ(v.phase, "");

    const auto last = applyAndWait();
    EXPECT_EQ(last.phase, "installing");
    EXPECT_EQ(last.pct, 100);
    EXPECT_TRUE(last.shouldQuit);

    std::lock_guard lock(mu);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().phase, "downloading");
    EXPECT_EQ(progress.front().pct, 0);
    int prev = -1;
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].phase, "downloading");
        EXPECT_FALSE(progress[i].shouldQuit);
        EXPECT_GE(progress[i].pct, prev);
        prev = progress[i].pct;
    }
    EXPECT_EQ(prev, 100);  // the download reached its end before the hand-over
    // The verified download sits beside the program and the hand-over script was started once.
    EXPECT_EQ(fs::ReadFile(dir.file("Bexo.exe.update")).value_or(""), exe);
    EXPECT_EQ(fs::ReadFile(dir.file("Bexo.exe")).value_or(""), oldExe);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][0], "powershell");
}

TEST_F(UpdateFlowTest, AChecksumMismatchShowsTheErrorPhaseAndChangesNothing) {
    server.route("/bexo.exe", {200, exe + "tampered"});
    check();
    ASSERT_TRUE(flow->Read().pending);
    const auto last = applyAndWait();
    EXPECT_EQ(last.phase, "error");
    EXPECT_EQ(last.pct, 0);
    EXPECT_FALSE(last.shouldQuit);
    EXPECT_FALSE(fs::Exists(dir.file("Bexo.exe.update")));
    EXPECT_EQ(fs::ReadFile(dir.file("Bexo.exe")).value_or(""), oldExe);
    std::lock_guard lock(mu);
    EXPECT_TRUE(started.empty());
    // The release stays known, so the button offers the update again.
    EXPECT_TRUE(flow->Read().pending);
}

// The checksum file comes from the same release as the asset, so it proves nothing about who made it; an
// asset signed with another key than the release key ends in the error phase like a damaged one.
TEST_F(UpdateFlowTest, AnAssetSignedWithAnotherKeyShowsTheErrorPhaseAndChangesNothing) {
    const TestKey other;
    server.route("/bexo.exe.sig", {200, other.signatureFile(exe)});
    check();
    ASSERT_TRUE(flow->Read().pending);
    const auto last = applyAndWait();
    EXPECT_EQ(last.phase, "error");
    EXPECT_FALSE(last.shouldQuit);
    EXPECT_FALSE(fs::Exists(dir.file("Bexo.exe.update")));
    EXPECT_EQ(fs::ReadFile(dir.file("Bexo.exe")).value_or(""), oldExe);
    std::lock_guard lock(mu);
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateFlowTest, NoNetworkKeepsTheLastResultAndTheProgramRunning) {
    // Before any good check: nothing known, not even "checked".
    setFeedURL("https://127.0.0.1:1/feed");
    check();
    EXPECT_FALSE(flow->Read().checked);
    EXPECT_FALSE(flow->Read().pending);

    setFeedURL(server.url("/feed"));
    check();
    ASSERT_TRUE(flow->Read().pending);

    // The network goes: the next check fails and the release found before stays.
    setFeedURL("https://127.0.0.1:1/feed");
    check();
    auto v = flow->Read();
    EXPECT_TRUE(v.checked);
    ASSERT_TRUE(v.pending);
    EXPECT_EQ(v.pending->TagName, "v99.0.0");

    // A download whose server cannot be reached ends in the error phase, with no quit.
    server.route("/dead-feed", {200, feedWithURLs("https://127.0.0.1:1/bexo.exe", "https://127.0.0.1:1/bexo.exe.sha256",
                                                  "https://127.0.0.1:1/bexo.exe.sig")});
    setFeedURL(server.url("/dead-feed"));
    check();
    ASSERT_TRUE(flow->Read().pending);
    const auto last = applyAndWait();
    EXPECT_EQ(last.phase, "error");
    EXPECT_FALSE(last.shouldQuit);
    EXPECT_FALSE(fs::Exists(dir.file("Bexo.exe.update")));
}

TEST_F(UpdateFlowTest, TheSameVersionClearsThePendingReleaseAndReleasesWithoutChecksumOrSignatureAreNotApplied) {
    check();
    ASSERT_TRUE(flow->Read().pending);
    server.route("/feed", {200, R"({"tag_name": "v1.0.0", "html_url": "https://example.test/r", "assets": []})"});
    check();
    EXPECT_TRUE(flow->Read().checked);
    EXPECT_FALSE(flow->Read().pending);

    // A newer release whose executable has no checksum file, or no signature: TriggerApply does nothing.
    for (const std::string& f :
         {feed("/bexo.exe", false), feedWithURLs(server.url("/bexo.exe"), server.url("/bexo.exe.sha256"))}) {
        server.route("/feed", {200, f});
        check();
        ASSERT_TRUE(flow->Read().pending);
        EXPECT_FALSE(flow->Read().pending->CanApplyInApp());
        flow->TriggerApply();
    }
    flow.reset();  // joins any task
    std::lock_guard lock(mu);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(started.empty());
}

}  // namespace
}  // namespace bexo::test
