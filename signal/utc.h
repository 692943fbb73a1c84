// UTC times as recordings and logs write them: ISO 8601 with a Z, to the millisecond.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx::signal {

// "2026-12-31T14:03:05.120Z" (any number of decimals, or none) as seconds since 1970;
// nothing for a text that is not one, or a date that does not exist.
std::optional<double> parse_utc(std::string_view text);

// Seconds since 1970 as "2026-12-31T14:03:05.120Z".
std::string utc_text(double unix_s);

}  // namespace tvx::signal
