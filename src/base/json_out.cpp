#include "base/json_out.h"

#include <cmath>

#include "base/format.h"
#include "base/utf.h"

namespace bexo {

namespace {

// Printable ASCII that stands for itself between the quotes.
bool plainByte(unsigned char b) {
    return b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
}

// Appends s quoted to out; runs of plain ASCII, which most texts are, are copied as they stand.
void appendQuoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t pos = 0; pos < s.size();) {
        if (plainByte(static_cast<unsigned char>(s[pos]))) {
            const size_t from = pos;
            while (pos < s.size() && plainByte(static_cast<unsigned char>(s[pos])))
                ++pos;
            out.append(s, from, pos - from);
            continue;
        }
        const size_t at = pos;
        const char32_t c = utf::Decode(s, pos);
        if (c == utf::kReplacement && pos - at == 1) {
            out += "\\ufffd";
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0x2028 || c == 0x2029) {
            out += c == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out += s.substr(at, pos - at);
        }
    }
    out += '"';
}

}  // namespace

std::string JsonQuote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    appendQuoted(out, s);
    return out;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;
    if (counts_.back()++ > 0) out_ += ',';
    out_ += '\n';
    out_.append(counts_.size() * 2, ' ');
}

void JsonWriter::close(char c) {
    const bool any = counts_.back() > 0;
    counts_.pop_back();
    if (any) {
        out_ += '\n';
        out_.append(counts_.size() * 2, ' ');
    }
    out_ += c;
}

JsonWriter& JsonWriter::BeginObject() {
    beforeValue();
    out_ += '{';
    counts_.push_back(0);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    beforeValue();
    out_ += '[';
    counts_.push_back(0);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    beforeValue();
    appendQuoted(out_, key);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
    beforeValue();
    appendQuoted(out_, s);
    return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Double(double v) {
    beforeValue();
    if (!std::isfinite(v)) {
        // JSON has no text for these; no value we store can be one, so write a neutral zero.
        out_ += '0';
        return *this;
    }
    const double a = std::fabs(v);
    if (a != 0 && (a < 1e-6 || a >= 1e21)) {
        std::string s = ShortestScientific(v);
        // 1e-07 becomes 1e-7.
        const auto e = s.find('e');
        if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
        out_ += s;
    } else {
        out_ += ShortestFixed(v);
    }
    return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
    beforeValue();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    beforeValue();
    out_ += "null";
    return *this;
}

}  // namespace bexo
