// The JSON reader behind config.json, state.json and the release feed: whatever the bytes, it never
// crashes, refuses what nlohmann's own parser refuses, and otherwise gives the same tree (keys in
// document order, a repeated key with its last value), except for documents nested too deeply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_in.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ours = bexo::ParseJson(text, 8);
    const bexo::Json theirs = bexo::Json::parse(text.begin(), text.end(), nullptr, false);
    if (!ours) {
        if (ours.error().Message() == "not valid JSON" && !theirs.is_discarded()) std::abort();
        return 0;
    }
    const auto dump = [](const bexo::Json& j) { return j.dump(-1, ' ', false, bexo::Json::error_handler_t::replace); };
    if (theirs.is_discarded() || *ours != theirs || dump(*ours) != dump(theirs)) std::abort();
    return 0;
}
