#include "i18n/i18n.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace bexo::i18n {
namespace {

std::shared_mutex& langMu() {
    static std::shared_mutex mu;
    return mu;
}

const Catalogue& catalogueOf(const std::string& lang) {
    return lang == "pt" ? Portuguese : English;
}

// Starts as the system language; Apply replaces it.
std::string& currentLang() {
    static std::string lang = detectSystemLang();
    return lang;
}

// The catalogue in use, read without a lock: both catalogues live as long as the program, so a reader
// holds a whole one whichever the switch it races with.
std::atomic<const Catalogue*>& currentCatalogue() {
    static std::atomic<const Catalogue*> cat{[] {
        std::shared_lock lock(langMu());
        return &catalogueOf(currentLang());
    }()};
    return cat;
}

std::string normalise(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    s = s.substr(b, s.find_last_not_of(kSpace) - b + 1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr CatalogueKey kKeys[] = {
#define BEXO_CATALOGUE_ENTRY(key) {#key, &Catalogue::key},
    BEXO_CATALOGUE_KEYS(BEXO_CATALOGUE_ENTRY)
#undef BEXO_CATALOGUE_ENTRY
};

}  // namespace

std::span<const CatalogueKey> CatalogueKeys() {
    return kKeys;
}

std::string Apply(std::string_view setting) {
    const std::string s = normalise(setting);
    std::string lang;
    if (s == "en" || s == "en-us" || s == "en_us")
        lang = "en";
    else if (s == "pt" || s == "pt-br" || s == "pt_br")
        lang = "pt";
    else
        lang = detectSystemLang();
    std::atomic<const Catalogue*>& cat = currentCatalogue();
    std::unique_lock lock(langMu());
    currentLang() = lang;
    cat.store(&catalogueOf(lang), std::memory_order_release);
    return lang;
}

std::string Current() {
    std::shared_lock lock(langMu());
    return currentLang();
}

const Catalogue& T() {
    return *currentCatalogue().load(std::memory_order_acquire);
}

}  // namespace bexo::i18n
