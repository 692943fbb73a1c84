// The modulating tone: the strongest component of the envelope, when one stands out.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace tvx::signal {

// From envelope samples at the rate; nothing when no single component holds most of the
// envelope's variation (speech, music, or no modulation at all).
std::optional<double> find_tone(const std::vector<float>& envelope, double rate);

// The envelope's tones and the period they repeat over: one tone that holds nearly all of
// the envelope's variation (above the noise), or two that do together and whose common
// period is short against the envelope given; else none, and the share the strongest holds.
struct Tones {
    std::vector<double> hz;           // the tones, strongest first; empty: none stands out
    std::optional<double> period_hz;  // what they repeat at; none: their extremes only
    std::vector<int> harmonics;       // each tone as a harmonic of period_hz
    double share = 0;                 // of the variation, what the tones hold
    // Two near tones that are one tone moving (a sweep, or a tone that drifts far over the
    // envelope given): its frequency at the start and at the end.
    std::optional<std::pair<double, double>> moving;
};
// Only what lies below highest_hz counts: the channel's bandwidth, above which the filter
// leaves no noise to measure.
Tones find_tones(const std::vector<float>& envelope, double rate, double highest_hz);

// The noise's density (per Hz, as a variance over the rate where it is white) in the
// envelope, between the harmonics of period_hz up to the last: the median of the spectrum
// there, its lines left out. Nothing where no bin is left.
std::optional<double> noise_density(const std::vector<float>& envelope, double rate,
                                    double period_hz, int harmonics);

}  // namespace tvx::signal
