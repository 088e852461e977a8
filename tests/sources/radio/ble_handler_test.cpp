#include <gtest/gtest.h>

#include "replay/radio_sim.h"
#include "sources/radio/ble_com.h"
#include "support/fake_clock.h"

namespace bexo::battery::com {
namespace {

using sim::FakeAdvert;

std::vector<uint8_t> appleFrame() {
    // AirPods Pro, left 90 charging, right 100 charging, case 50.
    std::vector<uint8_t> f = {0x07, 0x19, 0x01, 0x0e, 0x20, 0x0b, 0x9a, 0x35, 0x01, 0x00, 0x05};
    f.resize(27, 0x5a);
    return f;
}

std::vector<uint8_t> fastPairSection() {
    return {0x2c, 0xfe, 0x00, 0x33, 0xe4, 0x64, 0x7f};
}

struct HandlerFixture {
    test::FakeClock clock;
    AdvertTable table;
    AdvertNotifier notifier{[this](std::function<void()> f) {
        ++spawned;
        f();
    }};
    int spawned = 0;
    AdvertContext ctx{&table, &clock, &notifier, sim::FakeStrings()};
    AdvertHandler handler;
    HandlerFixture() {
        InitAdvertHandler(handler, &ctx);
        notifier.SetCallback([] {});
    }

    HRESULT invoke(void* args) { return Call<HRESULT>(&handler, 3, static_cast<void*>(nullptr), args); }
    std::vector<BLEAdvertDevice> entries() const { return table.Entries(); }
};

FakeAdvert::Manufacturer apple(std::vector<uint8_t> data = appleFrame()) {
    FakeAdvert::Manufacturer m;
    m.Company = kBluetoothCompanyApple;
    m.Data.Bytes = std::move(data);
    return m;
}

FakeAdvert::Section section(uint8_t type, std::vector<uint8_t> data) {
    FakeAdvert::Section s;
    s.Type = type;
    s.Data.Bytes = std::move(data);
    return s;
}

TEST(AdvertHandlerObject, AnswersItsThreeInterfacesAndCountsReferences) {
    HandlerFixture f;
    void* self = &f.handler;
    const Guid other = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};  // IClassFactory
    uint32_t expected = 1;
    for (const Guid* iid : {&kIIDUnknown, &kIIDAgileObject, &kIIDReceivedHandler}) {
        void* out = nullptr;
        EXPECT_EQ(Call<HRESULT>(self, slot::QueryInterface, iid, &out), kOK);
        EXPECT_EQ(out, self);
        EXPECT_EQ(f.handler.Refs.load(), ++expected);
    }
    void* out = self;
    EXPECT_EQ(Call<HRESULT>(self, slot::QueryInterface, &other, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
    out = self;
    EXPECT_EQ(Call<HRESULT>(self, slot::QueryInterface, static_cast<const Guid*>(nullptr), &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Call<HRESULT>(self, slot::QueryInterface, &kIIDUnknown, static_cast<void**>(nullptr)), kNoInterface);
    EXPECT_EQ(f.handler.Refs.load(), 4u);

    EXPECT_EQ(Call<uint32_t>(self, slot::AddRef), 5u);
    EXPECT_EQ(Call<uint32_t>(self, slot::Release), 4u);
    for (int i = 0; i < 4; ++i)
        Call<uint32_t>(self, slot::Release);
    EXPECT_EQ(f.handler.Refs.load(), 0u);  // only counts: the object stays usable
    EXPECT_EQ(f.invoke(nullptr), kOK);
}

TEST(AdvertHandler, RecordsBothKindsOfFrameAndReleasesEverything) {
    HandlerFixture f;
    FakeAdvert adv;
    adv.Address = 0xF0123456789A;
    adv.LocalName = u"Ana's AirPods";
    adv.ManufacturerData = {apple()};
    adv.Sections = {section(0x16, fastPairSection())};
    EXPECT_EQ(f.invoke(adv.Args()), kOK);
    EXPECT_TRUE(adv.AllReleased());
    auto e = f.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].ID, "apple:F0123456789A");
    EXPECT_EQ(e[0].Kind, EarbudKind::Apple);
    EXPECT_EQ(e[0].Address, "F0123456789A");
    EXPECT_EQ(e[0].Name, "Ana's AirPods");
    EXPECT_EQ(e[0].Model, 0x200Eu);
    EXPECT_EQ(e[0].Colour, 0);
    EXPECT_EQ(e[0].Levels.Left, 90);
    EXPECT_EQ(e[0].Signal, -50);  // the event's signal strength
    EXPECT_EQ(e[0].LastHeardAt, f.clock.Now());
    EXPECT_EQ(e[1].ID, "fastpair:F0123456789A");
    EXPECT_EQ(e[1].Kind, EarbudKind::FastPair);
    EXPECT_EQ(e[1].Name, "Ana's AirPods");
    EXPECT_EQ(e[1].Model, 0u);  // a battery frame names no model
    EXPECT_EQ(e[1].Colour, -1);
    EXPECT_EQ(e[1].Levels.Left, 100);
    EXPECT_EQ(f.spawned, 1);  // one notification for the whole frame

    // Without a local name each decoder names the sender; the address keeps its leading zeros.
    HandlerFixture g;
    FakeAdvert unnamed;
    unnamed.Address = 0x00000000ABCD;
    unnamed.ManufacturerData = {apple()};
    unnamed.Sections = {section(0x16, fastPairSection())};
    g.invoke(unnamed.Args());
    EXPECT_TRUE(unnamed.AllReleased());
    e = g.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].ID, "apple:00000000ABCD");
    EXPECT_EQ(e[0].Name, "AirPods Pro");
    EXPECT_EQ(e[1].Name, "Fast Pair TWS");
}

TEST(AdvertHandler, KeepsTheSignalTheModelAndTheFirstAndLatestLevelsOfEachSender) {
    HandlerFixture f;
    auto hear = [&](int16_t dbm, bool failSignal, std::vector<FakeAdvert::Section> sections,
                    std::vector<FakeAdvert::Manufacturer> mfr = {}) {
        FakeAdvert adv;
        adv.Address = 0x4A1122334455;
        adv.SignalDBm = dbm;
        adv.FailSignal = failSignal;
        adv.Sections = std::move(sections);
        adv.ManufacturerData = std::move(mfr);
        f.invoke(adv.Args());
        EXPECT_TRUE(adv.AllReleased());
        f.clock.Advance(std::chrono::seconds(1));
    };
    // Open for pairing, the pair gives its model and nothing else: no notification, no sighting yet.
    hear(-70, false, {section(0x16, {0x2c, 0xfe, 0x0f, 0x42, 0x1b})});
    EXPECT_EQ(f.spawned, 0);
    ASSERT_EQ(f.entries().size(), 1u);
    EXPECT_FALSE(f.entries()[0].HasLevels);
    EXPECT_TRUE(scanBLEAdverts(f.table, f.clock.Now()).empty());

    const Time first = f.clock.Now();
    hear(-58, false, {section(0x16, {0x2c, 0xfe, 0x00, 0x33, 0x50, 0x50, 0x7f})});
    hear(-40, true, {section(0x16, {0x2c, 0xfe, 0x00, 0x33, 0x4b, 0x50, 0x7f})});
    const auto seen = scanBLEAdverts(f.table, f.clock.Now());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Kind, EarbudKind::FastPair);
    EXPECT_EQ(seen[0].Address, "4A1122334455");
    EXPECT_EQ(seen[0].Model, 0x0F421Bu);  // kept from the frame before
    EXPECT_EQ(seen[0].First, (BudLevels{80, 80, -1, false, false, false}));
    EXPECT_EQ(seen[0].Levels, (BudLevels{75, 80, -1, false, false, false}));
    EXPECT_EQ(seen[0].FirstHeardAt, first);
    EXPECT_EQ(seen[0].LastHeardAt, first.Add(std::chrono::seconds(1)));
    EXPECT_EQ(seen[0].Signal, kNoSignal);  // the last frame's strength could not be read: out of range

    // The Apple colour byte (byte 9) comes with the frame.
    std::vector<uint8_t> frame = appleFrame();
    frame[9] = 0x02;
    hear(-45, false, {}, {apple(frame)});
    const auto e = f.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].Colour, 2);
    EXPECT_EQ(e[0].Signal, -45);
}

TEST(AdvertHandler, MalformedEventsReturnOKAndRecordNothing) {
    struct Case {
        const char* what;
        std::function<void(FakeAdvert&)> spoil;
    };
    const Case cases[] = {
        {"address fails", [](FakeAdvert& a) { a.FailAddress = true; }},
        {"advertisement fails", [](FakeAdvert& a) { a.FailAdvertisement = true; }},
        {"null advertisement", [](FakeAdvert& a) { a.NullAdvertisement = true; }},
        {"both vectors fail",
         [](FakeAdvert& a) {
             a.FailManufacturerVector = true;
             a.FailSectionsVector = true;
         }},
        {"empty buffers",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Data.Length = 0;
             a.Sections[0].Data.Length = 0;
         }},
        {"buffers claiming 4097 bytes",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Data.Length = 4097;
             a.Sections[0].Data.Length = 4097;
         }},
        {"buffer lengths fail",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Data.FailLength = true;
             a.Sections[0].Data.FailLength = true;
         }},
        {"no byte access",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Data.NoByteAccess = true;
             a.Sections[0].Data.NoByteAccess = true;
         }},
        {"null byte pointers",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Data.NullBytes = true;
             a.Sections[0].Data.NullBytes = true;
         }},
        {"item accessors fail",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].FailCompany = true;
             a.Sections[0].FailType = true;
         }},
        {"data accessors fail",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].FailData = true;
             a.Sections[0].FailData = true;
         }},
        {"vectors claim items they do not have",
         [](FakeAdvert& a) {
             a.ManufacturerData.clear();
             a.Sections.clear();
             a.ManufacturerCount = 3;
             a.SectionCount = 3;
         }},
        {"other company and other UUID",
         [](FakeAdvert& a) {
             a.ManufacturerData[0].Company = 0x00E0;
             a.Sections[0].Data.Bytes[1] = 0xFD;
         }},
        {"service data too short and of another type",
         [](FakeAdvert& a) {
             a.Sections[0].Data.Bytes.resize(6);
             a.Sections.push_back(section(0x21, fastPairSection()));
             a.ManufacturerData[0].Data.Bytes.resize(15);
         }},
    };
    for (const auto& c : cases) {
        HandlerFixture f;
        FakeAdvert adv;
        adv.Address = 0x112233445566;
        adv.LocalName = u"x";
        adv.ManufacturerData = {apple()};
        adv.Sections = {section(0x16, fastPairSection())};
        c.spoil(adv);
        EXPECT_EQ(f.invoke(adv.Args()), kOK) << c.what;
        EXPECT_TRUE(f.entries().empty()) << c.what;
        EXPECT_TRUE(adv.AllReleased()) << c.what;
        EXPECT_EQ(f.spawned, 0) << c.what;
    }
    HandlerFixture f;
    EXPECT_EQ(f.invoke(nullptr), kOK);
    EXPECT_TRUE(f.entries().empty());
}

TEST(AdvertHandler, LooksAtSixteenItemsOfEachVectorAtMost) {
    for (size_t position : {15u, 16u}) {
        HandlerFixture f;
        FakeAdvert adv;
        adv.Address = 1;
        FakeAdvert::Manufacturer other;
        other.Company = 0x0006;
        other.Data.Bytes = {1, 2, 3};
        adv.ManufacturerData.assign(position, other);
        adv.ManufacturerData.push_back(apple());
        adv.Sections.assign(position, section(0x01, {0x06}));
        adv.Sections.push_back(section(0x16, fastPairSection()));
        adv.ManufacturerCount = 1000;  // a vector that says it is huge
        adv.SectionCount = 1000;
        f.invoke(adv.Args());
        EXPECT_EQ(f.entries().size(), position < 16 ? 2u : 0u) << position;
        EXPECT_EQ(adv.ItemsFetched(), 32) << position;
        EXPECT_TRUE(adv.AllReleased());
    }
}

TEST(AdvertHandler, ABufferOf4096BytesIsRead) {
    HandlerFixture f;
    FakeAdvert adv;
    auto frame = appleFrame();
    frame.resize(4096, 0);
    adv.ManufacturerData = {apple(frame)};
    f.invoke(adv.Args());
    EXPECT_EQ(f.entries().size(), 1u);
}

}  // namespace
}  // namespace bexo::battery::com
