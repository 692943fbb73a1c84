// The other way round: from a modulation percentage to what the instruments show for a
// single sinusoidal tone, symmetric modulation and a carrier of 1 (voltages and powers are
// parts of the carrier's). Fed back through the three methods, these readings give the
// percentage back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/methods.h"

namespace tvx::core {

struct Expected {
    double percent;
    std::optional<double> sideband_dbc;  // each sideband, 20 log10(m/2); nothing at 0 %
    double sideband_voltage;             // each, m/2
    double sideband_power;               // each, m^2/4
    double e_max;                        // 1 + m
    double e_min;                        // 1 - m, and never below 0
    // What the envelope method reads from E-MAX, 1 and E-MIN; nothing where it refuses.
    std::optional<EnvelopeResults> envelope;
    double divisions;            // peak to peak, when the carrier alone fills 2: 2 (1 + m)
    double sidebands_power;      // both, m^2/2
    double total_power;          // 1 + m^2/2
    double peak_envelope_power;  // (1 + m)^2
    // Above 100 % the envelope pinches off at 0: the envelope method reads 100 % negative
    // there, and only the sideband methods tell the truth.
    bool overmodulated;
    // The readings that go back into the methods, as printed: the dBc to 0.01 (empty at
    // 0 %), the voltage to 0.0001, E-MAX as the envelope screen prints it. Each is
    // rounded to the nearest, unless its method would refuse that and takes the reading
    // a step lower: at the very top a level rounded up reads back above the limit.
    std::string sideband_dbc_text;
    std::string sideband_voltage_text;
    std::string e_max_text;
};

Expected expect(double percent);

// A percentage typed like a level, from 0 to the result limit; nothing when the text holds
// no number or the number is outside.
std::optional<double> read_percent(const char* text);

// A table's step is at least the smallest step the percentages are printed in.
inline constexpr double smallest_step = 0.01;

// FROM, FROM + STEP, ... up to TO, which is included when a step lands on it; none for a
// step below the smallest or FROM above TO.
std::vector<double> table_percents(double from, double to, double step);

}  // namespace tvx::core
