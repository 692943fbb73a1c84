#include "signal/name_says.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <vector>

namespace tvx::signal {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int number_at(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    std::from_chars(s.data() + at, s.data() + at + n, v);
    return v;
}

// Seconds since 1970 of a date and a time of day in UTC; nothing where either is out of
// its range.
std::optional<double> utc_at(int year, int month, int day, int hour, int minute, double second) {
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second < 0 || second >= 61)
        return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<double>(timegm(&t)) + second;
}

// YYYYMMDD and HHMMSS, as file names write them.
std::optional<double> utc_of_parts(std::string_view date, std::string_view clock) {
    if (date.size() != 8 || clock.size() != 6 || !all_digits(date) || !all_digits(clock))
        return std::nullopt;
    return utc_at(number_at(date, 0, 4), number_at(date, 4, 2), number_at(date, 6, 2),
                  number_at(clock, 0, 2), number_at(clock, 2, 2), number_at(clock, 4, 2));
}

std::vector<std::string_view> parts_of(std::string_view name) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = name.find_first_of("_.");
        parts.push_back(name.substr(0, at));
        if (at == std::string_view::npos) break;
        name.remove_prefix(at + 1);
    }
    return parts;
}

// A whole number of Hz, or of kHz or MHz, as a part of a name writes it: 7100000Hz, 7100kHz.
std::optional<double> hz_of(std::string_view part) {
    struct Unit {
        std::string_view name;
        double scale;
    };
    for (const Unit u : {Unit{"MHz", 1e6}, Unit{"kHz", 1e3}, Unit{"Hz", 1}}) {
        if (part.size() <= u.name.size() || !part.ends_with(u.name)) continue;
        const std::string_view digits = part.substr(0, part.size() - u.name.size());
        double v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec != std::errc() || end != digits.data() + digits.size() || !(v > 0) ||
            !std::isdigit(static_cast<unsigned char>(digits.front())))
            return std::nullopt;
        return v * u.scale;
    }
    return std::nullopt;
}

}  // namespace

NameSays read_name(const std::string& path) {
    NameSays says;
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    const std::vector<std::string_view> parts = parts_of(name);
    // gqrx_20261231_140305_7100000_1800000_fc.raw
    if (parts.size() == 7 && parts[0] == "gqrx" && parts[5] == "fc" && parts[6] == "raw" &&
        all_digits(parts[3]) && all_digits(parts[4])) {
        says.format = "cf32";
        says.start_utc = utc_of_parts(parts[1], parts[2]);
        double f = 0, r = 0;
        std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), f);
        std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), r);
        says.centre_hz = f;
        if (r > 0) says.rate = r;
        return says;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!says.centre_hz && i + 1 < parts.size()) says.centre_hz = hz_of(parts[i]);
        // 20261231_140305Z: the Z says UTC
        if (!says.start_utc && i + 1 < parts.size() && parts[i + 1].size() == 7 &&
            parts[i + 1].back() == 'Z')
            says.start_utc = utc_of_parts(parts[i], parts[i + 1].substr(0, 6));
    }
    return says;
}

std::optional<double> utc_of(std::string_view s) {
    // 2026-12-31T14:03:05[.fff]Z
    if (s.size() < 20 || s.back() != 'Z' || s[4] != '-' || s[7] != '-' || s[10] != 'T' ||
        s[13] != ':' || s[16] != ':')
        return std::nullopt;
    for (const std::size_t at : {0, 5, 8, 11, 14, 17})
        if (!all_digits(s.substr(at, at == 0 ? 4 : 2))) return std::nullopt;
    double second = number_at(s, 17, 2);
    const std::string_view rest = s.substr(19, s.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || !all_digits(rest.substr(1))) return std::nullopt;
        double fraction = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), fraction);
        second += fraction;
    }
    return utc_at(number_at(s, 0, 4), number_at(s, 5, 2), number_at(s, 8, 2), number_at(s, 11, 2),
                  number_at(s, 14, 2), second);
}

}  // namespace tvx::signal
