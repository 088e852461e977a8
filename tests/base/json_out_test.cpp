#include <gtest/gtest.h>

#include "base/json_out.h"

namespace bexo {
namespace {

TEST(JsonWriter, LayoutOfNestedAndEmptyContainers) {
    JsonWriter w;
    w.BeginObject();
    w.Key("version").String("1");
    w.Key("devices").BeginArray();
    w.BeginObject().Key("id").String("demo:mouse").Key("level").Int(35).Key("charging").Bool(false).EndObject();
    w.EndArray();
    w.Key("empty").BeginObject().EndObject();
    w.Key("none").BeginArray().EndArray();
    w.Key("null").Null();
    w.EndObject();
    EXPECT_EQ(w.Text(),
              "{\n"
              "  \"version\": \"1\",\n"
              "  \"devices\": [\n"
              "    {\n"
              "      \"id\": \"demo:mouse\",\n"
              "      \"level\": 35,\n"
              "      \"charging\": false\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"none\": [],\n"
              "  \"null\": null\n"
              "}");
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"ação — •", "\"ação — •\""},
        {"\u2028\u2029", R"("\u2028\u2029")"},
        {"bad\xC3", R"("bad\ufffd")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonQuote(c.in), c.want);
}

TEST(JsonWriter, NumbersReadBackExactly) {
    struct Case {
        double v;
        const char* want;
    };
    const Case cases[] = {
        {2.5, "2.5"},   {3.7, "3.7"},    {0.1 + 0.2, "0.30000000000000004"}, {100, "100"}, {-0.15, "-0.15"},
        {1e-7, "1e-7"}, {1e21, "1e+21"}, {123456789012.5, "123456789012.5"}};
    for (const auto& c : cases) {
        JsonWriter w;
        w.Double(c.v);
        EXPECT_EQ(w.Text(), c.want);
    }
}

}  // namespace
}  // namespace bexo
