#include "station/utc.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tvx::station {

std::string utc_text(double unix_s) {
    const double whole = std::floor(unix_s);
    const auto t = static_cast<std::time_t>(whole);
    int ms = static_cast<int>((unix_s - whole) * 1000 + 1e-6);
    if (ms > 999) ms = 999;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

std::optional<double> parse_utc(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
    double s = 0;
    const char* p = text.c_str();
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return {};
    p += used;
    if (*p == 'T' || *p == ' ') {
        ++p;
        if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) != 2 || used != 5) return {};
        p += used;
        if (*p == ':') {
            ++p;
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
