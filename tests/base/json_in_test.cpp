#include "base/json_in.h"

#include <gtest/gtest.h>

#include <string>

namespace bexo {
namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The reader is nlohmann's parser with a builder of our own: it must give exactly the tree nlohmann's
// builder gives, keys in document order, a repeated key at its first place with its last value.
TEST(ParseJson, GivesTheTreeOfNlohmannsOwnBuilder) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i % 30) + "\": " + std::to_string(i) + ",";
    wide += "\"K1\": \"spelt\", \"z\": {\"b\": 1, \"a\": [true, null, 1.5, -3, 18446744073709551615], \"b\": 2}}";
    const std::string cases[] = {
        wide,
        R"({"Theme": "dark", "theme": "light", "Theme": "auto"})",
        R"([{"a": {"a": {"a": []}}}, "\u003c&\u003e", "caf\u00e9"])",
        "null",
        "  42 ",
        nested(32),
    };
    for (const auto& text : cases) {
        auto got = ParseJson(text);
        ASSERT_TRUE(got) << text << ": " << got.error().Message();
        const Json want = Json::parse(text);
        EXPECT_EQ(*got, want) << text;
        EXPECT_EQ(got->dump(), want.dump()) << "the same key order: " << text;
    }
    const Json w = ParseJson(wide).value();
    EXPECT_EQ(w.size(), 32u);
    EXPECT_EQ(w.begin().key(), "k0");
    EXPECT_EQ(w["k5"], 35) << "the last value";
    EXPECT_EQ(w["z"]["b"], 2);
}

TEST(ParseJson, BadAndTooDeepDocumentsAreRefused) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "not valid JSON"},
        {"{\"a\": 1,}", "not valid JSON"},
        {"[1] 2", "not valid JSON"},
        {"{\"a\": 1e999}", "not valid JSON"},
        {nested(33), "nested deeper than 32 levels"},
        {"{\"x\": " + nested(40) + "}", "nested deeper than 32 levels"},
        // Refused at the 33rd level, long before the end of ten million brackets.
        {std::string(10000000, '['), "nested deeper than 32 levels"},
    };
    for (const auto& [text, want] : cases) {
        auto got = ParseJson(text);
        ASSERT_FALSE(got) << text.substr(0, 60);
        EXPECT_EQ(got.error().Message(), want) << text.substr(0, 60);
    }
    EXPECT_TRUE(ParseJson(nested(3), 3));
    EXPECT_FALSE(ParseJson(nested(4), 3));
}

}  // namespace
}  // namespace bexo
