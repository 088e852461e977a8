#include <windows.h>

#include "base/syslib.h"
#include "i18n/i18n.h"

namespace bexo::i18n {

std::string detectSystemLang() {
    using Fn = LANGID WINAPI();
    auto* getLang = SystemFunction<Fn>("kernel32.dll", "GetUserDefaultUILanguage");
    if (!getLang) return "en";
    // The primary language is the low 10 bits of the language ID; 22 is Portuguese of any country.
    return (getLang() & 0x3FF) == 22 ? "pt" : "en";
}

}  // namespace bexo::i18n
