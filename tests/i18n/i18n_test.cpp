#include "i18n/i18n.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"

namespace bexo::i18n {
namespace {

// The printf verbs of a format text, flags, width and precision included ("%.1f"); "%%" is a literal.
// A '%' that does not end in a letter is kept too, so a stray one shows up as a difference.
std::vector<std::string> verbs(std::string_view f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        size_t j = i + 1;
        while (j < f.size() && std::string_view("-+# 0123456789.").find(f[j]) != std::string_view::npos)
            ++j;
        if (j < f.size() && f[j] == '%' && j == i + 1) {
            i = j;
            continue;
        }
        const size_t end = j < f.size() ? j + 1 : j;
        out.emplace_back(f.substr(i, end - i));
        i = end - 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST(Catalogue, VerbParser) {
    EXPECT_EQ(join(verbs("%.1f%%/h")), "%.1f");
    EXPECT_EQ(join(verbs("Low battery alert (<%d%%)")), "%d");
    EXPECT_EQ(join(verbs("%s is at %d%% battery.")), "%s %d");
    EXPECT_EQ(join(verbs("lowest %)")), "%)");
    EXPECT_EQ(join(verbs("100%")), "%");
}

TEST(Catalogue, EveryEntryIsFilledInBothLanguages) {
    const auto keys = CatalogueKeys();
    ASSERT_EQ(keys.size(), 187u);
    for (const auto& k : keys) {
        EXPECT_FALSE((English.*k.field).empty()) << "en " << k.name;
        EXPECT_FALSE((Portuguese.*k.field).empty()) << "pt " << k.name;
    }
}

// Callers pass arguments by the English text; a placeholder lost or added in one language would print
// "%!d(MISSING)" or swap a name and a number.
TEST(Catalogue, BothLanguagesTakeTheSameArguments) {
    // The entries that are format strings, with the arguments they take. Every other entry is shown as is.
    const std::map<std::string_view, std::string> formats = {
        {"ChargedMinutesAgo", "%d"},
        {"ChargedHoursAgo", "%d"},
        {"ChargedDaysAgo", "%d"},
        {"ActiveCount", "%d"},
        {"AgeSecondsAgo", "%d"},
        {"AgeMinutesAgo", "%d"},
        {"AgeHoursAgo", "%d"},
        {"DrainRateFormat", "%.1f"},
        {"MonitorN", "%d"},
        {"UpdateInstallVersion", "%s"},
        {"UpdateAvailable", "%s"},
        {"UpdateCheckFailed", "%s"},
        {"UpdateDownloading", "%d"},
        {"HiddenCountN", "%d"},
        {"ItemsCountN", "%d"},
        {"RestoreCountN", "%d"},
        {"CtxLowBatteryAlert", "%d"},
        {"CtxHideOfflineAfter", "%d"},
        {"LowBody", "%s %d"},
        {"CriticalBody", "%s %d"},
        {"EmergencyBody", "%s %d"},
        {"FullBody", "%s"},
        {"InstalledBody", "%s"},
        {"AccTimeLeft", "%s"},
        {"RadioCountsFormat", "%d %d"},
    };
    // Shown as plain text, never formatted: their '%' is a literal in both languages.
    const std::map<std::string_view, std::string> plainWithPercent = {
        {"CtxUltraCompactBar", "%)"},
        {"CtxFullChargeAlert", "%)"},
        {"RowFullChargeAlertSub", "%"},
    };
    for (const auto& k : CatalogueKeys()) {
        const std::string_view en = English.*k.field, pt = Portuguese.*k.field;
        std::string want;
        if (auto it = formats.find(k.name); it != formats.end()) want = it->second;
        if (auto it = plainWithPercent.find(k.name); it != plainWithPercent.end()) want = it->second;
        EXPECT_EQ(join(verbs(en)), want) << "en " << k.name;
        EXPECT_EQ(join(verbs(pt)), want) << "pt " << k.name;
        if (!formats.contains(k.name)) continue;

        std::vector<FormatArg> args;
        for (const auto& v : verbs(en)) {
            if (v.back() == 'd') args.emplace_back(7);
            if (v.back() == 's') args.emplace_back("Mouse");
            if (v.back() == 'f') args.emplace_back(2.5);
        }
        for (const std::string_view f : {en, pt}) {
            const std::string out = VSprintf(f, args);
            EXPECT_EQ(out.find("%!"), std::string::npos) << k.name << ": " << out;
        }
    }
    EXPECT_EQ(Sprintf(Portuguese.DrainRateFormat, 2.5), "2.5%/h");
    EXPECT_EQ(Sprintf(Portuguese.LowBody, "MX Master", 15), "MX Master está com 15% de bateria.");
}

TEST(Catalogue, StandbyAndSleepingReadTheSame) {
    EXPECT_EQ(English.StateStandby, English.StateSleeping);
    EXPECT_EQ(Portuguese.StateStandby, Portuguese.StateSleeping);
    EXPECT_NE(English.StateSleeping, Portuguese.StateSleeping);
}

TEST(Catalogue, LineBreaksAreRealLineBreaks) {
    for (const Catalogue* c : {&English, &Portuguese}) {
        EXPECT_EQ(c->InstalledBody.find("\\n"), std::string_view::npos);
        EXPECT_NE(c->InstalledBody.find("!\n\n"), std::string_view::npos) << c->InstalledBody;
        EXPECT_NE(c->UninstallConfirmBody.find("?\n\n"), std::string_view::npos) << c->UninstallConfirmBody;
    }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnv {
public:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    LocaleEnv() {
        for (const char* n : kNames) {
            const char* v = getenv(n);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~LocaleEnv() {
        for (size_t i = 0; i < saved_.size(); ++i)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // nullptr unsets.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    void SetAll(const char* lcAll, const char* lcMessages, const char* lang) {
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(Language, DetectReadsLcAllThenLcMessagesThenLang) {
    struct Case {
        const char *lcAll, *lcMessages, *lang, *want;
    } cases[] = {
        {"pt_BR.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "pt"},
        {"en_US.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", "en"},
        {nullptr, "pt_PT.UTF-8", "en_US.UTF-8", "pt"},
        {nullptr, "C", "pt_BR.UTF-8", "en"},
        {nullptr, nullptr, "pt_BR.UTF-8", "pt"},
        {"", "", "pt", "pt"},  // empty counts as unset
        {nullptr, nullptr, "PT_br", "pt"},
        {nullptr, nullptr, "pt@euro", "pt"},
        {nullptr, nullptr, "es_ES.UTF-8", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "ptx", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    LocaleEnv env;
    for (const auto& c : cases) {
        env.SetAll(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(detectSystemLang(), c.want)
            << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-") << " / "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Language, ApplySwitchesCurrentAndCatalogue) {
    struct Case {
        const char* setting;
        const char* want;  // nullptr: the system language
    } cases[] = {
        {"pt", "pt"},    {"PT_BR", "pt"}, {" pt-BR ", "pt"},    {"\tpt_br\n", "pt"}, {"en", "en"},
        {"en-US", "en"}, {"en_us", "en"}, {" EN ", "en"},       {"pt-PT", nullptr},  {"auto", nullptr},
        {"", nullptr},   {"es", nullptr}, {"english", nullptr}, {"p t", nullptr},
    };
    LocaleEnv env;
    for (const char* system : {"pt_BR.UTF-8", "en_GB.UTF-8"}) {
        env.SetAll(nullptr, nullptr, system);
        const std::string sys = detectSystemLang();
        for (const auto& c : cases) {
            const std::string want = c.want ? c.want : sys;
            // Start from the other language so that a setting that changes nothing shows.
            Apply(want == "pt" ? "en" : "pt");
            SCOPED_TRACE(std::string("setting \"") + c.setting + "\", system " + system);
            EXPECT_EQ(Apply(c.setting), want);
            EXPECT_EQ(Current(), want);
            const Catalogue& expect = want == "pt" ? Portuguese : English;
            const Catalogue& got = T();
            for (const auto& k : CatalogueKeys())
                ASSERT_EQ(got.*k.field, expect.*k.field) << k.name;
        }
    }
}

// Readers on other threads always get one of the two whole catalogues while the window thread switches
// back and forth (ThreadSanitizer watches the hand-over itself).
TEST(Language, ReadersSeeOneWholeCatalogueWhileApplySwitches) {
    constexpr int kReaders = 3;
    std::atomic<bool> stop{false};
    std::atomic<int> sawBoth{0};
    std::vector<std::string> faults(kReaders);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            bool en = false, pt = false, counted = false;
            while (!stop.load()) {
                const std::string lang = Current();
                const Catalogue& c = T();
                if (&c != &Portuguese && &c != &English) faults[r] = "a catalogue that is neither language";
                if (lang != "en" && lang != "pt") faults[r] = "language \"" + lang + "\"";
                (&c == &Portuguese ? pt : en) = true;
                if (en && pt && !counted) {
                    counted = true;
                    sawBoth.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });
    }
    // Switch until every reader has seen both languages, however the threads are scheduled; the deadline
    // only ends a run that is broken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; sawBoth.load() < kReaders && std::chrono::steady_clock::now() < deadline; ++i) {
        Apply(i % 2 ? "pt" : "en");
        std::this_thread::yield();
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    for (int r = 0; r < kReaders; ++r)
        EXPECT_EQ(faults[r], "") << "reader " << r;
    EXPECT_EQ(sawBoth.load(), kReaders) << "the readers did not see both languages";
}

}  // namespace
}  // namespace bexo::i18n
