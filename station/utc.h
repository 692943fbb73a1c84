// UTC times as the log, the report and the hook write them: ISO 8601 with a Z.
#pragma once

#include <optional>
#include <string>

namespace tvx::station {

// Seconds since 1970 as 2026-12-31T14:00:05.250Z (to the nearest millisecond).
std::string utc_text(double unix_s);
// The UTC minute a moment lies in, as its first second.
inline double minute_of(double unix_s) {
    const double m = static_cast<double>(static_cast<long long>(unix_s / 60));
    return (m * 60 > unix_s ? m - 1 : m) * 60;
}
// The minute an interval that ends at this moment belongs to: one that ends on the minute
// belongs to the minute it covered.
inline double minute_ending(double end_unix_s) {
    return minute_of(end_unix_s - 1e-3);
}
// 2026-12-31T14:00Z, 2026-12-31T14:00:05Z, 2026-12-31T14:00:05.25Z, 2026-12-31 (midnight);
// the Z may be left out, a T may be a blank. Nothing for any other text.
std::optional<double> parse_utc(const std::string& text);

// The wall clock, seconds since 1970.
double wall_now();

}  // namespace tvx::station
