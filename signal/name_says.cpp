#include "signal/name_says.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "signal/utc.h"

namespace tvx::signal {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// YYYYMMDD and HHMMSS, as file names write them, in UTC.
std::optional<double> utc_of_parts(std::string_view date, std::string_view clock) {
    if (date.size() != 8 || clock.size() != 6 || !all_digits(date) || !all_digits(clock))
        return std::nullopt;
    const std::string iso =
        std::string(date.substr(0, 4)) + "-" + std::string(date.substr(4, 2)) + "-" +
        std::string(date.substr(6, 2)) + "T" + std::string(clock.substr(0, 2)) + ":" +
        std::string(clock.substr(2, 2)) + ":" + std::string(clock.substr(4, 2)) + "Z";
    return parse_utc(iso);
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
        says.start_utc_s = utc_of_parts(parts[1], parts[2]);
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
        if (!says.start_utc_s && i + 1 < parts.size() && parts[i + 1].size() == 7 &&
            parts[i + 1].back() == 'Z')
            says.start_utc_s = utc_of_parts(parts[i], parts[i + 1].substr(0, 6));
    }
    return says;
}

}  // namespace tvx::signal
