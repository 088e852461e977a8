#include "base/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf.h"

namespace bexo {
namespace {

struct Directive {
    bool minus = false, plus = false, sharp = false, space = false, zero = false;
    int width = -1;
    int prec = -1;
    char verb = 0;
};

void pad(std::string& out, std::string_view body, const Directive& sp, bool zeroAllowed) {
    const int n = static_cast<int>(utf::CountRunes(body));
    if (sp.width <= n) {
        out += body;
        return;
    }
    const size_t fill = static_cast<size_t>(sp.width - n);
    if (sp.minus) {
        out += body;
        out.append(fill, ' ');
    } else if (sp.zero && zeroAllowed) {
        // Zeros go between the sign and the digits.
        size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        if (body.substr(signLen).starts_with("0x") || body.substr(signLen).starts_with("0X")) signLen += 2;
        out += body.substr(0, signLen);
        out.append(fill, '0');
        out += body.substr(signLen);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

std::string integerBody(bool negative, uint64_t magnitude, const Directive& sp) {
    int base = 10;
    const char* digits = "0123456789abcdef";
    switch (sp.verb) {
        case 'x':
            base = 16;
            break;
        case 'X':
            base = 16, digits = "0123456789ABCDEF";
            break;
        case 'o':
            base = 8;
            break;
        case 'b':
            base = 2;
            break;
        default:
            break;
    }
    std::string num;
    if (magnitude == 0) {
        if (sp.prec != 0) num = "0";
    } else {
        while (magnitude) {
            num.insert(num.begin(), digits[magnitude % base]);
            magnitude /= base;
        }
    }
    if (sp.prec > static_cast<int>(num.size())) num.insert(0, sp.prec - num.size(), '0');
    std::string prefix;
    if (negative)
        prefix = "-";
    else if (sp.plus)
        prefix = "+";
    else if (sp.space)
        prefix = " ";
    if (sp.sharp) {
        if (sp.verb == 'x') prefix += "0x";
        if (sp.verb == 'X') prefix += "0X";
        if (sp.verb == 'o' && (num.empty() || num[0] != '0')) prefix += "0";
    }
    return prefix + num;
}

// Shortest text that reads back as the same double: fixed notation unless the exponent is below -4 or
// at least 21, like the default text of a float in our outputs.
std::string shortestFloat(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
    const ShortestDecimal d = ShortestDigits(v);
    if (d.exp < -4 || d.exp >= 21) return ShortestScientific(v);
    return ShortestFixed(v);
}

std::string floatBody(double v, const Directive& sp) {
    if (sp.verb == 'v') {
        std::string s = shortestFloat(v);
        if (sp.plus && !s.starts_with('-') && !s.starts_with('+')) s.insert(0, "+");
        return s;
    }
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Inf" : (sp.plus ? "+Inf" : "Inf");
    std::string f = "%";
    if (sp.plus) f += '+';
    if (sp.space) f += ' ';
    if (sp.sharp) f += '#';
    f += '.';
    f += std::to_string(sp.prec < 0 ? 6 : sp.prec);
    f += sp.verb;
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, f.c_str(), v);
    if (n < 0) return "%!" + std::string(1, sp.verb) + "(BADFLOAT)";
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), v);
    big.resize(n);
    return big;
}

std::string kindName(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Int:
            return "int=" + std::to_string(a.i());
        case FormatArg::Kind::Uint:
            return "uint=" + std::to_string(a.u());
        case FormatArg::Kind::Double:
            return "float64=" + shortestFloat(a.d());
        case FormatArg::Kind::String:
            return "string=" + std::string(a.s());
        case FormatArg::Kind::Err:
            return "error=" + a.e().Message();
        case FormatArg::Kind::Bool:
            return a.b() ? "bool=true" : "bool=false";
    }
    return "?";
}

std::string_view precisionCut(std::string_view s, const Directive& sp) {
    return sp.prec >= 0 ? utf::FirstRunes(s, static_cast<size_t>(sp.prec)) : s;
}

void formatText(std::string& out, std::string_view s, const Directive& sp) {
    switch (sp.verb) {
        case 's':
        case 'v':
        case 'w':
            pad(out, precisionCut(s, sp), sp, false);
            return;
        case 'q':
            pad(out, Quote(precisionCut(s, sp)), sp, false);
            return;
        case 'x':
        case 'X': {
            const char* digits = sp.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            std::string hex;
            for (unsigned char c : s) {
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            pad(out, hex, sp, false);
            return;
        }
        default:
            break;
    }
    out += "%!";
    out += sp.verb;
    out += "(string=";
    out += s;
    out += ')';
}

void formatOne(std::string& out, const FormatArg& a, const Directive& sp) {
    const char v = sp.verb;
    auto bad = [&] {
        out += "%!";
        out += v;
        out += '(';
        out += kindName(a);
        out += ')';
    };
    switch (a.kind()) {
        case FormatArg::Kind::Int:
        case FormatArg::Kind::Uint: {
            const bool neg = a.kind() == FormatArg::Kind::Int && a.i() < 0;
            const uint64_t mag = a.kind() == FormatArg::Kind::Uint
                                     ? a.u()
                                     : (neg ? uint64_t(0) - static_cast<uint64_t>(a.i()) : uint64_t(a.i()));
            if (v == 'd' || v == 'v' || v == 'x' || v == 'X' || v == 'o' || v == 'b') {
                Directive s2 = sp;
                if (v == 'v') s2.verb = 'd';
                pad(out, integerBody(neg, mag, s2), sp, sp.prec < 0);
            } else if (v == 'c') {
                std::string ch;
                utf::Append(ch, static_cast<char32_t>(mag > 0x10FFFF ? utf::kReplacement : mag));
                pad(out, ch, sp, false);
            } else {
                bad();
            }
            return;
        }
        case FormatArg::Kind::Double:
            if (v == 'f' || v == 'F' || v == 'e' || v == 'E' || v == 'g' || v == 'G' || v == 'v') {
                Directive s2 = sp;
                if (v == 'F') s2.verb = 'f';
                pad(out, floatBody(a.d(), s2), sp, true);
            } else {
                bad();
            }
            return;
        case FormatArg::Kind::String:
            formatText(out, a.s(), sp);
            return;
        case FormatArg::Kind::Err:
            if (v == 'v' || v == 's' || v == 'w' || v == 'q')
                formatText(out, a.e().Message(), sp);
            else
                bad();
            return;
        case FormatArg::Kind::Bool:
            if (v == 'v' || v == 't')
                pad(out, a.b() ? "true" : "false", sp, false);
            else
                bad();
            return;
    }
}

}  // namespace

std::string Quote(std::string_view s) {
    return "\"" + Escape(s) + "\"";
}

std::string Escape(std::string_view s) {
    std::string out;
    for (size_t pos = 0; pos < s.size();) {
        const size_t at = pos;
        const char32_t c = utf::Decode(s, pos);
        if (c == utf::kReplacement && pos - at == 1) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[at]));
            out += buf;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\a':
                out += "\\a";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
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
            case '\v':
                out += "\\v";
                continue;
            default:
                break;
        }
        char buf[16];
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += s.substr(at, pos - at);
        }
    }
    return out;
}

std::string VSprintf(std::string_view f, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(f.size() + 16);
    size_t argi = 0;
    for (size_t i = 0; i < f.size();) {
        const size_t pct = f.find('%', i);
        if (pct == std::string_view::npos) {
            out += f.substr(i);
            break;
        }
        out += f.substr(i, pct - i);
        i = pct + 1;
        Directive sp;
        for (; i < f.size(); ++i) {
            const char c = f[i];
            if (c == '-') {
                sp.minus = true;
            } else if (c == '+') {
                sp.plus = true;
            } else if (c == '#') {
                sp.sharp = true;
            } else if (c == ' ') {
                sp.space = true;
            } else if (c == '0') {
                sp.zero = true;
            } else {
                break;
            }
        }
        auto number = [&](int& dst) {
            if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                dst = 0;
                while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                    dst = std::min(dst * 10 + (f[i] - '0'), 1 << 20);
                    ++i;
                }
            }
        };
        number(sp.width);
        if (i < f.size() && f[i] == '.') {
            ++i;
            sp.prec = 0;
            number(sp.prec);
        }
        if (i >= f.size()) {
            out += "%!(NOVERB)";
            break;
        }
        sp.verb = f[i++];
        if (sp.verb == '%') {
            out += '%';
            continue;
        }
        if (argi >= args.size()) {
            out += "%!";
            out += sp.verb;
            out += "(MISSING)";
            continue;
        }
        formatOne(out, args[argi++], sp);
    }
    if (argi < args.size()) {
        out += "%!(EXTRA ";
        for (size_t k = argi; k < args.size(); ++k) {
            if (k > argi) out += ", ";
            out += kindName(args[k]);
        }
        out += ')';
    }
    return out;
}

ShortestDecimal ShortestDigits(double v) {
    ShortestDecimal d;
    d.negative = std::signbit(v);
    if (v == 0) return d;
    // The C library's printf is correctly rounded, so the first precision whose text reads back as v
    // gives the shortest digits, and the nearest ones of that length.
    char buf[40];
    for (int prec = 0; prec < 17; prec++) {
        std::snprintf(buf, sizeof buf, "%.*e", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    const char* p = buf + (*buf == '-');
    d.digits.clear();
    for (; *p && *p != 'e'; p++)
        if (*p != '.') d.digits += *p;
    d.exp = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

std::string ShortestScientific(double v) {
    const ShortestDecimal d = ShortestDigits(v);
    std::string s = d.negative ? "-" : "";
    s += d.digits[0];
    if (d.digits.size() > 1) {
        s += '.';
        s.append(d.digits, 1);
    }
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", d.exp < 0 ? '-' : '+', d.exp < 0 ? -d.exp : d.exp);
    return s + e;
}

std::string ShortestFixed(double v) {
    const ShortestDecimal d = ShortestDigits(v);
    const int n = static_cast<int>(d.digits.size());
    if (d.exp >= n - 1) {
        // A whole number: of the texts of that length, the exact value is the nearest one.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    std::string s = d.negative ? "-" : "";
    if (d.exp < 0) {
        s += "0.";
        s.append(-d.exp - 1, '0');
        s += d.digits;
    } else {
        s.append(d.digits, 0, d.exp + 1);
        s += '.';
        s.append(d.digits, d.exp + 1);
    }
    return s;
}

}  // namespace bexo
