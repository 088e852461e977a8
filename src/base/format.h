#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

// printf-style formatting with the program's own rules: widths and string precisions count characters
// (code points), not bytes; %v prints a value's default text (an error's message); %w prints a wrapped
// error's message; %q prints a double-quoted text with backslash escapes; %% is a percent sign. A verb
// that does not fit its value prints "%!verb(kind=value)", a missing value "%!verb(MISSING)".
namespace bexo {

class FormatArg {
public:
    enum class Kind { Int, Uint, Double, String, Err, Bool };

    template <class T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        FormatArg(T v)
        : kind_(Kind::Int), i_(v) {}
    template <class T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) FormatArg(T v)
        : kind_(Kind::Uint), u_(v) {}
    FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}
    FormatArg(const char* v) : kind_(Kind::String), s_(v) {}
    FormatArg(const Error& v) : kind_(Kind::Err), e_(&v) {}

    Kind kind() const { return kind_; }
    int64_t i() const { return i_; }
    uint64_t u() const { return u_; }
    double d() const { return d_; }
    bool b() const { return b_; }
    std::string_view s() const { return s_; }
    const Error& e() const { return *e_; }

private:
    Kind kind_;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
        bool b_;
        const Error* e_;
    };
    std::string_view s_;
};

std::string VSprintf(std::string_view format, std::span<const FormatArg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return VSprintf(format, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return VSprintf(format, list);
    }
}

// An error whose message is the formatted text; the first error argument becomes its cause when the
// format wraps it with %w.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
    std::string msg = Sprintf(format, args...);
    if (format.find("%w") != std::string_view::npos) {
        const Error* cause = nullptr;
        ((cause = cause ? cause : [](const auto& a) -> const Error* {
             if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Error>) return &a;
             return nullptr;
         }(args)),
         ...);
        if (cause) return Error(std::move(msg), *cause);
    }
    return Error(std::move(msg));
}

// Double-quoted, with \" \\ \n \t and friends, \xNN for other control bytes and invalid UTF-8, and
// \uNNNN for C1 controls and the line and paragraph separators. Printable characters stay as they are.
// The shortest decimal that reads back as a finite double: digits d0 d1 ... meaning d0.d1... x 10^exp
// (zero is "0" with exponent 0), and its scientific ("1e+06", "-2.5e-07") and fixed ("1000000",
// "0.00000025") texts, as std::to_chars writes them without a precision. Built on the C library's
// correctly rounded printf: the standard library's own tables would add 170 KB to the Windows program.
struct ShortestDecimal {
    bool negative = false;
    std::string digits = "0";
    int exp = 0;
};
ShortestDecimal ShortestDigits(double v);
std::string ShortestScientific(double v);
std::string ShortestFixed(double v);

std::string Quote(std::string_view s);
// What Quote puts between the quotes: a device's text made safe to print inside other delimiters.
std::string Escape(std::string_view s);

}  // namespace bexo
