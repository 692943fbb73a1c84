#include "cli/signal_options.h"

#include <charconv>
#include <cmath>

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

}  // namespace tvx::cli
