/*
 * Converts between UTC text and seconds since 1970, and reads the wall clock. parse_utc works
 * through the text from left to right and gives nothing unless all of it fits.
 */
#include "station/utc.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "signal/utc.h"

namespace tvx::station {

// The monitor's rows write theirs so too: one text for one clock.
std::string utc_text(double unix_s) {
    return signal::utc_text(unix_s);
}

std::optional<double> parse_utc(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
    double s = 0;
    const char* p = text.c_str();
    // The count from %n enforces full width: 2026-1-05 yields three numbers but only 9 characters,
    // so it is refused.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return {};
    p += used;
    if (*p == 'T' || *p == ' ') {
        ++p;
        if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) != 2 || used != 5) return {};
        p += used;
        if (*p == ':') {
            ++p;
            // Two digits are asked for first because strtod alone would also take a sign, blanks
            // or "inf".
            if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return {};
            char* end = nullptr;
            s = std::strtod(p, &end);
            p = end;
        }
    }
    if (*p == 'Z') ++p;
    if (*p != '\0') return {};
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s < 0 || s >= 61) return {};
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // timegm normalises the date in place: 2026-02-30 becomes 2 March, so tm_mday turns from 30 to
    // 2 and the check below refuses it.
    const std::time_t t = timegm(&tm);
    if (tm.tm_mday != d) return {};  // the 31st of a 30-day month
    return static_cast<double>(t) + s;
}

double wall_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace tvx::station
