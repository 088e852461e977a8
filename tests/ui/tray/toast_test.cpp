#include "ui/tray/toast.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/fake_registry.h"
#include "support/process.h"
#include "ui/draw/png.h"

namespace bexo::ui {
namespace {

TEST(ToastXML, EscapesEveryInsertedTextAndListsTheButtons) {
    EXPECT_EQ(xmlEscape("Mouse & Keys <2> \"x\" 'y'"), "Mouse &amp; Keys &lt;2&gt; &quot;x&quot; &apos;y&apos;");
    EXPECT_EQ(xmlEscape("&amp;"), "&amp;amp;");  // one pass: an entity in the text stays text
    EXPECT_EQ(buildToastXML("Mouse & Keys <2>", "at 5%", "open", {}),
              "<toast activationType=\"foreground\" launch=\"open\"><visual><binding template=\"ToastGeneric\">"
              "<text>Mouse &amp; Keys &lt;2&gt;</text><text>at 5%</text></binding></visual></toast>");
    EXPECT_EQ(buildToastXML("T", "B", "open", {{"Snooze 1h", "snooze:hid:\"1\""}, {"Mute", "mute:hid:1"}}),
              "<toast activationType=\"foreground\" launch=\"open\"><visual><binding template=\"ToastGeneric\">"
              "<text>T</text><text>B</text></binding></visual><actions>"
              "<action content=\"Snooze 1h\" arguments=\"snooze:hid:&quot;1&quot;\" activationType=\"foreground\"/>"
              "<action content=\"Mute\" arguments=\"mute:hid:1\" activationType=\"foreground\"/></actions></toast>");
}

TEST(ToastTag, KeepsTheSafeCharactersAndStopsPast55Bytes) {
    EXPECT_EQ(sanitizeToastTag("low_hidpp:046D:C547:01"), "low_hidpp_046D_C547_01");
    EXPECT_EQ(sanitizeToastTag(std::string(80, 'a')), std::string(56, 'a'));
    EXPECT_EQ(sanitizeToastTag("ção€"), "__o_");  // one "_" per character, not per byte
    EXPECT_EQ(sanitizeToastTag(""), "bexo");
}

TEST(ToastArguments, SplitAtTheFirstColonOnly) {
    struct Case {
        const char* in;
        const char* action;
        const char* id;
    } cases[] = {
        {"snooze:bleadv:apple:0123456789AB", "snooze", "bleadv:apple:0123456789AB"},
        {"mute:hid:046D:C52B", "mute", "hid:046D:C52B"},
        {":hid:1", ":hid:1", ""},
        {"  open  ", "open", ""},
        {"", "open", ""},
        {"snooze", "snooze", ""},
    };
    for (const auto& c : cases) {
        auto [action, id] = parseToastArguments(c.in);
        EXPECT_EQ(action, c.action) << c.in;
        EXPECT_EQ(id, c.id) << c.in;
    }
}

TEST(RetainedToasts, KeepsTheLastEightAndReleasesAllAtTheEnd) {
    std::vector<intptr_t> released;
    RetainedToasts r([&](void* t) { released.push_back(reinterpret_cast<intptr_t>(t)); });
    for (intptr_t i = 1; i <= 10; ++i)
        r.Retain(reinterpret_cast<void*>(i));
    EXPECT_EQ(r.Size(), 8u);
    EXPECT_EQ(released, (std::vector<intptr_t>{1, 2}));
    r.ReleaseAll();
    EXPECT_EQ(r.Size(), 0u);
    EXPECT_EQ(released.size(), 10u);
}

// A fake activation-arguments object: QueryInterface answers the arguments interface with itself, and
// slot 6 hands out the argument string.
struct FakeArgs {
    void** table;
    const char16_t* text;
    int released = 0;
};
winrt::HRESULT argsQI(void* self, const winrt::Guid* iid, void** out) {
    if (*iid == toastcom::kIIDActivatedEventArgs) {
        *out = self;
        return 0;
    }
    *out = nullptr;
    return winrt::kNoInterface;
}
uint32_t argsAddRef(void*) {
    return 2;
}
uint32_t argsRelease(void* self) {
    static_cast<FakeArgs*>(self)->released++;
    return 1;
}
winrt::HRESULT argsNop(void*) {
    return 0;
}
winrt::HRESULT argsGet(void* self, winrt::HString* out) {
    *out = const_cast<char16_t*>(static_cast<FakeArgs*>(self)->text);
    return 0;
}
const char16_t* rawBuffer(winrt::HString s, uint32_t* len) {
    auto* p = static_cast<const char16_t*>(s);
    *len = static_cast<uint32_t>(std::char_traits<char16_t>::length(p));
    return p;
}
winrt::HRESULT deleteString(winrt::HString) {
    return 0;
}

TEST(ToastHandler, AnswersItsThreeInterfacesAndTurnsAClickIntoAnAction) {
    using winrt::Call;
    using winrt::Guid;
    using winrt::HRESULT;
    toastcom::Handler* h = toastcom::initToastHandler();
    EXPECT_EQ(h, toastcom::initToastHandler());
    const uint32_t start = h->refs.load();
    void* out = nullptr;
    for (const Guid* iid : {&winrt::kIIDUnknown, &winrt::kIIDAgileObject, &toastcom::kIIDActivatedHandler}) {
        out = nullptr;
        EXPECT_EQ(Call<HRESULT>(h, 0, iid, &out), 0);
        EXPECT_EQ(out, h);
    }
    EXPECT_EQ(h->refs.load(), start + 3);
    out = h;
    EXPECT_EQ(Call<HRESULT>(h, 0, &toastcom::kIIDActivatedEventArgs, &out), winrt::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Call<HRESULT>(h, 0, static_cast<const Guid*>(nullptr), &out), winrt::kNoInterface);
    EXPECT_EQ(Call<uint32_t>(h, 1), start + 4);
    EXPECT_EQ(Call<uint32_t>(h, 2), start + 3);

    winrt::StringFns fns;
    fns.GetRawBuffer = rawBuffer;
    fns.Delete = deleteString;
    toastcom::SetStringFns(fns);
    toastcom::SetRunOnTask([](std::function<void()> f) { f(); });
    std::vector<std::pair<std::string, std::string>> got;
    SetToastActionHandler([&](const std::string& a, const std::string& id) { got.emplace_back(a, id); });
    static void* argsTable[7] = {reinterpret_cast<void*>(&argsQI),      reinterpret_cast<void*>(&argsAddRef),
                                 reinterpret_cast<void*>(&argsRelease), reinterpret_cast<void*>(&argsNop),
                                 reinterpret_cast<void*>(&argsNop),     reinterpret_cast<void*>(&argsNop),
                                 reinterpret_cast<void*>(&argsGet)};
    FakeArgs args{argsTable, u"snooze:hidpp:046D:C547:01"};
    EXPECT_EQ(Call<HRESULT>(h, 3, static_cast<void*>(nullptr), static_cast<void*>(&args)), 0);
    EXPECT_EQ(Call<HRESULT>(h, 3, static_cast<void*>(nullptr), static_cast<void*>(nullptr)), 0);  // no arguments
    SetToastActionHandler(nullptr);
    EXPECT_EQ(Call<HRESULT>(h, 3, static_cast<void*>(nullptr), static_cast<void*>(&args)), 0);  // no handler
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"snooze", "hidpp:046D:C547:01"}}));
    EXPECT_EQ(args.released, 2);
}

TEST(ToastAUMID, RegistersTheNameAndTheIconFileOrTheNameAlone) {
    test::TempDir tmp;
    test::FakeRegistry reg;
    registerToastAUMID(reg, tmp.path());
    const auto& key = reg.keys.at(kToastAUMIDKey);
    EXPECT_EQ(key.at("DisplayName").Text, "Bexo");
    const std::string icon = key.at("IconUri").Text;
    EXPECT_EQ(icon, fs::Join(fs::Join(tmp.path(), "Bexo"), "bexo-toast.png"));
    auto bytes = fs::ReadFile(icon);
    ASSERT_TRUE(bytes);
    auto img = DecodePNG(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->W, 64);
    EXPECT_EQ(img->H, 64);
    // The corner is opaque black.
    EXPECT_EQ(img->RGBA[3], 255);
    EXPECT_EQ(img->RGBA[0] | img->RGBA[1] | img->RGBA[2], 0);

    test::FakeRegistry bare;
    registerToastAUMID(bare, "");
    EXPECT_EQ(bare.keys.at(kToastAUMIDKey).size(), 1u);
}

}  // namespace
}  // namespace bexo::ui
