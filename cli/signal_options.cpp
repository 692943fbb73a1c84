#include "cli/signal_options.h"

#include <charconv>
#include <cmath>

#include "cli/escape.h"

namespace tvx::cli {

std::optional<double> option_number(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec != std::errc() || begin == end || !std::isfinite(value)) return std::nullopt;
    if (ptr == end) return value;
    if (ptr + 1 != end) return std::nullopt;
    switch (*ptr) {
        case 'k':
        case 'K':
            return value * 1e3;
        case 'M':
            return value * 1e6;
        case 'G':
            return value * 1e9;
        default:
            return std::nullopt;
    }
}

bool read_option(const std::optional<std::string>& text, const char* name, bool positive,
                 std::optional<double>& value, std::string& why) {
    if (!text) return true;
    value = option_number(*text);
    if (value && (!positive || *value > 0)) return true;
    why = std::string("--") + name + " '" + printable(*text) + "' is not " +
          (positive ? "a number above 0" : "a number");
    return false;
}

}  // namespace tvx::cli
