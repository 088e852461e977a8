// The table-A vendor protocols, end to end against byte-level device models.
#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "rig.h"
#include "sources/vendors/vendor_protocols.h"

namespace bexo::battery {
namespace {

using sim::Bytes;
using sim::Framing;
using sim::Interface;
using test_rig::Rig;

hid::DeviceInfo razerInfo(std::string product = "Razer Viper Ultimate") {
    return Interface(0x1532, 0x007A, 0x0001, 0x0002, 0, 0, 91, "Razer", std::move(product));
}

TEST(Razer, ReadsLevelAndChargeState) {
    struct Case {
        uint8_t raw;
        bool charging, chargeFails;
        int64_t level;
        ChargeState state;
    };
    const Case cases[] = {
        {128, true, false, 50, ChargeState::Charging},
        {255, true, false, 100, ChargeState::Full},
        {200, false, false, 78, ChargeState::Discharging},
        {255, true, true, 100, ChargeState::Discharging},  // the charge-status command failing leaves discharging
    };
    for (const auto& c : cases) {
        Rig rig;
        auto mouse = std::make_shared<sim::RazerMouse>();
        mouse->raw = c.raw;
        mouse->charging = c.charging;
        mouse->chargeCommandFails = c.chargeFails;
        auto& e = rig.bus.Add(razerInfo(), mouse);
        const auto rec = queryRazerWireless(rig.ctx, e.Info);
        ASSERT_TRUE(rec) << int(c.raw);
        EXPECT_EQ(rec->Level, c.level);
        EXPECT_EQ(rec->LastKnown, c.level);
        EXPECT_EQ(rec->State, c.state);
        EXPECT_EQ(e.Log.OpenMode, "feature");
        EXPECT_EQ(e.Log.OpenHandles, 0);
        EXPECT_EQ(e.Log.FeatureWrites.size(), 2u);
        EXPECT_GE(rig.elapsedMs(), 70) << "each command waits for the mouse to prepare its answer";
    }
}

TEST(Razer, RecordFieldsAndNameFallback) {
    Rig rig;
    auto& named = rig.bus.Add(razerInfo("  Razer Viper Ultimate  "), std::make_shared<sim::RazerMouse>());
    auto& bare = rig.bus.Add(razerInfo(""), std::make_shared<sim::RazerMouse>());
    const auto a = queryRazerWireless(rig.ctx, named.Info);
    const auto b = queryRazerWireless(rig.ctx, bare.Info);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ID, "hid:1532:007A");
    EXPECT_EQ(a->Name, "Razer Viper Ultimate");
    EXPECT_EQ(a->Vendor, "Razer");
    EXPECT_EQ(a->Type, DeviceType::Mouse);
    EXPECT_EQ(a->Connection, "2.4 GHz");
    EXPECT_EQ(a->Protocol, "Razer HID");
    EXPECT_EQ(a->VID, 0x1532);
    EXPECT_EQ(a->PID, 0x007A);
    EXPECT_EQ(a->LastUpdated, rig.clock.Now().Add(-std::chrono::milliseconds(70)));
    EXPECT_EQ(b->Name, "Razer Wireless (007A)");
    EXPECT_EQ(b->Type, DeviceType::Other);
}

// A mouse that hands back the reply of the command before (the charge status left from an earlier
// session says 1, which would read as a 0 % battery) is not taken for a reading.
TEST(Razer, RepliesOfAnotherCommandOrMissingAnswersGiveNoRecord) {
    Bytes chargeReply(91, 0);
    chargeReply[1] = 0x02;
    chargeReply[2] = 0x1F;
    chargeReply[6] = 2;
    chargeReply[7] = 0x07;
    chargeReply[8] = 0x84;
    chargeReply[10] = 1;
    const std::pair<const char*, std::function<void(sim::Collection&, sim::RazerMouse&)>> cases[] = {
        {"one behind", [&](sim::Collection&, sim::RazerMouse& m) { m.oneBehind = true, m.leftover = chargeReply; }},
        {"answer not ready",
         [](sim::Collection& e, sim::RazerMouse&) { e.Bad.ReplyDelay = std::chrono::milliseconds(50); }},
        {"silent", [](sim::Collection& e, sim::RazerMouse&) { e.Bad.Silent = true; }},
        {"set feature fails", [](sim::Collection& e, sim::RazerMouse&) { e.Bad.FailSetFeature = true; }},
        {"get feature fails", [](sim::Collection& e, sim::RazerMouse&) { e.Bad.FailGetFeature = true; }},
        {"open fails", [](sim::Collection& e, sim::RazerMouse&) { e.Bad.FailOpen = true; }},
    };
    for (const auto& [what, spoil] : cases) {
        Rig rig;
        auto mouse = std::make_shared<sim::RazerMouse>();
        mouse->raw = 255;
        auto& e = rig.bus.Add(razerInfo(), mouse);
        spoil(e, *mouse);
        EXPECT_FALSE(queryRazerWireless(rig.ctx, e.Info)) << what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << what;
        EXPECT_LE(rig.elapsedMs(), 35) << what;
    }
}

struct SimpleCase {
    const char* what;
    Framing framing;
    hid::DeviceInfo info;
    std::function<std::optional<DeviceBattery>(const hid::Context&, const hid::DeviceInfo&)> query;
    uint8_t level;
    bool charging;
    int64_t wantLevel;
    ChargeState wantState;
    const char *name, *vendor;
    DeviceType type;
    const char *connection, *protocol;
    long budgetMs;   // the longest the query may wait for a silent device
    bool confirmed;  // the record carries its reading time as the confirmation time
};

std::vector<SimpleCase> simpleCases() {
    return {
        {"hyperx", Framing::HyperX, Interface(0x0951, 0x16C4, 0xFF00, 1, 20, 20, 0, "HyperX", "HyperX Cloud Flight"),
         queryHyperXHeadset, 73, true, 73, ChargeState::Discharging, "HyperX Cloud Flight", "HyperX",
         DeviceType::Headset, "2.4 GHz", "HyperX HID", 250, false},
        {"hyperx unnamed", Framing::HyperX, Interface(0x03F0, 0x0696, 0xFF90, 1, 32, 32, 0), queryHyperXHeadset, 10,
         false, 10, ChargeState::Discharging, "HyperX Wireless Headset", "HyperX", DeviceType::Headset, "2.4 GHz",
         "HyperX HID", 250, false},
        {"steelseries", Framing::SteelSeries,
         Interface(0x1038, 0x12AD, 0xFFC0, 1, 64, 64, 0, "SteelSeries", "Arctis 7"), querySteelSeries, 100, true, 100,
         ChargeState::Charging, "Arctis 7", "SteelSeries", DeviceType::Headset, "2.4 GHz", "SteelSeries HID", 250,
         false},
        {"steelseries unnamed", Framing::SteelSeries, Interface(0x1038, 0x1830, 0xFF00, 1, 16, 16, 0), querySteelSeries,
         0, false, 0, ChargeState::Discharging, "SteelSeries Wireless", "SteelSeries", DeviceType::Other, "2.4 GHz",
         "SteelSeries HID", 250, false},
        {"corsair", Framing::Corsair, Interface(0x1B1C, 0x0A6B, 0xFF42, 1, 64, 64, 0, "Corsair", "HS80 RGB Wireless"),
         queryCorsair, 100, true, 100, ChargeState::Charging, "HS80 RGB Wireless", "Corsair", DeviceType::Headset,
         "2.4 GHz", "Corsair HID", 250, false},
        {"corsair unnamed", Framing::Corsair, Interface(0x1B1C, 0x1B5C, 0xFF42, 1, 16, 16, 0), queryCorsair, 35, false,
         35, ChargeState::Discharging, "Corsair Wireless", "Corsair", DeviceType::Other, "2.4 GHz", "Corsair HID", 250,
         false},
        {"asus", Framing::AsusROG,
         Interface(0x0B05, 0x1A64, 0xFF01, 1, 64, 64, 0, "ASUSTeK", "ROG Keris Wireless Mouse"), queryAsusROG, 88, true,
         88, ChargeState::Charging, "ROG Keris Wireless Mouse", "ASUS ROG", DeviceType::Mouse, "2.4 GHz",
         "ASUS ROG HID", 750, true},
        {"keychron", Framing::KeychronVIA, Interface(0x3434, 0x0910, 0xFF60, 0x61, 32, 32, 0, "Keychron", "K2 Pro"),
         queryKeychronVIA, 100, true, 100, ChargeState::Full, "Keychron K2 Pro / Max", "Keychron", DeviceType::Keyboard,
         "2.4 GHz / USB", "Keychron VIA", 250, true},
        {"rapoo", Framing::Rapoo, Interface(0x24AE, 0x1861, 0xFF00, 1, 16, 8, 0, "RAPOO", "2.4G Wireless Receiver"),
         queryRapooMouse, 45, false, 45, ChargeState::Discharging, "RAPOO Wireless (24AE:1861)", "Rapoo",
         DeviceType::Mouse, "2.4 GHz", "Rapoo HID", 250, true},
        {"jbl", Framing::JBLQuantum, Interface(0x0ECB, 0x2069, 0xFF13, 1, 32, 32, 0, "JBL", "JBL Quantum 810 Wireless"),
         queryJBLQuantum, 66, true, 66, ChargeState::Charging, "JBL Quantum 810 Wireless", "JBL", DeviceType::Headset,
         "2.4 GHz", "JBL Quantum HID", 250, true},
        {"astro", Framing::Astro, Interface(0x9886, 0x002C, 0xFF00, 1, 16, 16, 0), queryAstroHeadset, 20, false, 20,
         ChargeState::Discharging, "Wireless Device (9886:002C)", "Astro", DeviceType::Headset, "2.4 GHz", "Astro HID",
         250, true},
        {"inzone", Framing::SonyInzone, Interface(0x054C, 0x0E09, 0xFF00, 1, 64, 64, 0, "Sony", "INZONE H9"),
         querySonyInzone, 100, false, 100, ChargeState::Discharging, "Sony INZONE H9", "Sony", DeviceType::Headset,
         "2.4 GHz", "Sony INZONE", 250, true},
    };
}

TEST(RequestReply, EveryFamilyReadsItsAnswer) {
    for (const auto& c : simpleCases()) {
        Rig rig;
        auto dev = std::make_shared<sim::RequestReplyDevice>(c.framing);
        dev->level = c.level;
        dev->charging = c.charging;
        auto& e = rig.bus.Add(c.info, dev);
        const auto rec = c.query(rig.ctx, e.Info);
        ASSERT_TRUE(rec) << c.what;
        EXPECT_EQ(rec->ID, Sprintf("hid:%04X:%04X", c.info.VendorID, c.info.ProductID)) << c.what;
        EXPECT_EQ(rec->Level, c.wantLevel) << c.what;
        EXPECT_EQ(rec->LastKnown, c.wantLevel) << c.what;
        EXPECT_EQ(rec->State, c.wantState) << c.what;
        EXPECT_EQ(rec->Name, c.name) << c.what;
        EXPECT_EQ(rec->Vendor, c.vendor) << c.what;
        EXPECT_EQ(rec->Type, c.type) << c.what;
        EXPECT_EQ(rec->Connection, c.connection) << c.what;
        EXPECT_EQ(rec->Protocol, c.protocol) << c.what;
        EXPECT_EQ(rec->VID, c.info.VendorID) << c.what;
        EXPECT_EQ(rec->LastUpdated, rig.clock.Now()) << c.what;
        EXPECT_EQ(rec->ConfirmedAt, c.confirmed ? rig.clock.Now() : Time{}) << c.what;
        EXPECT_EQ(e.Log.OpenMode, "rw") << c.what;
        EXPECT_EQ(e.Log.Flushes, 1) << c.what;
        ASSERT_EQ(e.Log.Writes.size(), 1u) << c.what;
        EXPECT_EQ(e.Log.Writes[0].size(), c.info.OutputReportLen) << c.what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << c.what;
    }
}

TEST(RequestReply, MisbehavingDevicesGiveNoRecordWithinTheirWaits) {
    const std::pair<const char*, std::function<void(sim::Collection&, sim::RequestReplyDevice&)>> spoilers[] = {
        {"wrong signature", [](auto&, auto& d) { d.wrongSignature = true; }},
        {"level 101", [](auto&, auto& d) { d.level = 101; }},
        {"level 255", [](auto&, auto& d) { d.level = 0xFF; }},
        {"silent", [](auto& e, auto&) { e.Bad.Silent = true; }},
        {"late reply", [](auto& e, auto&) { e.Bad.ReplyDelay = std::chrono::milliseconds(800); }},
        {"write fails", [](auto& e, auto&) { e.Bad.FailWrite = true; }},
        {"write refused", [](auto& e, auto&) { e.Bad.WriteRefused = true; }},
        {"read error", [](auto& e, auto&) { e.Bad.ReadErrorAt = 1; }},
        {"open fails", [](auto& e, auto&) { e.Bad.FailOpen = true; }},
    };
    for (const auto& c : simpleCases()) {
        for (const auto& [what, spoil] : spoilers) {
            // Corsair carries the charger in bit 7: its level byte cannot say more than 127.
            if (c.framing == Framing::Corsair && std::string_view(what) == "level 255") continue;
            Rig rig;
            auto dev = std::make_shared<sim::RequestReplyDevice>(c.framing);
            dev->level = c.level;
            auto& e = rig.bus.Add(c.info, dev);
            spoil(e, *dev);
            const auto rec = c.query(rig.ctx, e.Info);
            EXPECT_FALSE(rec) << c.what << ": " << what << " gave " << (rec ? rec->Level : 0);
            EXPECT_LE(rig.elapsedMs(), c.budgetMs) << c.what << ": " << what;
            EXPECT_EQ(e.Log.OpenHandles, 0) << c.what << ": " << what;
        }
    }
}

// A reply that comes after its query gave up is discarded by the next query's flush, so it cannot be
// taken for the answer to the new request.
TEST(RequestReply, LateReplyIsNotTakenByTheNextQuery) {
    Rig rig;
    auto dev = std::make_shared<sim::RequestReplyDevice>(Framing::SteelSeries);
    dev->level = 10;
    auto& e = rig.bus.Add(Interface(0x1038, 0x12AD, 0xFFC0, 1, 64, 64, 0, "SteelSeries", "Arctis 7"), dev);
    e.Bad.ReplyDelay = std::chrono::milliseconds(400);
    EXPECT_FALSE(querySteelSeries(rig.ctx, e.Info));
    rig.clock.Advance(std::chrono::seconds(1));
    dev->level = 90;
    e.Bad.ReplyDelay = std::chrono::milliseconds(20);
    const auto rec = querySteelSeries(rig.ctx, e.Info);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Level, 90);
}

TEST(RequestReply, ShortCollectionsAreNotOpened) {
    const std::pair<hid::DeviceInfo,
                    std::function<std::optional<DeviceBattery>(const hid::Context&, const hid::DeviceInfo&)>>
        cases[] = {
            {Interface(0x0951, 0x16C4, 0xFF00, 1, 20, 19, 0), queryHyperXHeadset},
            {Interface(0x0951, 0x16C4, 0xFF00, 1, 19, 20, 0), queryHyperXHeadset},
            {Interface(0x1038, 0x12AD, 0xFF00, 1, 15, 64, 0), querySteelSeries},
            {Interface(0x1B1C, 0x0A6B, 0xFF00, 1, 64, 15, 0), queryCorsair},
            {Interface(0x24AE, 0x1861, 0xFF00, 1, 16, 7, 0), queryRapooMouse},
            {Interface(0x054C, 0x0E09, 0xFF00, 1, 64, 7, 0), querySonyInzone},
        };
    for (const auto& [info, query] : cases) {
        Rig rig;
        auto& e = rig.bus.Add(info, std::make_shared<sim::RequestReplyDevice>(Framing::HyperX));
        EXPECT_FALSE(query(rig.ctx, e.Info)) << info.VendorID;
        EXPECT_EQ(e.Log.Opens, 0) << info.VendorID;
    }
}

TEST(AsusROG, SkipsOtherReportsWithinThreeReads) {
    for (int strays : {0, 1, 2, 3}) {
        Rig rig;
        auto dev = std::make_shared<sim::RequestReplyDevice>(Framing::AsusROG);
        dev->level = 61;
        dev->strays = strays;
        auto& e = rig.bus.Add(Interface(0x0B05, 0x1A64, 0xFF01, 1, 64, 64, 0, "ASUSTeK", "ROG Keris"), dev);
        const auto rec = queryAsusROG(rig.ctx, e.Info);
        if (strays < 3) {
            ASSERT_TRUE(rec) << strays;
            EXPECT_EQ(rec->Level, 61);
        } else {
            EXPECT_FALSE(rec);
        }
    }
}

TEST(AsusROG, ShortReplyEndsTheWait) {
    // A collection that reports no input length: the driver hands back the report as sent.
    Rig rig;
    auto dev = std::make_shared<sim::StreamingDevice>(std::vector<sim::StreamItem>{
        sim::Report({0x00, 0x12, 0x07, 0x00, 0x50}), sim::Report({0x00, 0x12, 0x07, 0x00, 0x50, 0x00})});
    auto& e = rig.bus.Add(Interface(0x0B05, 0x1A64, 0xFF01, 1, 0, 64, 0), dev);
    EXPECT_FALSE(queryAsusROG(rig.ctx, e.Info));
    EXPECT_EQ(e.Log.Reads, 1);
}

hid::DeviceInfo sonixInfo(std::string product) {
    return Interface(0x05AC, 0x024F, 0xFF02, 1, 20, 20, 0, "SONiX", std::move(product));
}

TEST(Sonix20, ReadsTheKeyboardOrKeepsTheSleepingRecord) {
    struct Case {
        const char* what;
        std::string product;
        uint8_t level;
        bool cable, silent, failOpen;
        int64_t wantLevel;
        ChargeState state;
        const char* name;
    };
    const Case cases[] = {
        {"answer", "AULA F75", 64, false, false, false, 64, ChargeState::Discharging, "AULA F75"},
        {"cable", "AULA F75", 90, true, false, false, 90, ChargeState::Charging, "AULA F75"},
        {"full", "", 100, true, false, false, 100, ChargeState::Full, "Teclado Wireless 2.4 GHz"},
        {"no answer", " gaming KEYBOARD ", 64, false, true, false, -1, ChargeState::Sleeping,
         "Teclado Wireless 2.4 GHz"},
        {"level 101", "AULA F75", 101, false, false, false, -1, ChargeState::Sleeping, "AULA F75"},
        {"open fails", "Gaming Keyboard", 50, false, false, true, -1, ChargeState::Sleeping,
         "Teclado Wireless 2.4 GHz"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto kb = std::make_shared<sim::SonixKeyboard>();
        kb->level = c.level;
        kb->cable = c.cable;
        auto& e = rig.bus.Add(sonixInfo(c.product), kb);
        e.Bad.Silent = c.silent;
        e.Bad.FailOpen = c.failOpen;
        const DeviceBattery rec = querySonix20ByteKeyboard(rig.ctx, e.Info);
        EXPECT_EQ(rec.Level, c.wantLevel) << c.what;
        EXPECT_EQ(rec.LastKnown, c.wantLevel) << c.what;
        EXPECT_EQ(rec.State, c.state) << c.what;
        EXPECT_EQ(rec.Name, c.name) << c.what;
        EXPECT_EQ(rec.ID, "hid:05AC:024F") << c.what;
        EXPECT_EQ(rec.Vendor, "SONiX") << c.what;
        EXPECT_EQ(rec.Type, DeviceType::Keyboard) << c.what;
        EXPECT_EQ(rec.Protocol, "SONiX 20B") << c.what;
        EXPECT_LE(rig.elapsedMs(), 300) << c.what;
        EXPECT_EQ(e.Log.OpenHandles, 0) << c.what;
    }
}

hid::DeviceInfo compxInfo(uint16_t vid = 0x373B, uint16_t pid = 0x1085, std::string manufacturer = "Compx",
                          std::string product = "Kysona M600") {
    return Interface(vid, pid, 0xFF02, 1, 17, 17, 0, std::move(manufacturer), std::move(product));
}

TEST(Compx, ReadsLevelVoltageAndCharger) {
    Rig rig;
    auto dongle = std::make_shared<sim::CompxDongle>();
    dongle->level = 64;
    dongle->millivolts = 3870;
    auto& e = rig.bus.Add(compxInfo(), dongle);
    const auto rec = queryCompxMouse(rig.ctx, e.Info);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Level, 64);
    EXPECT_EQ(rec->State, ChargeState::Discharging);
    EXPECT_EQ(rec->VoltageMV, 3870);
    EXPECT_EQ(rec->StatusLabel(), "Em uso • 3.87 V");
    EXPECT_EQ(rec->Vendor, "Compx");
    EXPECT_EQ(rec->Protocol, "Compx 17B");
    EXPECT_EQ(rec->Type, DeviceType::Mouse);
    EXPECT_EQ(dongle->batteryRequests, 1);
    EXPECT_EQ(e.Log.OpenHandles, 0);

    dongle->charging = true;
    dongle->level = 100;
    EXPECT_EQ(queryCompxMouse(rig.ctx, e.Info)->State, ChargeState::Full);
}

TEST(Compx, SleepingAndOfflineDonglesStillSucceed) {
    struct Case {
        const char* what;
        bool linked, answers;
        int readErrorAt;
        int64_t level;
        ChargeState state;
        int batteryRequests;
    };
    const Case cases[] = {
        // The mouse is off the dongle's link: no battery request at all.
        {"link down", false, true, 0, -1, ChargeState::Sleeping, 0},
        {"battery never answers", true, false, 0, -1, ChargeState::Offline, 2},
        // The first battery read fails: that attempt ends, the second one reads the answer.
        {"read error in the loop", true, true, 2, 64, ChargeState::Discharging, 2},
        {"link read fails", true, true, 1, 64, ChargeState::Discharging, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto dongle = std::make_shared<sim::CompxDongle>();
        dongle->linked = c.linked;
        dongle->answersBattery = c.answers;
        auto& e = rig.bus.Add(compxInfo(), dongle);
        e.Bad.ReadErrorAt = c.readErrorAt;
        const auto rec = queryCompxMouse(rig.ctx, e.Info);
        ASSERT_TRUE(rec) << c.what;
        EXPECT_EQ(rec->Level, c.level) << c.what;
        EXPECT_EQ(rec->LastKnown, c.level) << c.what;
        EXPECT_EQ(rec->State, c.state) << c.what;
        EXPECT_EQ(dongle->batteryRequests, c.batteryRequests) << c.what;
        // link read, a pause, two attempts of three reads with a pause between
        EXPECT_LE(rig.elapsedMs(), 250 + 40 + 3 * 300 + 40 + 3 * 300) << c.what;
    }
}

TEST(Compx, FailedOpenOrWriteIsNoRecord) {
    for (int which : {0, 1}) {
        Rig rig;
        auto& e = rig.bus.Add(compxInfo(), std::make_shared<sim::CompxDongle>());
        (which ? e.Bad.FailWrite : e.Bad.FailOpen) = true;
        EXPECT_FALSE(queryCompxMouse(rig.ctx, e.Info)) << which;
    }
}

TEST(Compx, Names) {
    struct Case {
        uint16_t vid, pid;
        const char *manufacturer, *product, *want;
    };
    const Case cases[] = {
        {0x373B, 0x11D9, " Compx ", "", "ATK / Compx Wireless Mouse (8K)"},
        {0x373B, 0x11D9, "Compx", "2.4G DONGLE", "ATK / Compx Wireless Mouse (8K)"},
        {0x1234, 0x5678, "Compx", "", "Compx Wireless Mouse (1234:5678)"},
        {0x1234, 0x5678, "Compx", " 8K Dongle ", "8K Dongle"},
        {0x373B, 0x11D9, "Compx", " ATK X1 ", "ATK X1"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& e = rig.bus.Add(compxInfo(c.vid, c.pid, c.manufacturer, c.product), std::make_shared<sim::CompxDongle>());
        const auto rec = queryCompxMouse(rig.ctx, e.Info);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Name, c.want);
        EXPECT_EQ(rec->Vendor, c.manufacturer) << "the manufacturer string is kept as it is";
    }
}

TEST(MCHOSE, AlwaysGivesARecord) {
    struct Case {
        const char* what;
        uint8_t level, status;
        int strays;
        bool silent, failOpen;
        int64_t wantLevel;
        ChargeState state;
    };
    const Case cases[] = {
        {"answer", 77, 0x02, 0, false, false, 77, ChargeState::Discharging},
        {"after other reports", 45, 0x03, 2, false, false, 45, ChargeState::Charging},
        {"sleeping, level out of range", 200, 0x1A, 0, false, false, -1, ChargeState::Sleeping},
        {"full without level", 0xFF, 0x04, 0, false, false, 100, ChargeState::Full},
        {"silent", 50, 0x02, 0, true, false, -1, ChargeState::Offline},
        {"too many other reports", 50, 0x02, 3, false, false, -1, ChargeState::Offline},
        {"open fails", 50, 0x02, 0, false, true, -1, ChargeState::Offline},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto headset = std::make_shared<sim::MCHOSEHeadset>();
        headset->level = c.level;
        headset->status = c.status;
        headset->strays = c.strays;
        auto& e = rig.bus.Add(Interface(0x291D, 0x385D, 0xFF90, 1, 64, 64, 0, "MCHOSE", ""), headset);
        e.Bad.Silent = c.silent;
        e.Bad.FailOpen = c.failOpen;
        const DeviceBattery rec = queryMCHOSEHeadset(rig.ctx, e.Info);
        EXPECT_EQ(rec.Level, c.wantLevel) << c.what;
        EXPECT_EQ(rec.State, c.state) << c.what;
        EXPECT_EQ(rec.Name, "MCHOSE Headset") << c.what;
        EXPECT_EQ(rec.Protocol, "MCHOSE BLK") << c.what;
        EXPECT_LE(rig.elapsedMs(), 3 * 350) << c.what;
    }
}

TEST(MCHOSE, ShortOutputLengthStillSendsAFullRequest) {
    Rig rig;
    auto& e = rig.bus.Add(Interface(0x291D, 0x385D, 0xFF90, 1, 64, 0, 0), std::make_shared<sim::MCHOSEHeadset>());
    EXPECT_EQ(queryMCHOSEHeadset(rig.ctx, e.Info).Level, 60);
    ASSERT_EQ(e.Log.Writes.size(), 1u);
    EXPECT_EQ(e.Log.Writes[0].size(), 64u);
}

TEST(SonyController, UsbAndBluetoothOfBothGenerations) {
    using G = sim::SonyController::Generation;
    struct Case {
        const char* what;
        uint16_t pid, inLen;
        G gen;
        bool bt, shortReports;
        uint8_t status;
        int64_t level;
        ChargeState state;
        const char *name, *connection;
    };
    const Case cases[] = {
        {"dualsense usb", 0x0CE6, 64, G::DualSense, false, false, 0x18, 85, ChargeState::Charging,
         "DualSense Controller", "USB"},
        {"edge bt", 0x0DF2, 78, G::DualSense, true, false, 0x28, 100, ChargeState::Full, "DualSense Edge", "Bluetooth"},
        {"ds4 bt", 0x09CC, 78, G::DualShock4, true, false, 0x1B, 100, ChargeState::Full, "DualShock 4", "Bluetooth"},
        {"ds4 usb", 0x05C4, 64, G::DualShock4, false, false, 0x05, 55, ChargeState::Discharging, "DualShock 4", "USB"},
        // Not yet switched to full reports: the padded short report has no battery.
        {"ds4 bt short", 0x0BA0, 78, G::DualShock4, true, true, 0, -2, ChargeState::None, nullptr, nullptr},
        {"dualsense bt short", 0x0CE6, 78, G::DualSense, true, true, 0, -2, ChargeState::None, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto pad = std::make_shared<sim::SonyController>(c.gen, c.bt);
        pad->status = c.status;
        pad->shortReports = c.shortReports;
        auto& e = rig.bus.Add(
            Interface(0x054C, c.pid, 0x01, 0x05, c.inLen, c.bt ? 78 : 64, 0, "Sony", "Wireless Controller"), pad);
        const auto rec = querySonyController(rig.ctx, e.Info);
        EXPECT_EQ(e.Log.OpenHandles, 0) << c.what;
        if (!c.name) {
            EXPECT_FALSE(rec) << c.what << " gave " << (rec ? rec->Level : 0);
            continue;
        }
        ASSERT_TRUE(rec) << c.what;
        EXPECT_EQ(rec->Level, c.level) << c.what;
        EXPECT_EQ(rec->State, c.state) << c.what;
        EXPECT_EQ(rec->Name, c.name) << c.what;
        EXPECT_EQ(rec->Connection, c.connection) << c.what;
        EXPECT_EQ(rec->Vendor, "Sony") << c.what;
        EXPECT_EQ(rec->Type, DeviceType::Gamepad) << c.what;
        EXPECT_EQ(rec->Protocol, "Sony HID") << c.what;
    }
}

TEST(SonyController, UnknownProductIsNotOpenedAndSilenceFails) {
    Rig rig;
    auto& other =
        rig.bus.Add(Interface(0x054C, 0x0268, 0x01, 0x05, 64, 64, 0),
                    std::make_shared<sim::SonyController>(sim::SonyController::Generation::DualShock4, false));
    EXPECT_FALSE(querySonyController(rig.ctx, other.Info));
    EXPECT_EQ(other.Log.Opens, 0);
    auto& quiet = rig.bus.Add(Interface(0x054C, 0x0CE6, 0x01, 0x05, 64, 64, 0),
                              std::make_shared<sim::StreamingDevice>(std::vector<sim::StreamItem>{}));
    EXPECT_FALSE(querySonyController(rig.ctx, quiet.Info));
    EXPECT_LE(rig.elapsedMs(), 250);
}

}  // namespace
}  // namespace bexo::battery
