#include "signal/channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include "signal/fft.h"
#include "signal/plan.h"
#include "signal/tasks.h"

namespace tvx::signal {

namespace {

constexpr std::size_t largest_search_fft = 65536;
// Spectra averaged to find the carrier: enough to smooth the noise.
constexpr std::size_t search_spectra = 8;
constexpr int lobe = 3;  // bins each side that hold a component's power under the window
// A carrier stands at least this far above the median of the spectrum.
constexpr double stands_out_db = 20;
// In an 8-bit recording a component at 0 Hz weaker than this is the DC spike.
constexpr double dc_spike_dbfs = -30;
// A component this far under the one at its mirror about 0 Hz is that one's image.
constexpr double mirror_db = 20;
// A carrier looked for near an offset this far under the strongest component of the
// recording is the converter's own junk (a 16-bit quantiser's spurs stand about 100 dB
// down), not a station worth measuring.
constexpr double junk_db = 60;
constexpr double stop_attenuation_db = 80;
constexpr double twin_db = 10;  // a sideband's twin is as strong, give or take this
// Phase modulation on the tone (a transmitter's IPM) makes one sideband of a pair far weaker
// than the other: 0.6 rad on an 80 % tone, 17 dB.
constexpr double lopsided_twin_db = 30;
// Weaker lines move the figures by less than the noise of a recording with a carrier to
// noise that high: a line at -40 dBc, by up to 1 point.
constexpr double weakest_dbc = -40;
// The second line of a phase-modulated tone's pattern stands at most this far under the first.
constexpr double phase_line_db = 10;

double db(double power) {
    return 10 * std::log10(std::max(power, 1e-300));
}

using Spectrum = StartSpectrum;

// The search's window of each size, made once: the search runs three times over the same
// start, and a window of 65 536 points is a millisecond of cosines.
const std::vector<float>& search_window(std::size_t size) {
    static std::mutex lock;
    static std::map<std::size_t, std::vector<float>> made;
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<float>& w = made[size];
    if (w.empty()) w = hann(size);
    return w;
}

Spectrum welch(const Sample* x, std::size_t n) {
    const std::size_t size = std::min(largest_search_fft, power_of_two_below(n));
    const std::vector<float>& w = search_window(size);
    const Fft fft(size);
    Spectrum s;
    for (const float v : w) s.window_power += static_cast<double>(v) * v;
    const std::size_t hop = size / 2;
    s.segments = hop == 0 ? search_spectra : std::min(search_spectra, (n - size) / hop + 1);
    // Each segment's spectrum on a core of its own; they are added in their order.
    std::vector<std::vector<float>> powers(s.segments);
    run_parts(s.segments, [&](std::size_t k) {
        std::vector<Sample> in(size), out(size);
        const Sample* from = x + k * hop;
        for (std::size_t i = 0; i < size; ++i) in[i] = from[i] * w[i];
        fft.forward(in.data(), out.data());
        in = {};
        powers[k].resize(size);
        for (std::size_t i = 0; i < size; ++i) powers[k][i] = std::norm(out[i]);
    });
    s.power.assign(size, 0.0);
    for (const std::vector<float>& p : powers)
        for (std::size_t i = 0; i < size; ++i) s.power[i] += p[i];
    for (double& p : s.power) p /= static_cast<double>(s.segments);
    return s;
}

std::size_t wrap(std::ptrdiff_t k, std::size_t size) {
    const auto n = static_cast<std::ptrdiff_t>(size);
    return static_cast<std::size_t>(((k % n) + n) % n);
}

double lobe_power(const Spectrum& s, std::size_t k) {
    double sum = 0;
    for (int d = -lobe; d <= lobe; ++d)
        sum += s.power[wrap(static_cast<std::ptrdiff_t>(k) + d, s.size())];
    return sum;
}

double noise_per_bin(const Spectrum& s) {
    std::vector<double> sorted = s.power;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // The median of an average of K exponential values, against their mean.
    const double k = static_cast<double>(s.segments);
    return median / std::pow(1 - 1 / (9 * k), 3);
}

Carrier describe(const Spectrum& s, std::size_t k, double offset_bins, double rate, bool real) {
    const auto n = static_cast<double>(s.size());
    double bin = static_cast<double>(k) + offset_bins;
    if (bin > n / 2) bin -= n;
    Carrier c;
    c.hz = bin * rate / n;
    const double power = lobe_power(s, k);
    // A complex tone A e^{jwt} leaves N A^2 (sum of w^2) across the bins; a real cosine of
    // amplitude a is two such tones of a / 2.
    const double amplitude = std::sqrt(power / (n * s.window_power)) * (real ? 2 : 1);
    c.level_dbfs = 20 * std::log10(std::max(amplitude, 1e-30));
    c.cnr_db = db(power * (real ? 2 : 1)) - db(n * noise_per_bin(s));
    return c;
}

// Whether a pair of lines stands out of the noise at the same distance either side of bin
// k, within reach bins, and not far under it: the sidebands of a modulated carrier (an
// 8-bit converter's steps leave weaker lines about a strong DC spike too).
bool has_sidebands(const Spectrum& s, std::size_t k, std::ptrdiff_t reach, double noise) {
    const auto c = static_cast<std::ptrdiff_t>(k);
    for (std::ptrdiff_t d = 2 * lobe; d <= reach; ++d) {
        const double below = s.power[wrap(c - d, s.size())], above = s.power[wrap(c + d, s.size())];
        if (db(std::min(below, above)) - db(noise) >= stands_out_db &&
            db(std::min(below, above)) - db(s.power[k]) >= weakest_dbc)
            return true;
    }
    return false;
}

// Whether the line at bin k is a sideband of the line at bin c: its twin stands as far on
// c's other side, about as strong, and c has a pair of lines about it where k has none
// (the lines of a carrier's pattern each have a neighbour a tone away; only its centre
// has one on each side). Where two paths put the carrier in a fade, a sideband can stand
// as strong as the carrier, or stronger.
bool is_sideband_of(const Spectrum& s, std::ptrdiff_t k, std::ptrdiff_t c, std::ptrdiff_t reach,
                    double noise) {
    const std::ptrdiff_t twin = 2 * c - k;
    double p = 0;
    for (std::ptrdiff_t d = -1; d <= 1; ++d) p = std::max(p, s.power[wrap(twin + d, s.size())]);
    const double line = s.power[wrap(k, s.size())];
    return db(p) - db(noise) >= stands_out_db && std::fabs(db(p) - db(line)) <= twin_db &&
           has_sidebands(s, wrap(c, s.size()), reach, noise) &&
           !has_sidebands(s, wrap(k, s.size()), reach, noise);
}

// Whether bin k (signed, wrapped) is the highest within a lobe of it.
bool is_peak(const Spectrum& s, std::ptrdiff_t k) {
    const double p = s.power[wrap(k, s.size())];
    for (std::ptrdiff_t j = k - lobe; j <= k + lobe; ++j)
        if (j != k && s.power[wrap(j, s.size())] >= p) return false;
    return true;
}

// Phase modulation on the tone makes a carrier's lines unequal either side, with lines of
// higher orders whose twins may vanish (a radian on a 50 % tone leaves no line two tones
// below the carrier, and one 10 dB under it two tones above). Where the first pair is
// unequal so, the lines on the tone's grid that run unbroken out from the carrier, each no
// stronger than the one before it by more than a twin may differ, are the station's own.
struct PhasePattern {
    std::ptrdiff_t ours = 0;
    double tone = 0;  // in bins, signed; 0: no such pattern
    // Each side's lines out from the carrier (the carrier first): their bins and powers.
    std::vector<std::pair<std::ptrdiff_t, double>> lines[2];
    bool holds(std::ptrdiff_t k, double power) const {
        for (const auto& side : lines)
            for (std::size_t j = 1; j < side.size(); ++j)
                if (std::abs(k - side[j].first) <= lobe)
                    return db(power) - db(side[j - 1].second) <= twin_db;
        return false;
    }
};

template <class Outside>
PhasePattern phase_pattern(const Spectrum& s, std::ptrdiff_t ours, std::ptrdiff_t reach,
                           double noise, const Outside& outside) {
    PhasePattern pattern;
    pattern.ours = ours;
    const std::size_t size = s.size();
    const auto power = [&](std::ptrdiff_t k) { return lobe_power(s, wrap(k, size)); };
    const double carrier = power(ours);
    const auto stands = [&](double p) {
        return db(p) - db(noise) >= stands_out_db && db(p) - db(carrier) >= weakest_dbc;
    };
    // The strongest line beside a line that stands as far on the carrier's other side.
    const auto peak_near = [&](std::ptrdiff_t k) {
        std::ptrdiff_t best = k;
        for (std::ptrdiff_t j = k - lobe; j <= k + lobe; ++j)
            if (s.power[wrap(j, size)] > s.power[wrap(best, size)]) best = j;
        return best;
    };
    std::ptrdiff_t first = 0;
    double first_power = 0, twin_power = 0;
    for (std::ptrdiff_t d = 2 * lobe + 1; d <= reach; ++d)
        for (const std::ptrdiff_t side : {-d, d}) {
            const std::ptrdiff_t k = ours + side;
            if (outside(k) || outside(ours - side) || !is_peak(s, k) || power(k) <= first_power)
                continue;
            const double twin = power(peak_near(ours - side));
            if (!stands(power(k)) || !stands(twin)) continue;
            first = side;
            first_power = power(k);
            twin_power = twin;
        }
    // A pair as unequal as a tenth of a radian makes on a strong tone.
    constexpr double unequal_db = 3;
    if (first == 0 || db(first_power) - db(twin_power) < unequal_db) return pattern;
    const std::ptrdiff_t k = ours + first;
    pattern.tone = static_cast<double>(first) + parabolic_offset(db(s.power[wrap(k - 1, size)]),
                                                                 db(s.power[wrap(k, size)]),
                                                                 db(s.power[wrap(k + 1, size)]));
    constexpr int most_lines = 8;
    for (int side = 0; side < 2; ++side) {
        auto& lines = pattern.lines[side];
        lines.emplace_back(ours, carrier);
        for (int j = 1; j <= most_lines; ++j) {
            const double at = static_cast<double>(ours) + (side == 0 ? -j : j) * pattern.tone;
            const std::ptrdiff_t line = peak_near(std::lround(at));
            if (outside(line) || std::abs(line - ours) > reach || !stands(power(line))) break;
            lines.emplace_back(line, power(line));
        }
    }
    return pattern;
}

// Near an offset given, the carrier nearest it rather than the strongest there: a line that
// stands out, and is no sideband of a stronger line (whose twin stands as far on that
// line's other side). A station beside a stronger one is then still the one named.
std::size_t nearest_carrier(const Spectrum& s, std::size_t strongest, double near_hz,
                            double reach_hz, double bin_hz, double noise, bool real) {
    const std::size_t size = s.size();
    const auto signed_of = [&](std::size_t k) {
        return static_cast<std::ptrdiff_t>(k <= size / 2 ? k : k - size);
    };
    std::vector<std::size_t> peaks;
    for (std::size_t k = 0; k < size; ++k) {
        const std::ptrdiff_t signed_k = signed_of(k);
        if (real && (signed_k < lobe || signed_k > static_cast<std::ptrdiff_t>(size / 2) - lobe))
            continue;
        if (db(s.power[k]) - db(noise) >= stands_out_db && is_peak(s, signed_k)) peaks.push_back(k);
    }
    const auto reach = static_cast<std::ptrdiff_t>(default_bandwidth / bin_hz);
    const auto is_sideband = [&](std::size_t k) {
        for (const std::size_t c : peaks) {
            if (c == k) continue;
            if (s.power[c] > s.power[k]) {
                const std::ptrdiff_t twin = 2 * signed_of(c) - signed_of(k);
                double p = 0;
                for (std::ptrdiff_t d = -1; d <= 1; ++d)
                    p = std::max(p, s.power[wrap(twin + d, size)]);
                if (db(p) - db(noise) >= stands_out_db &&
                    std::fabs(db(p) - db(s.power[k])) <= twin_db)
                    return true;
            } else if (is_sideband_of(s, signed_of(k), signed_of(c), reach, noise)) {
                return true;
            }
        }
        return false;
    };
    std::size_t best = strongest;
    double nearest = reach_hz + 1;
    for (const std::size_t k : peaks) {
        const double away = std::fabs(static_cast<double>(signed_of(k)) * bin_hz - near_hz);
        if (away <= reach_hz && away < nearest && !is_sideband(k)) {
            nearest = away;
            best = k;
        }
    }
    return best;
}

// The line at hz of the windowed start, its phase taken at the window's middle: the window
// is even about it, so that a frequency a little off the line's still gives its phase.
std::complex<double> line_at(const std::vector<Sample>& windowed, double rate, double hz) {
    const std::size_t n = windowed.size();
    const double step = -2 * std::numbers::pi * hz / rate;
    const auto middle = static_cast<double>(n / 2);
    constexpr std::size_t run = 1024;  // the phasor starts again from its angle every run
    std::complex<double> sum = 0, phasor = 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % run == 0) phasor = std::polar(1.0, step * (static_cast<double>(i) - middle));
        sum += phasor * std::complex<double>(windowed[i]);
        phasor *= std::polar(1.0, step);
    }
    return sum;
}

// A station whose phase follows its tone (a transmitter's incidental phase modulation of a
// radian or more) can stand under one of its own first sidebands, and every line of its
// pattern then has lines either side: the levels no longer tell its centre. Its phase does:
// about its carrier the station's cycle swings and comes back, about a line k tones away
// from it the cycle winds k times round 0. The lines a tone apart about bin b (the tone:
// the strongest line beside it) are added up, with their phases, into one cycle, and the
// line it winds round is taken where that has lines of the pattern either side of it too.
// Where the cycle passes near 0 (an envelope that folds, a carrier in a fade) its winding
// says nothing, and b stays.
// Its lines are refined side by side with b's carrier from carrier_hz, which is then given
// in b_refined: the search mostly leaves b where it is, and each refinement is 42 transforms
// of the window, one after the other.
std::size_t pattern_centre(const Spectrum& s, const std::vector<Sample>& windowed, std::size_t b,
                           double rate, double noise, bool real, double carrier_hz,
                           std::optional<double>& b_refined) {
    const std::size_t size = s.size();
    const double bin_hz = rate / static_cast<double>(size);
    const auto signed_of = [&](std::size_t k) {
        return static_cast<std::ptrdiff_t>(k <= size / 2 ? k : k - size);
    };
    const auto half = static_cast<std::ptrdiff_t>(size / 2);
    // Of a real signal only the positive frequencies; of a complex one, never the DC spike.
    const auto outside = [&](std::ptrdiff_t k) {
        return real ? k < lobe || k > half - lobe : std::abs(k) <= lobe || std::abs(k) >= half;
    };
    const auto stands = [&](std::ptrdiff_t k) {
        const double p = lobe_power(s, wrap(k, size));
        return !outside(k) && db(p) - db(noise * (2 * lobe + 1)) >= stands_out_db &&
               db(p) - db(lobe_power(s, b)) >= weakest_dbc;
    };
    const std::ptrdiff_t centre = signed_of(b);
    const auto reach = static_cast<std::ptrdiff_t>(default_bandwidth / bin_hz);
    std::ptrdiff_t beside = 0;
    double beside_power = 0;
    for (std::ptrdiff_t k = centre - reach; k <= centre + reach; ++k) {
        if (std::abs(k - centre) <= 2 * lobe || outside(k) || !is_peak(s, k)) continue;
        if (s.power[wrap(k, size)] > beside_power) {
            beside_power = s.power[wrap(k, size)];
            beside = k;
        }
    }
    if (beside_power == 0 || !stands(beside)) return b;
    const std::vector<double> refined = refine_peaks(
        windowed, rate,
        {static_cast<double>(centre) * bin_hz, static_cast<double>(beside) * bin_hz, carrier_hz},
        bin_hz);
    const double at = refined[0];
    const double tone = refined[1] - at;
    b_refined = refined[2];
    // The lines of the pattern, unbroken either side of b.
    constexpr std::ptrdiff_t most_lines = 8;
    const auto bin_of = [&](std::ptrdiff_t j) {
        return static_cast<std::ptrdiff_t>(
            std::lround((at + static_cast<double>(j) * tone) / bin_hz));
    };
    std::ptrdiff_t low = 0, high = 0;
    while (high < most_lines && stands(bin_of(high + 1))) ++high;
    while (low > -most_lines && stands(bin_of(low - 1))) --low;
    if (low == 0 || high == 0) return b;
    // Where b's line outweighs all the others, the cycle cannot wind round 0.
    double others = 0;
    for (std::ptrdiff_t j = low; j <= high; ++j)
        if (j != 0) others += std::sqrt(lobe_power(s, wrap(bin_of(j), size)));
    if (others < std::sqrt(lobe_power(s, b))) return b;
    std::vector<std::complex<double>> lines;
    for (std::ptrdiff_t j = low; j <= high; ++j)
        lines.push_back(line_at(windowed, rate, at + static_cast<double>(j) * tone));
    constexpr int points = 1024;
    // Nearer 0 than this share of its greatest, the cycle may pass either side of 0.
    constexpr double near_zero = 0.02;
    double turned = 0, least = HUGE_VAL, most = 0;
    std::complex<double> last;
    for (int p = 0; p <= points; ++p) {
        const double theta = 2 * std::numbers::pi * p / points;
        std::complex<double> z = 0;
        for (std::ptrdiff_t j = low; j <= high; ++j)
            z += lines[static_cast<std::size_t>(j - low)] *
                 std::polar(1.0, theta * static_cast<double>(j));
        least = std::min(least, std::abs(z));
        most = std::max(most, std::abs(z));
        if (p > 0) turned += std::arg(z / last);
        last = z;
    }
    const auto winds = static_cast<std::ptrdiff_t>(std::lround(turned / (2 * std::numbers::pi)));
    if (winds == 0 || least < near_zero * most || winds - 1 < low || winds + 1 > high) return b;
    return wrap(bin_of(winds), size);
}

bool silent(const Sample* x, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        if (x[i] != x[0]) return false;
    return true;
}

}  // namespace

CarrierSearch find_carrier(const Sample* x, std::size_t n, const SourceInfo& info,
                           std::optional<double> near_hz, double reach_hz) {
    CarrierSearch result;
    if (silent(x, n)) {
        result.why_none = "it is silent (every sample the same)";
        return result;
    }
    const Spectrum s = welch(x, n);
    const std::size_t size = s.size();
    const double noise = noise_per_bin(s);
    const double dc_floor =
        static_cast<double>(size) * s.window_power * std::pow(10.0, dc_spike_dbfs / 10);
    std::size_t best = 0, strongest_anywhere = 0;
    double best_power = -1;
    std::vector<double> near_powers;  // the bins within reach of the offset given
    const double bin_hz = info.rate / static_cast<double>(size);
    for (std::size_t k = 0; k < size; ++k) {
        const auto signed_k = static_cast<std::ptrdiff_t>(k <= size / 2 ? k : k - size);
        if (info.real &&
            (signed_k < lobe || signed_k > static_cast<std::ptrdiff_t>(size / 2) - lobe))
            continue;
        if (s.power[k] > s.power[strongest_anywhere]) strongest_anywhere = k;
        if (near_hz) {
            // Near the offset given, the user knows best: a DC spike counts there too.
            if (std::fabs(static_cast<double>(signed_k) * bin_hz - *near_hz) > reach_hz) continue;
            near_powers.push_back(s.power[k]);
        } else if (info.eight_bit && std::abs(signed_k) <= 2 && s.power[k] < dc_floor) {
            continue;
        }
        if (s.power[k] > best_power) {
            best_power = s.power[k];
            best = k;
        }
    }
    if (!near_hz && best_power > 0 && (best <= 2 || best >= size - 2)) {
        // A DC spike stronger than the carrier (any receiver's, whatever its bits): a
        // carrier has sidebands, the spike none. Where the strongest component off 0 Hz has
        // them and 0 Hz has not, that is it.
        std::size_t other = 0;
        double other_power = -1;
        for (std::size_t k = 3; k + 2 < size; ++k)
            if (!info.real && s.power[k] > other_power) {
                other_power = s.power[k];
                other = k;
            }
        const auto reach = static_cast<std::ptrdiff_t>(default_bandwidth / bin_hz);
        if (other_power > 0 && db(other_power) - db(noise) >= stands_out_db &&
            has_sidebands(s, other, reach, noise) && !has_sidebands(s, best, reach, noise)) {
            best = other;
            best_power = other_power;
        }
    }
    if (!near_hz && best_power > 0 && db(best_power) - db(noise) >= stands_out_db) {
        // The strongest line may be a sideband of a carrier in a fade (two paths): the
        // carrier is the centre of the pattern, with a twin line each side.
        const auto signed_of = [&](std::size_t k) {
            return static_cast<std::ptrdiff_t>(k <= size / 2 ? k : k - size);
        };
        const auto reach = static_cast<std::ptrdiff_t>(default_bandwidth / bin_hz);
        const std::ptrdiff_t b = signed_of(best);
        std::size_t centre = best;
        double centre_power = -1;
        for (std::ptrdiff_t c = b - reach; c <= b + reach; ++c) {
            const std::size_t k = wrap(c, size);
            if (c == b ||
                (info.real && (c < lobe || c > static_cast<std::ptrdiff_t>(size / 2) - lobe)))
                continue;
            if (s.power[k] <= centre_power || db(s.power[k]) - db(noise) < stands_out_db ||
                !is_peak(s, c) || !is_sideband_of(s, b, c, reach, noise))
                continue;
            centre = k;
            centre_power = s.power[k];
        }
        if (centre != best) {
            best = centre;
            best_power = centre_power;
        }
    }
    if (best_power <= 0 || db(best_power) - db(noise) < stands_out_db) {
        char near[96];
        if (near_hz)
            std::snprintf(near, sizeof near, "nothing stands out within %.0f Hz of %.0f Hz",
                          reach_hz, *near_hz);
        result.why_none = near_hz ? std::string(near)
                          : info.eight_bit && db(s.power[0]) - db(noise) >= stands_out_db
                              ? "only the receiver's DC spike at 0 Hz stands out (a carrier "
                                "there: tune off centre, or give --carrier 0)"
                              : "nothing stands out of its spectrum (noise, or no signal)";
        return result;
    }
    if (near_hz && !info.real) {
        // A receiver's mirror of a strong carrier (I and Q swapped, or their imbalance) is
        // no carrier: where the offset given holds only that, say where the carrier is.
        const std::size_t mirror = wrap(-static_cast<std::ptrdiff_t>(best), size);
        double strongest = 0;
        for (int d = -2; d <= 2; ++d)
            strongest =
                std::max(strongest, s.power[wrap(static_cast<std::ptrdiff_t>(mirror) + d, size)]);
        // A station of its own there has sidebands of its own: a pair the line it mirrors
        // has none of, where an image has that one's mirrored.
        const std::size_t mirror_k = wrap(-static_cast<std::ptrdiff_t>(best), size);
        const auto pair_about = [&](std::size_t k, std::ptrdiff_t d, int spread) {
            double below = 0, above = 0;
            for (int j = -spread; j <= spread; ++j) {
                below =
                    std::max(below, s.power[wrap(static_cast<std::ptrdiff_t>(k) - d + j, size)]);
                above =
                    std::max(above, s.power[wrap(static_cast<std::ptrdiff_t>(k) + d + j, size)]);
            }
            return db(std::min(below, above)) - db(noise) >= stands_out_db;
        };
        bool own_sidebands = false;
        const auto reach = static_cast<std::ptrdiff_t>(default_bandwidth / bin_hz);
        for (std::ptrdiff_t d = 2 * lobe; d <= reach && !own_sidebands; ++d)
            own_sidebands = is_peak(s, static_cast<std::ptrdiff_t>(best) + d) &&
                            pair_about(best, d, 0) && !pair_about(mirror_k, d, 1);
        if (!own_sidebands && db(strongest) - db(best_power) > mirror_db) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "at %.0f Hz stands only the mirror of the carrier at %.0f Hz, %.0f dB "
                          "weaker (I and Q swapped?): give --carrier %.0f",
                          *near_hz, -*near_hz, db(strongest) - db(best_power), -*near_hz);
            result.why_none = text;
            return result;
        }
    }
    if (near_hz) {
        // It must stand out of the noise where it is, too, and not be the junk far under
        // the recording's real carrier: say where that one stands.
        std::nth_element(near_powers.begin(),
                         near_powers.begin() + static_cast<std::ptrdiff_t>(near_powers.size() / 2),
                         near_powers.end());
        const double local_noise =
            near_powers.empty() ? noise : near_powers[near_powers.size() / 2];
        const double above_all = db(s.power[strongest_anywhere]) - db(best_power);
        if (db(best_power) - db(local_noise) < stands_out_db || above_all > junk_db) {
            const auto k = static_cast<std::ptrdiff_t>(strongest_anywhere);
            const double at = describe(s, strongest_anywhere,
                                       parabolic_offset(db(s.power[wrap(k - 1, size)]),
                                                        db(s.power[strongest_anywhere]),
                                                        db(s.power[wrap(k + 1, size)])),
                                       info.rate, info.real)
                                  .hz;
            char text[200];
            std::snprintf(text, sizeof text,
                          "nothing stands out within %.0f Hz of %.0f Hz (what is there stands "
                          "%.0f dB under the strongest): the strongest carrier stands at %.0f Hz",
                          reach_hz, *near_hz, above_all, at);
            result.why_none = text;
            return result;
        }
    }
    if (near_hz) best = nearest_carrier(s, best, *near_hz, reach_hz, bin_hz, noise, info.real);
    std::vector<Sample> windowed(size);
    const std::vector<float>& w = search_window(size);
    for (std::size_t i = 0; i < size; ++i) windowed[i] = x[i] * w[i];
    const auto coarse = [&](std::size_t k) {
        const double offset = parabolic_offset(
            db(s.power[wrap(static_cast<std::ptrdiff_t>(k) - 1, size)]), db(s.power[k]),
            db(s.power[wrap(static_cast<std::ptrdiff_t>(k) + 1, size)]));
        return describe(s, k, offset, info.rate, info.real);
    };
    std::optional<double> best_refined;
    const std::size_t centre = pattern_centre(s, windowed, best, info.rate, noise, info.real,
                                              coarse(best).hz, best_refined);
    result.carrier = coarse(centre);
    // Then exactly, from the first stretch of the recording.
    result.carrier->hz = centre == best && best_refined
                             ? *best_refined
                             : refine_peak(windowed, info.rate, result.carrier->hz, bin_hz);
    return result;
}

double channel_loss_db(const ChannelPlan& plan, double offset_hz) {
    // Each stage's gain at the line, against its gain at 0 Hz (the second stage sees the
    // line at its own rate, where it may have folded).
    const auto gain = [](const std::vector<float>& taps, double cycles) {
        std::complex<double> sum = 0;
        double at_zero = 0;
        for (std::size_t i = 0; i < taps.size(); ++i) {
            sum += static_cast<double>(taps[i]) *
                   std::polar(1.0, -2 * std::numbers::pi * cycles * static_cast<double>(i));
            at_zero += taps[i];
        }
        return std::abs(sum) / std::fabs(at_zero);
    };
    const double cycles = offset_hz / plan.rate;
    const double g = gain(plan.taps1, cycles) * gain(plan.taps2, cycles * plan.factor1);
    return -20 * std::log10(std::max(g, 1e-30));
}

StartSpectrum start_spectrum(const Sample* x, std::size_t n) {
    return welch(x, n);
}

// A strong carrier beside ours, cut at full scale with it (or through any nonlinearity on
// the way), crosses its modulation onto ours: pairs about our carrier at its tone and that
// tone's harmonics, and those mixed with our own tone, which are no modulation this station
// sent. They are left out of how far its own reaches (its strongest pair stays, whatever it
// stands on).
template <class Outside>
void leave_out_crossed(const Spectrum& s, AroundCarrier& around, std::ptrdiff_t ours, double bin_hz,
                       double noise, const Outside& outside,
                       const std::vector<std::ptrdiff_t>& pairs, const PhasePattern& pattern) {
    const std::size_t size = s.size();
    const auto power = [&](std::ptrdiff_t k) { return lobe_power(s, wrap(k, size)); };
    const std::ptrdiff_t theirs = ours + std::lround(around.other->offset_hz / bin_hz);
    // The other carrier's tone: its strongest pair of lines about it, as ours is found.
    std::ptrdiff_t tone = 0;
    double best = 0;
    for (std::ptrdiff_t d = 2 * lobe + 1; d <= std::abs(theirs - ours); ++d) {
        if (outside(theirs + d) || outside(theirs - d) || !is_peak(s, theirs + d)) continue;
        const double above = power(theirs + d), below = power(theirs - d);
        const double weaker = std::min(above, below);
        if (db(weaker) - db(noise) < stands_out_db || std::fabs(db(above) - db(below)) > twin_db ||
            weaker <= best)
            continue;
        best = weaker;
        tone = d;
    }
    if (tone == 0) return;
    OwnSidebands& own = *around.own;
    const std::ptrdiff_t strongest = std::lround(own.strongest_hz / bin_hz);
    double farthest = 0;
    // At the other's tone's harmonics, and each mixed with our own tone's pair.
    const auto crossed = [&](std::ptrdiff_t d) {
        for (const std::ptrdiff_t shift : {std::ptrdiff_t{0}, strongest, -strongest}) {
            const auto at = static_cast<double>(d + shift);
            const double harmonic = std::round(at / static_cast<double>(tone));
            if (harmonic >= 1 && std::fabs(at - harmonic * static_cast<double>(tone)) <= 2 * lobe)
                return true;
        }
        return false;
    };
    for (const std::ptrdiff_t d : pairs)
        if (d == strongest || !crossed(d)) farthest = std::max(farthest, static_cast<double>(d));
    for (const auto& side : pattern.lines)
        if (!side.empty())
            farthest = std::max(farthest, static_cast<double>(std::abs(side.back().first - ours)));
    own.farthest_hz = farthest * bin_hz;
}

AroundCarrier around_carrier(const StartSpectrum& s, const SourceInfo& info, double carrier_hz,
                             double own_reach_hz, double reach_hz, double image_reach_hz,
                             double zero_hz) {
    AroundCarrier around;
    const std::size_t size = s.size();
    const double bin_hz = info.rate / static_cast<double>(size);
    const double noise = noise_per_bin(s) * (2 * lobe + 1);
    const std::ptrdiff_t ours = std::lround(carrier_hz / bin_hz);
    const double our_power = lobe_power(s, wrap(ours, size));
    const auto bins = [&](double hz) { return static_cast<std::ptrdiff_t>(hz / bin_hz); };
    const auto power = [&](std::ptrdiff_t k) { return lobe_power(s, wrap(k, size)); };
    // Of a real signal only the positive frequencies are its own: below 0 Hz stands its
    // mirror, by its nature. 0 Hz holds the receiver's DC spike, which is taken away before
    // the channel.
    const auto outside = [&](std::ptrdiff_t k) {
        return info.real ? k <= lobe || k >= static_cast<std::ptrdiff_t>(size / 2) - lobe
                         : std::abs(k) <= lobe;
    };
    // A line far under the one at its mirror about 0 Hz is the receiver's image of that one.
    const std::ptrdiff_t zero = std::lround(zero_hz / bin_hz);
    // How far under its mirror an image stands; none for a line that is no image.
    const auto image = [&](std::ptrdiff_t k) -> std::optional<double> {
        const std::ptrdiff_t m = 2 * zero - k;
        if (info.real || std::abs(m) + lobe >= static_cast<std::ptrdiff_t>(size / 2))
            return std::nullopt;
        double mirror = 0;
        for (std::ptrdiff_t j = m - lobe; j <= m + lobe; ++j) mirror = std::max(mirror, power(j));
        if (db(mirror) - db(power(k)) <= mirror_db) return std::nullopt;
        return db(power(k)) - db(mirror);
    };

    const std::ptrdiff_t beyond = 2 * ours - zero;
    if (!info.real && std::abs(ours - zero) > lobe &&
        std::abs(beyond) + lobe < static_cast<std::ptrdiff_t>(size / 2)) {
        double twin = 0;
        for (std::ptrdiff_t j = beyond - 1; j <= beyond + 1; ++j) twin = std::max(twin, power(j));
        if (db(twin) - db(noise) >= stands_out_db) around.zero_twin_dbc = db(twin) - db(our_power);
    }

    double strongest = 0;               // the weaker of the strongest pair
    std::vector<std::ptrdiff_t> pairs;  // their offsets, in bins
    for (std::ptrdiff_t d = 2 * lobe + 1; d <= bins(own_reach_hz); ++d) {
        if (outside(ours + d) || outside(ours - d) || !is_peak(s, ours + d)) continue;
        const double above = power(ours + d), below = power(ours - d);
        const double weaker = std::min(above, below);
        if (db(weaker) - db(noise) < stands_out_db || db(weaker) - db(our_power) < weakest_dbc ||
            std::fabs(db(above) - db(below)) > twin_db)
            continue;
        const double hz = static_cast<double>(d) * bin_hz;
        if (!around.own) around.own = OwnSidebands{hz, 0, hz};
        around.own->farthest_hz = hz;
        pairs.push_back(d);
        if (weaker > strongest) {
            strongest = weaker;
            around.own->strongest_hz = hz;
            around.own->strongest_dbc = db(weaker) - db(our_power);
        }
    }

    const double own_reach = around.own ? around.own->farthest_hz : 0;
    const PhasePattern pattern = phase_pattern(s, ours, bins(own_reach_hz), noise, outside);
    // The pattern's lines are the station's modulation too: a channel narrowed to leave
    // another carrier out must keep them.
    if (around.own)
        for (const auto& side : pattern.lines)
            if (!side.empty())
                around.own->farthest_hz =
                    std::max(around.own->farthest_hz,
                             static_cast<double>(std::abs(side.back().first - ours)) * bin_hz);
    if (around.own && pattern.lines[1].size() >= 3)
        around.own->phase_pattern =
            db(pattern.lines[1][2].second) >= db(pattern.lines[1][1].second) - phase_line_db;
    // The channel is reach_hz / 2 wide each side, its filter's edge reaching to reach_hz:
    // how far under what it passes it puts a line hz from the carrier.
    std::optional<ChannelPlan> channel;
    const auto loss_db = [&](double hz) {
        if (!channel) channel = plan_channel(info.rate, carrier_hz, reach_hz / 2, info.real);
        return channel_loss_db(*channel, hz);
    };
    // The carrier a line belongs to: the strongest line beside it (within a station's
    // reach) with a twin of it as far on its other side, or the line itself.
    const auto carrier_of = [&](std::ptrdiff_t k) {
        const double line = power(k);
        std::ptrdiff_t owner = k;
        for (std::ptrdiff_t c = k - bins(default_bandwidth); c <= k + bins(default_bandwidth);
             ++c) {
            const std::ptrdiff_t twin = 2 * c - k;
            if (std::abs(c - k) <= 2 * lobe || std::abs(c - ours) <= lobe ||
                std::abs(twin - ours) <= lobe || (info.real && (outside(c) || outside(twin))) ||
                power(c) <= std::max(line, power(owner)) || !is_peak(s, c))
                continue;
            double p = 0;
            for (std::ptrdiff_t j = twin - lobe; j <= twin + lobe; ++j) p = std::max(p, power(j));
            if (db(p) - db(noise) >= stands_out_db && std::fabs(db(p) - db(line)) <= twin_db)
                owner = c;
        }
        return owner;
    };
    for (std::ptrdiff_t d = 2 * lobe + 1; d <= bins(reach_hz); ++d)
        for (const std::ptrdiff_t side : {-d, d}) {
            const std::ptrdiff_t k = ours + side;
            if (outside(k) || !is_peak(s, k)) continue;
            const double line = power(k);
            if (db(line) - db(noise) < stands_out_db || db(line) - db(our_power) < weakest_dbc)
                continue;
            const double hz = static_cast<double>(side) * bin_hz;
            if (const std::optional<double> under = image(k)) {
                if (std::fabs(hz) <= image_reach_hz) {
                    around.image_dbc =
                        std::max(around.image_dbc.value_or(-300.0), db(line) - db(our_power));
                    around.image_under_db =
                        std::max(around.image_under_db.value_or(-300.0), *under);
                }
                continue;
            }
            if (pattern.holds(k, line)) continue;
            // The twin where it stands, within a lobe of the mirror's bin.
            double twin = 0;
            for (std::ptrdiff_t j = ours - side - lobe; j <= ours - side + lobe; ++j)
                twin = std::max(twin, power(j));
            if (db(line) - db(twin) < twin_db) continue;
            if (std::fabs(hz) <= own_reach * band_edge && db(twin) - db(noise) >= stands_out_db &&
                db(line) - db(twin) < lopsided_twin_db)
                continue;
            // Only what the channel's filter lets through reaches it: a line in the far
            // part of the filter's edge is gone.
            const double in_channel = db(line) - db(our_power) - loss_db(hz);
            if (in_channel < weakest_dbc) continue;
            // A line with a twin as far on the other side of a stronger line is that
            // one's sideband: the other carrier is that line.
            const std::ptrdiff_t owner = carrier_of(k);
            const double level = db(power(owner)) - db(our_power);
            // Its offset between the bins, as the carrier's own is found.
            const double owner_hz = owner == k
                                        ? hz
                                        : (static_cast<double>(owner) +
                                           parabolic_offset(db(s.power[wrap(owner - 1, size)]),
                                                            db(s.power[wrap(owner, size)]),
                                                            db(s.power[wrap(owner + 1, size)]))) *
                                                  bin_hz -
                                              carrier_hz;
            std::optional<OtherCarrier>& other = around.other;
            if (!other) other = OtherCarrier{owner_hz, level, hz, in_channel};
            if (level > other->level_db) {
                other->offset_hz = owner_hz;
                other->level_db = level;
            }
            if (std::fabs(hz) < std::fabs(other->nearest_hz)) other->nearest_hz = hz;
            other->in_channel_db = std::max(other->in_channel_db, in_channel);
        }
    if (around.own && around.other)
        leave_out_crossed(s, around, ours, bin_hz, noise, outside, pairs, pattern);
    return around;
}

std::optional<OtherCarrier> other_carrier(const StartSpectrum& s, const SourceInfo& info,
                                          double carrier_hz, double reach_hz) {
    return around_carrier(s, info, carrier_hz, reach_hz, reach_hz, 0).other;
}

Carrier carrier_at(const Sample* x, std::size_t n, const SourceInfo& info, double hz) {
    const Spectrum s = welch(x, n);
    const double bins = hz / info.rate * static_cast<double>(s.size());
    const std::size_t k = wrap(static_cast<std::ptrdiff_t>(std::lround(bins)), s.size());
    Carrier c = describe(s, k, 0, info.rate, info.real);
    c.hz = hz;
    return c;
}

std::uint64_t ChannelPlan::input_of(std::uint64_t output) const {
    return (output * static_cast<std::uint64_t>(factor2) + taps2.size() - 1) *
               static_cast<std::uint64_t>(factor1) +
           taps1.size() - 1;
}

std::uint64_t ChannelPlan::span() const {
    return (taps2.size() - 1) * static_cast<std::uint64_t>(factor1) + taps1.size() - 1;
}

double ChannelPlan::noise_hz() const {
    const bool one_stage = taps2.size() == 1;
    const std::vector<float>& last = one_stage ? taps1 : taps2;
    double squares = 0;
    for (const float h : last) squares += static_cast<double>(h) * h;
    return (one_stage ? rate : rate / factor1) * squares;
}

double dc_reach_hz(double rate, std::size_t n) {
    // Over n samples the carrier averages out once it turns a few times in them.
    constexpr double turns = 10;
    return n == 0 ? rate : turns * rate / static_cast<double>(n);
}

Sample dc_offset(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz) {
    return dc_estimate(x, n, info, carrier_hz).dc;
}

DcOffset dc_estimate(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz) {
    DcOffset made;
    if (n == 0 || std::fabs(carrier_hz) < dc_reach_hz(info.rate, n)) return made;
    // Sums under a window, so that the carrier's last part turn leaves nothing in them: at
    // 0 Hz, at the carrier, and as far beyond it as 0 Hz lies below.
    const std::vector<float> w = hann(n);
    const double step = -2 * std::numbers::pi * carrier_hz / info.rate;
    const std::complex<double> step_turn = std::polar(1.0, step);
    std::complex<double> at_zero = 0, at_carrier = 0, beyond = 0, turn = 1;
    double weight = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 4096 == 0) turn = std::polar(1.0, step * static_cast<double>(i));
        const std::complex<double> v = static_cast<double>(w[i]) * std::complex<double>(x[i]);
        at_zero += v;
        at_carrier += v * turn;
        beyond += v * turn * turn;
        weight += w[i];
        turn *= step_turn;
    }
    std::complex<double> dc = at_zero / weight;
    made.at_zero = std::abs(dc);
    // A sideband on 0 Hz (a receiver tuned a tone's distance off the station) has its twin
    // beyond the carrier: what the twin says it holds is the signal's, not the receiver's.
    if (!info.real && 2 * std::fabs(carrier_hz) < info.rate / 2 && std::abs(at_carrier) > 0) {
        const std::complex<double> phase = at_carrier / std::abs(at_carrier);
        dc -= std::conj(beyond / weight) * phase * phase;
        made.twin = std::abs(beyond / weight);
    }
    made.dc = Sample(static_cast<float>(dc.real()), static_cast<float>(dc.imag()));
    return made;
}

ChannelPlan plan_channel(double rate, double carrier_hz, double bandwidth, bool real) {
    ChannelPlan p;
    p.rate = rate;
    p.carrier_hz = carrier_hz;
    p.bandwidth = bandwidth;
    p.gain = real ? 2.0f : 1.0f;
    // Every filter is sized before it is made: the bandwidth is bounded against the rate,
    // and this holds should a caller have left that out.
    const auto refuse = [&] {
        throw BadInput("holds " + hz_text(rate).substr(0, hz_text(rate).size() - 3) +
                       " samples a second, too many for a channel of " + hz_text(bandwidth) +
                       ": give a wider --bandwidth");
    };
    const auto taps = [&](double at, double pass, double stop) {
        if (!(low_pass_size(at, pass, stop, stop_attenuation_db) <= static_cast<double>(most_taps)))
            refuse();
        return low_pass(at, pass, stop, stop_attenuation_db);
    };
    // Down to four to eight times the bandwidth: room for the band and the filter's edge.
    const double ratio = std::floor(rate / (4 * bandwidth));
    if (!(ratio <= widest_rate_to_bandwidth)) refuse();
    const int total = std::max(1, static_cast<int>(ratio));
    if (total >= 4) {
        // A wide first stage takes the rate down; a sharp second one, at a low rate, keeps
        // only the band, so that a neighbour two bandwidths away is gone.
        p.factor2 = 2;
        p.factor1 = total / 2;
        const double rate1 = rate / p.factor1;
        p.taps1 = taps(rate, bandwidth, rate1 - 2 * bandwidth);
        p.taps2 = taps(rate1, bandwidth, 2 * bandwidth);
    } else {
        p.factor1 = total;
        const double out = rate / total;
        p.taps1 = taps(rate, bandwidth, std::min(2 * bandwidth, out - bandwidth));
        p.taps2 = {1.0f};
    }
    p.out_rate = rate / (p.factor1 * p.factor2);
    p.fine_taps = taps(p.fine_rate(), bandwidth, std::min(3 * bandwidth, p.out_rate - bandwidth));
    return p;
}

Channel::Channel(const ChannelPlan& plan, std::uint64_t first)
    : plan_(plan),
      oscillator_(plan.rate, plan.carrier_hz),
      stage1_(plan.taps1, plan.factor1, first),
      stage2_(plan.taps2, plan.factor2, stage1_.next_output()),
      next_in_(first) {}

std::uint64_t Channel::next_output() const {
    return plan_.taps2.size() == 1 ? stage1_.next_output() : stage2_.next_output();
}

void Channel::push(const Sample* in, std::size_t n, std::vector<Sample>& out) {
    // Straight into the first stage's buffer, the DC taken away and turned on the way.
    const Decimator::Room room = stage1_.room(n);
    oscillator_.shift_from(in, plan_.dc, room.re, room.im, n, next_in_);
    next_in_ += n;
    mid_re_.clear();
    mid_im_.clear();
    stage1_.process(mid_re_, mid_im_);
    const bool one_stage = plan_.taps2.size() == 1;
    if (!one_stage) {
        out_re_.clear();
        out_im_.clear();
        stage2_.push(mid_re_.data(), mid_im_.data(), mid_re_.size(), out_re_, out_im_);
    }
    const std::vector<float>& r = one_stage ? mid_re_ : out_re_;
    const std::vector<float>& q = one_stage ? mid_im_ : out_im_;
    const float g = plan_.gain;
    for (std::size_t i = 0; i < r.size(); ++i) out.emplace_back(r[i] * g, q[i] * g);
}

std::vector<Sample> channel_of(const ChannelPlan& plan, const Sample* x, std::size_t n) {
    const std::uint64_t span = plan.span();
    if (n <= span) return {};
    const std::uint64_t outputs = (n - 1 - span) / static_cast<std::uint64_t>(plan.factor()) + 1;
    // Each part's channel starts on a multiple of the oscillator's block and takes its
    // inputs in one push, as one pass from 0 does, so that its phases are the very same.
    constexpr std::uint64_t aligned = 4096, fewest_outputs = 1024;
    const std::uint64_t parts = std::clamp<std::uint64_t>(outputs / fewest_outputs, 1, 64);
    std::vector<std::vector<Sample>> made(parts);
    run_parts(parts, [&](std::size_t p) {
        const std::uint64_t from = outputs * p / parts, to = outputs * (p + 1) / parts;
        const std::uint64_t begin = (plan.input_of(from) - span) / aligned * aligned;
        const std::uint64_t end = plan.input_of(to - 1) + 1;
        Channel channel(plan, begin);
        const std::uint64_t first = channel.next_output();
        // A part that ran short of memory on a thread is run again after the others: it
        // starts from nothing, or what it made the first time would stand twice.
        made[p].clear();
        channel.push(x + begin, end - begin, made[p]);
        made[p].erase(made[p].begin(), made[p].begin() + static_cast<std::ptrdiff_t>(from - first));
    });
    std::vector<Sample> out;
    out.reserve(outputs);
    for (const std::vector<Sample>& m : made) out.insert(out.end(), m.begin(), m.end());
    return out;
}

}  // namespace tvx::signal
