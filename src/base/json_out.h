#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bexo {

// Writes JSON in the layout of every file this program writes: two-space indent, "key": value, {} and
// [] for empty containers, no final newline, and strings escaped so that <, > and & appear as \u003c,
// \u003e and \u0026 (safe inside HTML), U+2028/U+2029 escaped, and invalid UTF-8 written as \ufffd.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view s);
    JsonWriter& Int(int64_t v);
    JsonWriter& Uint(uint64_t v);
    // Shortest text that reads back as the same number; exponent form below 1e-6 and from 1e21.
    JsonWriter& Double(double v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();
    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void beforeValue();
    void close(char c);
    std::string out_;
    std::vector<int> counts_;  // values written in each open container
    bool afterKey_ = false;
};

std::string JsonQuote(std::string_view s);

}  // namespace bexo
