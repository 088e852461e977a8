// The toast click arguments come back from the system as text we once wrote, but anything may arrive:
// parsing never fails, the tag made from it stays short and safe, and the XML escapes every markup
// character of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/tray/toast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto [action, id] = bexo::ui::parseToastArguments(text);
    if (action.empty()) std::abort();
    if (!id.empty() && action.size() + 1 + id.size() > text.size()) std::abort();

    const std::string tag = bexo::ui::sanitizeToastTag(text);
    if (tag.empty() || tag.size() > 56) std::abort();
    for (char c : tag)
        if (!(c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            std::abort();

    const std::string escaped = bexo::ui::xmlEscape(text);
    for (char c : escaped)
        if (c == '<' || c == '>' || c == '"' || c == '\'') std::abort();
    return 0;
}
