#include "signal/utc.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tvx::signal {

namespace {

// Exactly n digits from text at pos, moving pos on.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t n) {
    if (pos + n > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
}

bool take(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<double> parse_utc(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !take(text, pos, '-')) return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !take(text, pos, '-')) return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d || !take(text, pos, 'T')) return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !take(text, pos, ':')) return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi || !take(text, pos, ':')) return std::nullopt;
    const auto s = digits(text, pos, 2);
    if (!s) return std::nullopt;
    double fraction = 0;
    if (take(text, pos, '.')) {
        double scale = 0.1;
        const std::size_t first = pos;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
            fraction += (text[pos] - '0') * scale;
        if (pos == first) return std::nullopt;
    }
    if (!take(text, pos, 'Z') || pos != text.size()) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // A leap second (:60) is taken as the one before the next minute.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    const auto days = sys_days{date}.time_since_epoch();
    return static_cast<double>(duration_cast<seconds>(days).count()) + *h * 3600.0 + *mi * 60.0 +
           *s + fraction;
}

std::string utc_text(double unix_s) {
    using namespace std::chrono;
    const auto ms = static_cast<long long>(std::floor(unix_s * 1000 + 0.5));
    const sys_time<milliseconds> t{milliseconds{ms}};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

}  // namespace tvx::signal
