#include "core/read_number.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace tvx::core {

namespace {
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
}  // namespace

const char* skip_blanks(const char* text) {
    return text + std::strspn(text, " \t\n\v\f\r");
}

std::optional<double> read_number(const char* text) {
    const char* p = skip_blanks(text);

    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');

    const char* mantissa = p;
    int int_digits = 0;     // significant digits before the point
    int leading_zeros = 0;  // zeros after the point before the first significant digit
    bool significant = false;
    bool any_digit = false;
    for (; is_digit(*p); ++p) {
        any_digit = true;
        if (*p != '0') significant = true;
        if (significant) ++int_digits;
    }
    if (*p == '.') {
        ++p;
        for (; is_digit(*p); ++p) {
            any_digit = true;
            if (*p != '0') significant = true;
            if (!significant) ++leading_zeros;
        }
    }
    if (!any_digit) return std::nullopt;
    const char* end = p;

    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exp_negative = false;
        if (*q == '+' || *q == '-') exp_negative = (*q++ == '-');
        if (is_digit(*q)) {
            for (; is_digit(*q); ++q)
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            if (exp_negative) exponent = -exponent;
            end = q;
        }
    }

    double value = 0.0;
    auto [ptr, err] = std::from_chars(mantissa, end, value, std::chars_format::general);
    if (err == std::errc::result_out_of_range) {
        // Out of range either way: far too large reads as infinite, far too small as 0.
        const long magnitude = int_digits > 0 ? int_digits + exponent : exponent - leading_zeros;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (err != std::errc{}) {
        value = 0.0;
    }
    if (value == 0.0) return 0.0;  // never -0, which would print as -0.000
    return negative ? -value : value;
}

}  // namespace tvx::core
