// The trace player: from outside over the traces in tests/traces, and its device model in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/format.h"
#include "replay_hid.h"
#include "soak.h"
#include "sources/hid/hid_sources.h"
#include "support/process.h"
#include "trace.h"

namespace bexo::replay {
namespace {

namespace sfs = std::filesystem;
using test::RunProgram;
using test::RunResult;

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The player in fresh settings and state folders.
struct Player {
    test::TempDir home;
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), envOr("BEXO_REPLAY_BIN"));
        sfs::create_directories(home.path() + "/run");
        return RunProgram(args, {{"HOME", home.path()},
                                 {"XDG_CONFIG_HOME", home.path() + "/config"},
                                 {"XDG_RUNTIME_DIR", home.path() + "/run"},
                                 {"LANG", "en_US.UTF-8"},
                                 {"LC_ALL", ""}});
    }
    bool wroteNothing() const { return !sfs::exists(home.path() + "/config") && sfs::is_empty(home.path() + "/run"); }
};

// Every key of want is in got with the same value (times and other moving fields may be left out).
bool subset(const nlohmann::json& want, const nlohmann::json& got) {
    if (want.is_object()) {
        if (!got.is_object()) return false;
        for (const auto& [k, v] : want.items())
            if (!got.contains(k) || !subset(v, got[k])) return false;
        return true;
    }
    if (want.is_array()) {
        if (!got.is_array() || got.size() != want.size()) return false;
        for (size_t i = 0; i < want.size(); ++i)
            if (!subset(want[i], got[i])) return false;
        return true;
    }
    return want == got;
}

bool isTrace(const sfs::path& p) {
    const std::string name = p.filename().string();
    return p.extension() == ".json" && !name.ends_with(".records.json") && !name.ends_with(".config.json") &&
           name != "config.json";
}

// Runs one trace in p's folders against every expected output beside it (NAME.scan, NAME.diag,
// NAME.soak, NAME.records.json, in this order, each one run); returns how many it checked.
int checkTrace(Player& p, const sfs::path& trace, bool freshEach) {
    const std::string base = (trace.parent_path() / trace.stem()).string();
    int checked = 0;
    // A soak is a simulated idle day of the tray's background loop, which writes none of the user's files.
    const std::pair<const char*, const char*> modes[] = {
        {"scan", "--scan"}, {"diag", "--diag"}, {"soak", "--soak=24h"}};
    for (const auto& [ext, arg] : modes) {
        if (!sfs::exists(base + "." + ext)) continue;
        Player fresh;
        Player& use = freshEach ? fresh : p;
        const RunResult r = use.run({trace.string(), arg});
        EXPECT_EQ(r.status, 0) << base << " " << arg << ": " << r.err;
        EXPECT_EQ(r.out, test::ReadText(base + "." + ext)) << base << " " << arg;
        if (std::string_view(ext) == "soak") {
            EXPECT_EQ(r.err, "") << base << " " << arg;
            if (freshEach) {
                EXPECT_TRUE(use.wroteNothing()) << base << " " << arg;
            }
        }
        ++checked;
    }
    if (sfs::exists(base + ".records.json")) {
        Player fresh;
        Player& use = freshEach ? fresh : p;
        const RunResult r = use.run({trace.string(), "--records"});
        EXPECT_EQ(r.status, 0) << base << ": " << r.err;
        const auto want = nlohmann::json::parse(test::ReadText(base + ".records.json"));
        const auto got = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_TRUE(subset(want, got)) << base << " --records gave\n" << got.dump(2);
        ++checked;
    }
    return checked;
}

TEST(Traces, EveryTraceGivesItsExpectedOutput) {
    const std::string dir = envOr("BEXO_TRACES_DIR");
    ASSERT_FALSE(dir.empty());
    int checked = 0;
    for (const auto& e : sfs::directory_iterator(dir)) {
        if (e.is_directory()) continue;
        if (!isTrace(e.path())) continue;
        Player p;
        checked += checkTrace(p, e.path(), true);
    }
    EXPECT_GE(checked, 3) << "no trace with expected output in " << dir;
}

// A folder of traces is one machine over time: its steps run in name order on the same settings and
// state folders, as successive passes of one program, starting from the folder's config.json and taking
// a step's NAME.config.json as the settings from that step on.
TEST(Traces, EverySeriesGivesItsExpectedOutputs) {
    const std::string dir = envOr("BEXO_TRACES_DIR");
    ASSERT_FALSE(dir.empty());
    int series = 0;
    for (const auto& folder : sfs::directory_iterator(dir)) {
        if (!folder.is_directory()) continue;
        std::vector<sfs::path> steps;
        for (const auto& e : sfs::directory_iterator(folder.path()))
            if (isTrace(e.path())) steps.push_back(e.path());
        std::sort(steps.begin(), steps.end());
        Player p;
        const std::string settings = p.home.path() + "/config/Bexo/config.json";
        sfs::create_directories(p.home.path() + "/config/Bexo");
        if (sfs::exists(folder.path() / "config.json")) sfs::copy_file(folder.path() / "config.json", settings);
        int checked = 0;
        for (const auto& step : steps) {
            const sfs::path config = step.parent_path() / (step.stem().string() + ".config.json");
            if (sfs::exists(config)) sfs::copy_file(config, settings, sfs::copy_options::overwrite_existing);
            const int n = checkTrace(p, step, false);
            // A step with nothing to check still runs: it is what the machine went through.
            if (n == 0) {
                EXPECT_EQ(p.run({step.string(), "--scan"}).status, 0) << step;
            }
            checked += n;
        }
        EXPECT_GT(checked, 0) << folder.path() << " checks nothing";
        ++series;
    }
    EXPECT_GE(series, 1) << "no series in " << dir;
}

TEST(Traces, IoLogCountsTheExchangesOfAReceiver) {
    Player p;
    const std::string trace = envOr("BEXO_TRACES_DIR") + "/receiver.json";
    for (int passes : {1, 2}) {
        const RunResult r = p.run({trace, "--scan", "--io-log", "--passes=" + std::to_string(passes)});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::regex line(
            "[0-9A-F]{4}:[0-9A-F]{4} (open-rw|open-ro|open-feature|write|read|set-feature|get-feature|"
            "get-input|flush|close) .+");
        std::map<int, int> writesToSlot;
        std::istringstream in(r.err);
        int lines = 0;
        for (std::string l; std::getline(in, l); ++lines) {
            EXPECT_TRUE(std::regex_match(l, line)) << l;
            if (l.rfind("046D:C52B write 11 ", 0) == 0) ++writesToSlot[std::stoi(l.substr(19, 2), nullptr, 16)];
        }
        EXPECT_GT(lines, 0);
        if (passes == 1) {
            // The mouse: the unified battery feature is found at once; the keyboard: after two refusals;
            // then each is asked for the name feature, which neither has.
            EXPECT_EQ(writesToSlot[1], 3);
            EXPECT_EQ(writesToSlot[2], 5);
        } else {
            // Both passes: the second one asks each paired device once.
            EXPECT_EQ(writesToSlot[1], 4);
            EXPECT_EQ(writesToSlot[2], 6);
        }
        // An empty slot: the receiver's error reply to the first lookup ends it, once per pass.
        EXPECT_EQ(writesToSlot[3], passes);
    }
}

// A receiver seen as Windows lists it, one interface per collection: the empty slots' short error
// replies arrive on the short collection, so a pass that reads both ends every request on its reply.
TEST(Traces, ReceiverCollectionsFinishAPassWithoutTimeOut) {
    Player p;
    const RunResult r =
        p.run({envOr("BEXO_TRACES_DIR") + "/receiver_collections.json", "--scan", "--io-log", "--passes=2"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> writes;  // per pass; a pass opens the receiver once
    int timeouts = 0;
    std::istringstream in(r.err);
    for (std::string l; std::getline(in, l);) {
        if (l == "046D:C52B open-rw ok" && (writes.empty() || writes.back() > 0)) writes.push_back(0);
        if (l.rfind("046D:C52B write ", 0) == 0) ++writes.back();
        timeouts += l.ends_with(" read timeout");
    }
    EXPECT_EQ(timeouts, 0) << r.err;
    // The mouse's lookup, reading and name (lookup, length, one chunk, kind), then its cached index;
    // one lookup for each of six empty indexes, which the receiver's error reply ends.
    EXPECT_EQ(writes, (std::vector<int>{12, 7})) << r.err;
}

TEST(Traces, BadTracesNameThePlaceAndWriteNothing) {
    struct Case {
        std::string doc;
        std::string error;
    };
    const Case cases[] = {
        {R"({"hid": [{}, {}, {"replies": [{"to": "zz"}]}]})", "hid[2].replies[0].to: \"zz\" is not hex"},
        {R"({"hid": [{"vendor_id": "0x1G"}]})", "hid[0].vendor_id: \"0x1G\" is not a number"},
        {R"({"hid": [{"vendor_id": 70000}]})", "hid[0].vendor_id: 70000 is out of range"},
        {R"({"hid": [{"usage_page": -1}]})", "hid[0].usage_page: -1 is out of range"},
        {R"({"hid": [{"access": "rx"}]})", "hid[0].access: \"rx\" is not rw, ro or none"},
        {R"({"hid": [{"stream": ["10 0"]}]})", "hid[0].stream[0]: \"10 0\" is not hex"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["!late"]}]}]})",
         "hid[0].replies[0].send[0]: \"!late\" is not hex"},
        {R"({"hid": [{"fails": ["read"]}]})", "hid[0].fails[0]: \"read\" is not an operation that can fail"},
        {R"({"hid": [{"features": {"300": "00"}}]})", "hid[0].features.300: 300 is out of range"},
        {R"({"hid": [{"stream_after_feature": {"5": "11"}}]})", "hid[0].stream_after_feature.5: \"11\" is not a list"},
        {R"({"hid": [{"stream_after_feature": {"x": []}}]})", "hid[0].stream_after_feature.x: \"x\" is not a number"},
        {R"({"hid": [{"device": ""}]})", "hid[0].device: \"\" is not a device name"},
        {R"({"hid": [{"report_ids": [16, 256]}]})", "hid[0].report_ids[1]: 256 is out of range"},
        {R"({"hid": [{"battery_values": [{"report": "output", "value": 1}]}]})",
         "hid[0].battery_values[0].report: \"output\" is not feature or input"},
        {R"({"hid": [{"battery_values": [{"usage": 32}]}]})", "hid[0].battery_values[0]: \"value\" is missing"},
        {R"({"hid": [{"vendorid": 1}]})", "hid[0]: unknown key \"vendorid\""},
        // Timed items and drains.
        {R"({"hid": [{"stream": [{"at_s": -1, "report": "11"}]}]})", "hid[0].stream[0].at_s: -1 is out of range"},
        {R"({"hid": [{"stream": [{"at_s": 2592001, "report": "11"}]}]})",
         "hid[0].stream[0].at_s: 2592001 is out of range"},
        {R"({"hid": [{"stream": [{"at_s": 1e300, "report": "11"}]}]})",
         "hid[0].stream[0].at_s: 1e+300 is out of range"},
        {R"({"hid": [{"stream": [{"at_s": "60", "report": "11"}]}]})", "hid[0].stream[0].at_s: \"60\" is not a number"},
        {R"({"hid": [{"stream": [{"report": "11"}]}]})", "hid[0].stream[0]: \"at_s\" is missing"},
        {R"({"hid": [{"stream": [{"at_s": 1, "report": "1"}]}]})", "hid[0].stream[0].report: \"1\" is not hex"},
        {R"({"hid": [{"stream": [{"at_s": 1, "report": "11", "id": "x"}]}]})",
         "hid[0].stream[0]: \"id\" and \"level\" go together"},
        {R"({"hid": [{"stream": [{"at_s": 1, "report": "11", "id": "x", "level": 101}]}]})",
         "hid[0].stream[0].level: 101 is out of range"},
        {R"({"hid": [{"replies": [{"to": "10", "send": [{"at_s": 1, "report": "11", "late": 1}]}]}]})",
         "hid[0].replies[0].send[0]: unknown key \"late\""},
        {R"({"hid": [{"stream_after_feature": {"5": [{"at_s": 1, "report": "11"}]}}]})",
         "hid[0].stream_after_feature.5[0]: {\"at_s\":1,\"report\":\"11\"} is not a text"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01"], "drain": {"from": 101, "to": 0, "over_s": 1, "byte": 1}}]}]})",
         "hid[0].replies[0].drain.from: 101 is out of range"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01"], "drain": {"from": 50.5, "to": 0, "over_s": 1, "byte": 1}}]}]})",
         "hid[0].replies[0].drain.from: 50.5 is not a whole number"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01"], "drain": {"from": 80, "to": 0, "over_s": 0, "byte": 1}}]}]})",
         "hid[0].replies[0].drain.over_s: 0 is out of range"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01"], "drain": {"from": 80, "to": 0, "byte": 1}}]}]})",
         "hid[0].replies[0].drain: \"over_s\" is missing"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01"], "drain": {"from": 80, "to": 0, "over_s": 9}}]}]})",
         "hid[0].replies[0].drain: \"byte\" is missing"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01", "10 02 03"], "drain": {"from": 80, "to": 0, "over_s": 9, "byte": 2}}]}]})",
         "hid[0].replies[0].drain.byte: 2 is past the end of send[0] (2 bytes)"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01 02"], "drain": {"from": 80, "to": 0, "over_s": 9, "byte": 2, "announce": "10"}}]}]})",
         "hid[0].replies[0].drain.byte: 2 is past the end of the announcement"},
        {R"({"hid": [{"replies": [{"to": "10", "send": ["10 01 02"], "drain": {"from": 80, "to": 0, "over_s": 9, "byte": 1, "announce": ""}}]}]})",
         "hid[0].replies[0].drain.announce: \"\" is not hex"},
        {R"({"hid": [{"battery_values": [{"value": 1, "drain": {"from": 80, "to": 0, "over_s": 9, "byte": 0}}]}]})",
         "hid[0].battery_values[0].drain: unknown key \"byte\""},
        {R"({"hid": {}})", "hid: {} is not a list"},
        // One interface listed twice; Windows compares paths without regard to letter case.
        {R"({"hid": [{"path": "\\\\?\\HID#A"}, {}, {"path": "\\\\?\\hid#a"}]})",
         "hid[2].path: \"\\\\\\\\?\\\\hid#a\" is also the path of hid[0]"},
        {R"({"usb": []})", "\"usb\": unknown section"},
        {R"([1, 2])", "the trace must be a JSON object"},
        {R"({"hid": [)", "not a JSON document"},
    };
    for (const Case& c : cases) {
        Player p;
        const std::string path = p.home.file("bad.json");
        test::WriteText(path, c.doc);
        for (const char* mode : {"--scan", "--records"}) {
            const RunResult r = p.run({path, mode});
            EXPECT_EQ(r.status, 1) << c.doc;
            EXPECT_EQ(r.out, "") << c.doc;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.doc << " gave " << r.err;
            EXPECT_TRUE(p.wroteNothing()) << c.doc;
        }
    }
    Player p;
    EXPECT_EQ(p.run({p.home.file("missing.json"), "--scan"}).status, 1);
    EXPECT_EQ(p.run({"--scan"}).status, 2);
    EXPECT_EQ(p.run({p.home.file("x.json"), "--install"}).status, 2);
    // A pass count is digits only; the usage names the option.
    const std::string trace = envOr("BEXO_TRACES_DIR") + "/hyperx.json";
    for (const char* bad : {"--passes=5x", "--passes=", "--passes=0", "--passes=1001", "--passes=-1", "--passes= 5"}) {
        const RunResult r = p.run({trace, "--scan", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("[--passes=N]"), std::string::npos) << bad << " gave " << r.err;
    }
    EXPECT_EQ(p.run({trace, "--scan", "--passes=1000"}).status, 0);
    // A simulated span: digits and a unit, 1 s to 30 days, and a mode of its own.
    for (const char* bad :
         {"--soak=0s", "--soak=24", "--soak=h", "--soak=1.5h", "--soak=721h", "--soak=2d", "--soak=-5m", "--soak="}) {
        const RunResult r = p.run({trace, bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("duração de simulação inválida"), std::string::npos) << bad << " gave " << r.err;
    }
    EXPECT_EQ(p.run({trace, "--soak=1h", "--scan"}).status, 2);
    EXPECT_EQ(p.run({trace, "--soak=1h", "--passes=2"}).status, 2);
    EXPECT_EQ(p.run({trace, "--soak=1s"}).status, 0);
    EXPECT_EQ(ParseSoakSpan("720h"), std::chrono::hours(720));
    EXPECT_EQ(ParseSoakSpan("2592000s"), std::chrono::hours(720));
    EXPECT_EQ(ParseSoakSpan("2592001s"), std::nullopt);
    EXPECT_EQ(ParseSoakSpan("99999999h"), std::nullopt);
}

// A soak's figures: the requests are the device operations the device had to answer (as the I/O log
// shows them), and a level change still not shown when the span ends counts until the end.
TEST(Traces, SoakCountsWhatTheDeviceWasAskedAndWhatWasNotShown) {
    Player p;
    const std::string path = p.home.file("late.json");
    test::WriteText(path, R"({"hid": [{"vendor_id": "0x1A2C", "product_id": 1, "usage_page": 12, "usage": 1,
      "input_len": 3, "feature_len": 3, "product": "Headset",
      "battery_values": [{"report_id": 6, "usage_page": 6, "usage": 32, "min": 0, "max": 100, "value": 50,
                          "drain": {"from": 50, "to": 48, "over_s": 3580, "id": "hid:1A2C:0001"}}]}]})");
    const RunResult r = p.run({path, "--soak=1h", "--io-log"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.err);
    int asked = 0;
    for (std::string l; std::getline(in, l);)
        asked += l.rfind("1A2C:0001 get-feature ", 0) == 0;
    EXPECT_GT(asked, 1);
    EXPECT_EQ(r.out, Sprintf("hid:1A2C:0001  Headset: requests %d, events 0, level updates 1, longest wait 35 s, "
                             "not shown 1\n",
                             asked));
    EXPECT_TRUE(p.wroteNothing());
}

TEST(Traces, RecordsShowWhatNoOutputFormatShows) {
    Player p;
    const RunResult r = p.run({envOr("BEXO_TRACES_DIR") + "/receiver.json", "--records"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[1]["id"], "hidpp:046D:C52B:02");
    EXPECT_EQ(doc[1]["voltage_mv"], 3750);
    EXPECT_EQ(doc[1]["vid"], 0x046D);
    EXPECT_EQ(doc[1]["pid"], 0xC52B);
    EXPECT_EQ(doc[1]["note"], "");
    EXPECT_EQ(doc[1]["est_minutes"], 0);
    EXPECT_NE(doc[1]["confirmed_at"], "0001-01-01T00:00:00Z");
    // A real pass: the history was written.
    EXPECT_TRUE(sfs::exists(p.home.path() + "/config/Bexo/state.json"));
}

// The device model itself: queues, streams, misbehaviour and access.
TEST(ReplayDevices, ReadsWritesAndMisbehaviour) {
    auto doc = Json::parse(R"({"hid": [
      {"vendor_id": 1, "product_id": 2, "input_len": 8, "output_len": 4, "feature_len": 6,
       "replies": [{"to": "01 ?2", "send": ["aa", "!timeout", "bb"]}, {"to": "05", "send": ["cc dd"]}],
       "stream": ["11", "!gone"], "features": {"3": "03 09"}},
      {"vendor_id": 1, "product_id": 3, "access": "ro"},
      {"vendor_id": 1, "product_id": 4, "access": "none"},
      {"vendor_id": 1, "product_id": 5, "fails": ["open"]},
      {"vendor_id": 1, "product_id": 6, "inspect_fails": true}]})");
    auto devices = ParseHIDSection(doc);
    ASSERT_TRUE(devices) << devices.error().Message();
    std::vector<std::string> log;
    ReplayBackend b(std::move(*devices), [&](const std::string& l) { log.push_back(l); });
    auto en = b.EnumerateWithDiagnostics();
    ASSERT_TRUE(en);
    ASSERT_EQ(en->Devices.size(), 4u);
    ASSERT_EQ(en->Failures.size(), 1u);

    auto dev = b.Open(en->Devices[0]);
    ASSERT_TRUE(dev);
    hid::Device& d = **dev;
    const uint8_t req[] = {0x01, 0x72};
    ASSERT_EQ(d.Write(req, hid::Millis(10)).value(), 4u);
    EXPECT_EQ(log.back(), "0001:0002 write 01 72 00 00");
    EXPECT_EQ(d.Read(hid::Millis(10)).value(), (std::vector<uint8_t>{0xAA, 0, 0, 0, 0, 0, 0, 0}));
    auto late = d.Read(hid::Millis(10));
    ASSERT_FALSE(late);
    EXPECT_TRUE(hid::IsTimeout(late.error()));
    EXPECT_EQ(d.Read(hid::Millis(10)).value()[0], 0xBB);
    // Then the stream, in order and again, with the unplugged read in it.
    EXPECT_EQ(d.Read(hid::Millis(10)).value()[0], 0x11);
    auto gone = d.Read(hid::Millis(10));
    ASSERT_FALSE(gone);
    EXPECT_FALSE(hid::IsTimeout(gone.error()));
    EXPECT_EQ(d.Read(hid::Millis(10)).value()[0], 0x11);
    // A write that matches nothing gets no answer; a flush drops what was queued.
    const uint8_t other[] = {0x02};
    ASSERT_TRUE(d.Write(other, hid::Millis(10)));
    ASSERT_TRUE(d.Write(req, hid::Millis(10)));
    d.Flush();
    EXPECT_FALSE(d.Read(hid::Millis(10)));  // the stream's next item: the unplugged read
    EXPECT_EQ(d.Read(hid::Millis(10)).value()[0], 0x11);
    // Feature reports: a matching feature write answers the next feature read, then the standing one.
    const uint8_t feat[] = {0x05};
    ASSERT_TRUE(d.SetFeature(feat));
    EXPECT_EQ(d.GetFeature(5).value(), (std::vector<uint8_t>{0xCC, 0xDD, 0, 0, 0, 0}));
    EXPECT_EQ(d.GetFeature(3).value(), (std::vector<uint8_t>{0x03, 0x09, 0, 0, 0, 0}));
    EXPECT_FALSE(d.GetFeature(4));
    ASSERT_TRUE(d.Close());
    ASSERT_TRUE(d.Close());
    EXPECT_EQ(log.back(), "0001:0002 close ok");

    // Read-only access: opening for writing falls back, and writes fail.
    auto ro = b.Open(en->Devices[1]);
    ASSERT_TRUE(ro);
    EXPECT_FALSE((*ro)->Write(req, hid::Millis(10)));
    // Held by the system: only the feature opener gets through.
    EXPECT_FALSE(b.Open(en->Devices[2]));
    EXPECT_FALSE(b.OpenReadOnly(en->Devices[2]));
    EXPECT_TRUE(b.OpenFeature(en->Devices[2]));
    EXPECT_FALSE(b.OpenFeature(en->Devices[3]));
}

// A receiver's two collections: an answer goes to the collection that carries its report ID, each open
// handle gets its own copy, and a read of both takes the first that has one.
TEST(ReplayDevices, CollectionsOfOneDeviceAndTheirHandles) {
    auto doc = Json::parse(R"({"hid": [
      {"vendor_id": "0x046D", "product_id": "0xC52B", "usage_page": "0xFF00", "usage": 1, "input_len": 7,
       "output_len": 7, "device": "rx", "report_ids": [16]},
      {"vendor_id": "0x046D", "product_id": "0xC52B", "usage_page": "0xFF00", "usage": 2, "input_len": 20,
       "output_len": 20, "device": "rx", "report_ids": ["0x11"],
       "replies": [{"to": "11 03", "send": ["!timeout", "10 03 8f 00 0a 09"]},
                   {"to": "11 01", "send": ["11 01 06 0a 2a", "10 01 41 04"]}]},
      {"vendor_id": "0x046D", "product_id": "0xC52B", "usage_page": "0xFF00", "usage": 2, "input_len": 20,
       "output_len": 20, "path": "trace#other"}]})");
    auto devices = ParseHIDSection(doc);
    ASSERT_TRUE(devices) << devices.error().Message();
    EXPECT_EQ((*devices)[0].info.Path,
              "\\\\?\\hid#vid_046d&pid_c52b&col01#8&7ace0000&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ((*devices)[1].info.Path,
              "\\\\?\\hid#vid_046d&pid_c52b&col02#8&7ace0000&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ((*devices)[2].info.Path, "trace#other");
    std::vector<std::string> log;
    ReplayBackend b(std::move(*devices), [&](const std::string& l) { log.push_back(l); });
    auto list = *hid::Enumerate(b);
    auto shortC = b.Open(list[0]), longC = b.Open(list[1]);
    ASSERT_TRUE(shortC && longC);
    hid::Device* both[] = {longC->get(), shortC->get()};

    // The empty slot's error is a short report: it comes on the short collection, late.
    const uint8_t empty[] = {0x11, 0x03, 0x00, 0x0A};
    ASSERT_TRUE((*longC)->Write(empty, hid::Millis(10)));
    EXPECT_FALSE((*longC)->Read(hid::Millis(10)));
    auto late = b.ReadAny(both, hid::Millis(10));
    ASSERT_FALSE(late);
    EXPECT_TRUE(hid::IsTimeout(late.error()));
    EXPECT_EQ(log.back(), "046D:C52B read timeout");
    auto err = b.ReadAny(both, hid::Millis(10));
    ASSERT_TRUE(err) << err.error().Message();
    EXPECT_EQ(err->Index, 1u);
    EXPECT_EQ(err->Report.size(), 7u);
    EXPECT_EQ(err->Report[2], 0x8F);

    // A reply and a notification: each on its own collection, the notification also to a listener
    // that has the short collection open.
    auto listener = b.OpenReadOnly(list[0]);
    ASSERT_TRUE(listener);
    const uint8_t ask[] = {0x11, 0x01, 0x06, 0x0A};
    ASSERT_TRUE((*longC)->Write(ask, hid::Millis(10)));
    auto reply = b.ReadAny(both, hid::Millis(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Index, 0u);
    EXPECT_EQ(reply->Report.size(), 20u);
    EXPECT_EQ(reply->Report[4], 0x2A);
    EXPECT_EQ(b.ReadAny(both, hid::Millis(10))->Report[2], 0x41);
    auto copy = (*listener)->Read(hid::Millis(10));
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)[2], 0x41);
    EXPECT_FALSE((*listener)->Read(hid::Millis(10)));
    // A handle opened later has nothing of what came before.
    auto later = b.OpenReadOnly(list[1]);
    ASSERT_TRUE(later);
    EXPECT_FALSE((*later)->Read(hid::Millis(10)));
}

TEST(ReplayDevices, BatteryValuesGoThroughTheGenericReader) {
    auto doc = Json::parse(R"({"hid": [
      {"vendor_id": "0x1234", "product_id": 1, "usage_page": 12, "usage": 1, "input_len": 3, "feature_len": 3,
       "product": "Headset", "battery_values": [{"report": "feature", "report_id": 2, "usage_page": "0x85",
       "usage": "0x66", "min": 0, "max": 255, "value": 128}]},
      {"vendor_id": "0x1234", "product_id": 2, "input_len": 3, "feature_len": 3, "fails": ["caps"],
       "battery_values": [{"report": "feature", "usage_page": 6, "usage": 32, "value": 50}]}]})");
    ReplayBackend b(*ParseHIDSection(doc), {});
    auto list = hid::Enumerate(b);
    ASSERT_TRUE(list);
    EXPECT_EQ(hid::ReadGenericBatteryStrength(b, (*list)[0]), 50);
    EXPECT_EQ(hid::ReadGenericBatteryStrength(b, (*list)[1]), std::nullopt);
}

// A clock the test moves, read by the backend's threads.
class HandClock final : public Clock {
public:
    explicit HandClock(Time from) : start(from) {}
    Time Now() override { return start.Add(Duration(offset.load())); }
    void At(double seconds) { offset = static_cast<int64_t>(seconds * 1e9); }
    const Time start;
    std::atomic<int64_t> offset{0};
};

TEST(ReplayDevices, DrainedLevelsStepOnTheStartingSide) {
    struct Case {
        int from, to;
        double over, t;
        int level;
    };
    const Case cases[] = {
        {80, 60, 100, 0, 80},    {80, 60, 100, 4.99, 80}, {80, 60, 100, 5, 79},   {80, 60, 100, 50, 70},
        {80, 60, 100, 99.9, 61}, {80, 60, 100, 100, 60},  {80, 60, 100, 1e6, 60}, {20, 30, 10, 0.99, 20},
        {20, 30, 10, 1, 21},     {20, 30, 10, 10, 30},    {50, 50, 10, 5, 50},    {100, 0, 86400, 86399, 1},
    };
    for (const Case& c : cases) {
        TraceDrain d;
        d.from = c.from, d.to = c.to, d.overS = c.over;
        EXPECT_EQ(d.LevelAt(c.t), c.level) << c.from << "->" << c.to << " at " << c.t;
        // Each step's own moment is on that step.
        for (int k = 1; k <= d.Steps(); ++k)
            ASSERT_EQ(d.LevelAt(d.StepAt(k)), c.from > c.to ? c.from - k : c.from + k) << k;
    }
}

// What a trace times follows the player's clock: a timed report is sent once, when its moment comes, to
// the handles open then; a reply's timed items exist from their moment on; drained levels replace the
// reply's byte and the battery value, and an announcing drain sends each step on the collection of its
// report ID.
TEST(ReplayDevices, TimedReportsAndDrainsFollowTheClock) {
    auto doc = Json::parse(R"({"hid": [
      {"vendor_id": "0x046D", "product_id": "0xC52B", "input_len": 7, "output_len": 7, "device": "rx",
       "report_ids": [16], "stream": [{"at_s": 125, "report": "10 01 41 04 61", "id": "m", "level": 61},
                                      "10 02", {"at_s": 60, "report": "10 01 41 04 a1"}]},
      {"vendor_id": "0x046D", "product_id": "0xC52B", "input_len": 20, "output_len": 20, "device": "rx",
       "report_ids": [17],
       "replies": [{"to": "11 01 00", "send": [{"at_s": 100, "report": "!gone"}]},
                   {"to": "11 01 00", "send": ["11 01 00 0a 06"]},
                   {"to": "11 01 06 1a", "send": ["11 01 06 1a 50 00", {"at_s": 30, "report": "11 01 06 1a 77"}],
                    "drain": {"from": 80, "to": 60, "over_s": 200, "byte": 4, "announce": "11 01 06 00",
                              "id": "m"}}]},
      {"vendor_id": 1, "product_id": 2, "input_len": 3, "feature_len": 3,
       "battery_values": [{"report": "feature", "report_id": 6, "usage_page": 6, "usage": 32, "min": 0,
                           "max": 100, "value": 99, "drain": {"from": 10, "to": 30, "over_s": 20}}]}]})");
    auto devices = ParseHIDSection(doc);
    ASSERT_TRUE(devices) << devices.error().Message();
    HandClock clock(Time::FromUnix(1'700'000'000));
    ReplayBackend b(std::move(*devices), {}, ReplayTiming{&clock, clock.start, false});
    auto list = *hid::Enumerate(b);
    auto shortC = b.Open(list[0]), longC = b.Open(list[1]);
    ASSERT_TRUE(shortC && longC);
    auto read = [](hid::DevicePtr& d) -> std::vector<uint8_t> {
        auto r = d->Read(hid::Millis(1));
        return r ? *r : std::vector<uint8_t>{};
    };
    auto ask = [&](std::vector<uint8_t> w) {
        EXPECT_TRUE((*longC)->Write(w, hid::Millis(1)));
        return read(*longC);
    };

    // Before any moment: the plain stream alone, over and over; the timed reply gives way to the next.
    EXPECT_EQ(read(*shortC)[1], 0x02);
    EXPECT_EQ(read(*shortC)[1], 0x02);
    EXPECT_EQ(ask({0x11, 0x01, 0x00, 0x1A})[4], 0x06);
    EXPECT_EQ(ask({0x11, 0x01, 0x06, 0x1A}),
              (std::vector<uint8_t>{0x11, 1, 6, 0x1A, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(read(*longC).empty());
    EXPECT_EQ(b.NextTimedAt(), 10.0);  // the drain's first step

    // At 60 s: the drain has stepped three times and said so on the long collection, the timed reply
    // item is sent too (with the drained level), and the notification of 60 s comes once, before the
    // plain stream; a handle opened after the moment gets nothing of it.
    clock.At(60);
    auto listener = b.OpenReadOnly(list[0]);
    b.ReleaseDue();
    auto late = b.OpenReadOnly(list[0]);
    for (int level : {79, 78, 77, 76, 75, 74})
        EXPECT_EQ(read(*longC),
                  (std::vector<uint8_t>{0x11, 1, 6, 0, uint8_t(level), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
            << level;
    const auto reply = ask({0x11, 0x01, 0x06, 0x1A});
    EXPECT_EQ(reply[4], 74);
    EXPECT_EQ(read(*longC)[4], 74);  // the timed item of the reply, drained too
    for (auto* h : {&*shortC, &*listener}) {
        EXPECT_EQ(read(*h)[4], 0xA1);
        EXPECT_EQ(read(*h)[1], 0x02);
        EXPECT_EQ(read(*h)[1], 0x02);
    }
    EXPECT_EQ(read(*late)[1], 0x02);
    EXPECT_EQ(b.NextTimedAt(), 70.0);

    // From 100 s the timed reply answers: the receiver's slot is gone.
    clock.At(100);
    b.ReleaseDue();
    (*longC)->Flush();
    EXPECT_TRUE((*longC)->Write(std::vector<uint8_t>{0x11, 0x01, 0x00, 0x1A}, hid::Millis(1)));
    auto gone = (*longC)->Read(hid::Millis(1));
    ASSERT_FALSE(gone);
    EXPECT_FALSE(hid::IsTimeout(gone.error()));

    // The battery value charges from 10 to 30 over 20 s.
    EXPECT_EQ(hid::ReadGenericBatteryStrength(b, list[2]), 30);
    clock.At(9.5);
    EXPECT_EQ(hid::ReadGenericBatteryStrength(b, list[2]), 19);

    // The changes a soak measures: the drain's steps and the timed report with an ID, in time order,
    // within the span asked.
    const auto changes = b.LevelChanges(125.5);
    ASSERT_EQ(changes.size(), 13u);
    EXPECT_EQ(changes[0].atS, 10);
    EXPECT_EQ(changes[0].level, 79);
    EXPECT_EQ(changes.back().atS, 125);
    EXPECT_EQ(changes.back().level, 61);
    EXPECT_EQ(b.LevelChanges(1e9).size(), 21u);
}

// In a soak run a listener's read waits for real until something is sent to it; the pass's reads keep
// failing at once, and the backend is quiet once the listener is back waiting.
TEST(ReplayDevices, SoakReadsOfAListenerWaitForWhatIsSent) {
    auto doc = Json::parse(R"({"hid": [{"vendor_id": 1, "product_id": 2, "input_len": 4, "output_len": 4,
       "stream": ["01 09", {"at_s": 5, "report": "01 02"}]}]})");
    HandClock clock(Time::FromUnix(1'700'000'000));
    ReplayBackend b(*ParseHIDSection(doc), {}, ReplayTiming{&clock, clock.start, true});
    auto list = *hid::Enumerate(b);
    auto pass = b.Open(list[0]), listener = b.OpenReadOnly(list[0]);
    ASSERT_TRUE(pass && listener);
    // The pass still reads the plain stream, and the listener gets its copy; it is not served the
    // stream itself.
    EXPECT_EQ((*pass)->Read(hid::Millis(1000)).value()[1], 0x09);
    EXPECT_FALSE(b.WaitQuiet(std::chrono::milliseconds(20), std::chrono::milliseconds(0)));
    std::optional<Result<std::vector<uint8_t>>> copy, got;
    std::thread reader([&] {
        copy = (*listener)->Read(hid::Millis(1000));
        got = (*listener)->Read(hid::Millis(1000));
    });
    const bool quiet = b.WaitQuiet(std::chrono::seconds(5), std::chrono::milliseconds(0));
    clock.At(5);
    b.ReleaseDue();
    reader.join();
    EXPECT_TRUE(quiet);
    ASSERT_TRUE(copy && *copy);
    EXPECT_EQ((**copy)[1], 0x09);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((**got)[1], 0x02);
    EXPECT_EQ((*pass)->Read(hid::Millis(1000)).value()[1], 0x02);
    // Nothing more to come: the listener's read ends with the time-out.
    auto none = (*listener)->Read(hid::Millis(5));
    ASSERT_FALSE(none);
    EXPECT_TRUE(hid::IsTimeout(none.error()));
}

}  // namespace
}  // namespace bexo::replay
