#include "core/expect.h"

#include <algorithm>
#include <cmath>

#include "core/forms.h"
#include "core/read_number.h"

namespace tvx::core {

namespace {

// The dB method reads each level at or below its reference: up to 200 % the sidebands
// below the carrier, above it the carrier below the sidebands, which go in as 0.
bool db_takes(const char* dbc, double percent) {
    const char* sidebands_below[3] = {dbc, "0", dbc};
    const char* carrier_below[3] = {"0", dbc, "0"};
    return db(percent > 200 ? carrier_below : sidebands_below).results.has_value();
}

// The value printed to its decimals, as printf rounds it; where the method refuses that
// and takes the value rounded down a step, that.
template <typename Takes>
std::string reading_text(double value, int width, int decimals, Takes takes) {
    const std::string nearest = fixed(value, width, decimals);
    if (takes(nearest.c_str())) return nearest;
    const double scale = std::pow(10.0, decimals);
    const std::string lower = fixed(std::floor(value * scale) / scale, width, decimals);
    return takes(lower.c_str()) ? lower : nearest;
}

}  // namespace

Expected expect(double percent) {
    const double m = percent / 100.0;
    Expected e{};
    e.percent = percent;
    if (m > 0) e.sideband_dbc = 20.0 * std::log10(m / 2.0);
    // 20 log10 and the dB method's exponential are not exact inverses: at 999.99 % the
    // sidebands read back as 999.9900000000002 %, above the limit. Such a carrier level
    // is lowered by the least a double can until the method takes it.
    for (int i = 0; e.sideband_dbc && percent > 200 && i < 64; ++i) {
        if (results(DbLevels{0.0, *e.sideband_dbc, 0.0})) break;
        e.sideband_dbc = std::nextafter(*e.sideband_dbc, 0.0);
    }
    e.sideband_voltage = m / 2.0;
    e.sideband_power = m * m / 4.0;
    // From the percentage itself, which is what was typed: 1 - 0.995 would be
    // 0.0050000000000000044.
    e.e_max = (100.0 + percent) / 100.0;
    e.e_min = std::max(0.0, (100.0 - percent) / 100.0);
    e.envelope = results(EnvelopeLevels{e.e_max, 1.0, e.e_min});
    e.divisions = 2.0 * (1.0 + m);
    e.sidebands_power = m * m / 2.0;
    e.total_power = 1.0 + m * m / 2.0;
    e.peak_envelope_power = (1.0 + m) * (1.0 + m);
    e.overmodulated = m > 1.0;
    if (e.sideband_dbc)
        e.sideband_dbc_text = reading_text(
            *e.sideband_dbc, 0, 2, [percent](const char* t) { return db_takes(t, percent); });
    e.sideband_voltage_text = reading_text(e.sideband_voltage, 0, 4, [](const char* t) {
        const char* levels[3] = {t, "1", t};
        return volts(levels).results.has_value();
    });
    const std::string e_min_text = envelope_level_text(e.e_min);
    e.e_max_text = reading_text(e.e_max, 7, 3, [&e_min_text](const char* t) {
        const char* levels[3] = {t, "1", e_min_text.c_str()};
        return envelope(levels).results.has_value();
    });
    return e;
}

std::optional<double> read_percent(const char* text) {
    const std::optional<double> percent = read_level(text);
    if (!percent || *percent < 0 || *percent > result_limit) return std::nullopt;
    return percent;
}

std::vector<double> table_percents(double from, double to, double step) {
    std::vector<double> percents;
    if (!(step >= smallest_step) || from > to) return percents;
    // Each row from its own multiple of the step, so no error adds up along the table, and
    // rounded to a billionth of a percent, so 3 steps of 0.1 are 0.3 and not
    // 0.30000000000000004; that also lets them land on TO.
    for (long i = 0;; ++i) {
        const double p = std::round((from + static_cast<double>(i) * step) * 1e9) / 1e9;
        if (p > to) break;
        percents.push_back(p);
    }
    return percents;
}

}  // namespace tvx::core
