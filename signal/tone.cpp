#include "signal/tone.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "signal/fft.h"

namespace tvx::signal {

namespace {

// A tone holds at least this share of the envelope's variation under its peak.
constexpr double tone_share = 0.5;
constexpr double lowest_tone_hz = 5;
// Periods the envelope must hold for a tone to be told at all.
constexpr double periods_to_tell = 2;

}  // namespace

std::optional<double> find_tone(const std::vector<float>& envelope, double rate) {
    const std::size_t n = envelope.size();
    if (n < 16) return std::nullopt;
    double mean = 0;
    for (const float v : envelope) mean += v;
    mean /= static_cast<double>(n);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(envelope[i] - mean);
    const std::vector<float> w = hann(n);
    std::size_t size = 1;
    while (size < 2 * n) size *= 2;
    std::vector<Sample> in(size), out(size);
    for (std::size_t i = 0; i < n; ++i) in[i] = Sample(x[i] * w[i], 0);
    Fft(size).forward(in.data(), out.data());
    const double hz_per_bin = rate / static_cast<double>(size);
    // The window's main lobe, in bins of the padded spectrum.
    const auto lobe = static_cast<std::ptrdiff_t>(
        std::ceil(3.0 * static_cast<double>(size) / static_cast<double>(n)));
    const double lowest = std::max(lowest_tone_hz, periods_to_tell * rate / static_cast<double>(n));
    const auto first = static_cast<std::ptrdiff_t>(std::ceil(lowest / hz_per_bin));
    const auto last = static_cast<std::ptrdiff_t>(size / 2) - 1;
    if (first + lobe >= last) return std::nullopt;
    double total = 0;
    std::ptrdiff_t best = first;
    for (std::ptrdiff_t k = 1; k <= last; ++k) {
        const double p = std::norm(out[static_cast<std::size_t>(k)]);
        total += p;
        if (k >= first && p > std::norm(out[static_cast<std::size_t>(best)])) best = k;
    }
    double peak = 0;
    for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(1, best - lobe);
         k <= std::min(last, best + lobe); ++k)
        peak += std::norm(out[static_cast<std::size_t>(k)]);
    if (!(total > 0) || peak < tone_share * total) return std::nullopt;
    // Then exactly, within a bin either side.
    const auto level = [&](std::ptrdiff_t k) {
        return 10 * std::log10(std::max(
                        static_cast<double>(std::norm(out[static_cast<std::size_t>(k)])), 1e-300));
    };
    const double coarse = (static_cast<double>(best) +
                           parabolic_offset(level(best - 1), level(best), level(best + 1))) *
                          hz_per_bin;
    std::vector<Sample> windowed(n);
    for (std::size_t i = 0; i < n; ++i) windowed[i] = Sample(x[i] * w[i], 0);
    return refine_peak(windowed, rate, coarse, hz_per_bin);
}

}  // namespace tvx::signal
