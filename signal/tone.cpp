#include "signal/tone.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "signal/fft.h"

namespace tvx::signal {

namespace {

// A tone holds at least this share of the envelope's variation under its peak.
constexpr double tone_share = 0.5;
// One tone, or two together, hold this share of the variation above the noise for their
// period to be averaged over.
constexpr double tones_share = 0.9;
constexpr double lowest_tone_hz = 5;
// Periods the envelope must hold for a tone to be told at all, and for a common period of
// two tones to be averaged over.
constexpr double periods_to_tell = 2;
constexpr double common_periods = 20;
// Of the common period, for each of two tones: as many as the averaged cycle fits (a low
// tone beside a high one, 40 Hz and 1000 Hz, are the 1st and 25th of 40 Hz), the tones
// falling on them within this share of the envelope's resolution. Tones are told far more
// finely than that; among so many harmonics, tones that are not kin would find a long
// period by chance within the resolution (437 Hz and 1000 Hz as the 7th and 16th of
// 62.48 Hz), whose average smears.
constexpr int largest_harmonic = 64;
constexpr double period_miss = 0.05;
// A second tone up to this harmonic of the first is the first's.
constexpr int own_harmonics = 4;

struct EnvelopeSpectrum {
    std::vector<Sample> out;
    std::vector<Sample> windowed;
    double window_power = 0;  // the sum of the window's squares
    double hz_per_bin = 0;
    std::ptrdiff_t lobe = 0, first = 0, last = 0;
    double power(std::ptrdiff_t k) const { return std::norm(out[static_cast<std::size_t>(k)]); }
    double lobe_power(std::ptrdiff_t k) const {
        double sum = 0;
        for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(1, k - lobe);
             j <= std::min(last, k + lobe); ++j)
            sum += power(j);
        return sum;
    }
    std::ptrdiff_t strongest(std::ptrdiff_t except = -1) const {
        std::ptrdiff_t best = -1;
        for (std::ptrdiff_t k = first; k <= last; ++k) {
            if (except >= 0 && std::abs(k - except) <= 2 * lobe) continue;
            if (best < 0 || power(k) > power(best)) best = k;
        }
        return best;
    }
    double hz(std::ptrdiff_t best, double rate) const {
        const auto level = [&](std::ptrdiff_t k) {
            return 10 * std::log10(std::max(power(k), 1e-300));
        };
        const double coarse = (static_cast<double>(best) +
                               parabolic_offset(level(best - 1), level(best), level(best + 1))) *
                              hz_per_bin;
        return refine_peak(windowed, rate, coarse, hz_per_bin);
    }
};

std::optional<EnvelopeSpectrum> spectrum_of(const std::vector<float>& envelope, double rate) {
    const std::size_t n = envelope.size();
    if (n < 16) return std::nullopt;
    double mean = 0;
    for (const float v : envelope) mean += v;
    mean /= static_cast<double>(n);
    const std::vector<float> w = hann(n);
    std::size_t size = 1;
    while (size < 2 * n) size *= 2;
    EnvelopeSpectrum s;
    std::vector<Sample> in(size);
    s.windowed.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        in[i] = s.windowed[i] = Sample(static_cast<float>(envelope[i] - mean) * w[i], 0);
        s.window_power += static_cast<double>(w[i]) * w[i];
    }
    s.out.resize(size);
    Fft(size).forward(in.data(), s.out.data());
    s.hz_per_bin = rate / static_cast<double>(size);
    // The window's main lobe, in bins of the padded spectrum.
    s.lobe = static_cast<std::ptrdiff_t>(
        std::ceil(3.0 * static_cast<double>(size) / static_cast<double>(n)));
    const double lowest = std::max(lowest_tone_hz, periods_to_tell * rate / static_cast<double>(n));
    s.first = static_cast<std::ptrdiff_t>(std::ceil(lowest / s.hz_per_bin));
    s.last = static_cast<std::ptrdiff_t>(size / 2) - 1;
    if (s.first + s.lobe >= s.last) return std::nullopt;
    return s;
}

// Two near tones may be one that moves, whose line smears over the whole: in each of a few
// parts of the envelope one tone stands, and from part to part it goes one way only, over
// the two (two steady tones instead beat, and the peak of each part falls where their
// phases put it). The frequency of the first part and of the last.
std::optional<std::pair<double, double>> moving_tone(const std::vector<float>& envelope,
                                                     double rate, double highest_hz,
                                                     const std::vector<double>& two) {
    constexpr std::size_t parts = 8;
    const std::size_t n = envelope.size() / parts;
    std::vector<double> hz;
    for (std::size_t j = 0; j < parts; ++j) {
        const std::vector<float> part(envelope.begin() + static_cast<std::ptrdiff_t>(j * n),
                                      envelope.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
        std::optional<EnvelopeSpectrum> s = spectrum_of(part, rate);
        if (!s) return std::nullopt;
        s->last = std::min(s->last, static_cast<std::ptrdiff_t>(highest_hz / s->hz_per_bin));
        if (s->first + s->lobe >= s->last) return std::nullopt;
        double total = 0;
        for (std::ptrdiff_t k = s->first; k <= s->last; ++k) total += s->power(k);
        const std::ptrdiff_t best = s->strongest();
        if (!(total > 0) || s->lobe_power(best) < tone_share * total) return std::nullopt;
        hz.push_back(s->hz(best, rate));
    }
    const double way = hz.back() - hz.front();
    for (std::size_t j = 1; j < parts; ++j)
        if ((hz[j] - hz[j - 1]) * way <= 0) return std::nullopt;
    const double lowest = std::min(hz.front(), hz.back()),
                 highest = std::max(hz.front(), hz.back());
    for (const double f : two)
        if (f < lowest || f > highest) return std::nullopt;
    return std::pair{hz.front(), hz.back()};
}

}  // namespace

std::optional<double> find_tone(const std::vector<float>& envelope, double rate) {
    const std::optional<EnvelopeSpectrum> s = spectrum_of(envelope, rate);
    if (!s) return std::nullopt;
    double total = 0;
    for (std::ptrdiff_t k = 1; k <= s->last; ++k) total += s->power(k);
    const std::ptrdiff_t best = s->strongest();
    if (!(total > 0) || s->lobe_power(best) < tone_share * total) return std::nullopt;
    return s->hz(best, rate);
}

Tones find_tones(const std::vector<float>& envelope, double rate, double highest_hz) {
    Tones t;
    std::optional<EnvelopeSpectrum> s = spectrum_of(envelope, rate);
    if (!s) return t;
    s->last = std::min(s->last, static_cast<std::ptrdiff_t>(highest_hz / s->hz_per_bin));
    if (s->first + s->lobe >= s->last) return t;
    // The variation above the noise: the noise is spread evenly, the median bin holds it.
    // What lies below the lowest tone that can be told is the carrier's level moving (a
    // transmitter coming up, fading, a gain step), not modulation.
    std::vector<double> bins;
    double total = 0;
    for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(1, s->first - s->lobe); k <= s->last; ++k) {
        bins.push_back(s->power(k));
        total += bins.back();
    }
    std::nth_element(bins.begin(), bins.begin() + static_cast<std::ptrdiff_t>(bins.size() / 2),
                     bins.end());
    const double varying =
        total - bins[bins.size() / 2] / std::log(2.0) * static_cast<double>(bins.size());
    if (!(varying > 0)) return t;
    const std::ptrdiff_t one = s->strongest();
    const double share_one = s->lobe_power(one) / varying;
    t.share = share_one;
    if (share_one >= tones_share) {
        const double hz = s->hz(one, rate);
        t.hz = {hz};
        t.period_hz = hz;
        t.harmonics = {1};
        return t;
    }
    const std::ptrdiff_t two = s->strongest(one);
    if (two < 0) return t;
    const double share_two = (s->lobe_power(one) + s->lobe_power(two)) / varying;
    if (share_two < tones_share) return t;
    t.share = share_two;
    t.hz = {s->hz(one, rate), s->hz(two, rate)};
    t.moving = moving_tone(envelope, rate, highest_hz, t.hz);
    if (t.moving) return t;
    // Their common period: the two as harmonics p and q of one frequency, both small.
    const double seconds = static_cast<double>(envelope.size()) / rate;
    for (int p = 1; p <= largest_harmonic; ++p)
        for (int q = 1; q <= largest_harmonic; ++q) {
            if (p == q || std::gcd(p, q) != 1) continue;
            const double f0 = (t.hz[0] + t.hz[1]) / (p + q);
            const double miss = std::max(std::fabs(t.hz[0] - p * f0), std::fabs(t.hz[1] - q * f0));
            if (miss > period_miss / seconds || f0 * seconds < common_periods) continue;
            if (t.period_hz && *t.period_hz >= f0) continue;
            t.period_hz = f0;
            t.harmonics = {p, q};
        }
    // One a low harmonic of the other is that tone's own (its cycle distorted, or the carrier's
    // phase swinging with it: phase modulation puts its harmonics in the in-phase part), no
    // second tone; hum under a tone is no harmonic of it.
    if (t.period_hz && std::min(t.harmonics[0], t.harmonics[1]) == 1 &&
        std::max(t.harmonics[0], t.harmonics[1]) <= own_harmonics) {
        t.hz = {t.harmonics[0] == 1 ? t.hz[0] : t.hz[1]};
        t.harmonics = {1};
    }
    return t;
}

std::optional<double> noise_density(const std::vector<float>& envelope, double rate,
                                    double period_hz, int harmonics) {
    const std::optional<EnvelopeSpectrum> s = spectrum_of(envelope, rate);
    if (!s) return std::nullopt;
    const double top = std::min(rate / 2, (harmonics + 0.5) * period_hz);
    const double lobe_hz = 2.0 * static_cast<double>(s->lobe) * s->hz_per_bin;
    std::vector<double> bins;
    for (std::ptrdiff_t k = s->first; k <= s->last; ++k) {
        const double hz = static_cast<double>(k) * s->hz_per_bin;
        if (hz > top) break;
        const double harmonic = std::round(hz / period_hz);
        if (harmonic >= 1 && std::fabs(hz - harmonic * period_hz) <= lobe_hz) continue;
        bins.push_back(s->power(k));
    }
    if (bins.empty()) return std::nullopt;
    std::nth_element(bins.begin(), bins.begin() + static_cast<std::ptrdiff_t>(bins.size() / 2),
                     bins.end());
    // The median of a bin's power is ln 2 of its mean.
    return bins[bins.size() / 2] / std::log(2.0) / (s->window_power * rate);
}

}  // namespace tvx::signal
