#include "base/env.h"
#include "i18n/i18n.h"

namespace bexo::i18n {

// The first of LC_ALL, LC_MESSAGES and LANG that is set decides, as for every other Linux program:
// "pt", "pt_BR.UTF-8", "pt-PT" and the like are Portuguese.
std::string detectSystemLang() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = GetEnv(name);
        if (v.empty()) continue;
        const bool pt = v.size() >= 2 && (v[0] == 'p' || v[0] == 'P') && (v[1] == 't' || v[1] == 'T') &&
                        (v.size() == 2 || v[2] == '_' || v[2] == '-' || v[2] == '.' || v[2] == '@');
        return pt ? "pt" : "en";
    }
    return "en";
}

}  // namespace bexo::i18n
