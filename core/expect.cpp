#include "core/expect.h"

#include <algorithm>
#include <cmath>

#include "core/read_number.h"

namespace tvx::core {

Expected expect(double percent) {
    const double m = percent / 100.0;
    Expected e{};
    e.percent = percent;
    if (m > 0) e.sideband_dbc = 20.0 * std::log10(m / 2.0);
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
