#include "signal/detected.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "signal/cycle.h"
#include "signal/tone.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
// The tone is looked for in the first second, or in this many samples at a high rate.
constexpr std::size_t largest_search = std::size_t{1} << 20;
// As the channel's figures: harmonics fitted at the most, standard deviations for 95 %,
// what the method leaves beside noise (points), and where a note says noise limits them.
constexpr int most_harmonics = 64;
constexpr double sd_95 = 1.96;
constexpr double method_floor = 0.02;
constexpr double noted_uncertainty = 2;

}  // namespace

DetectedEnvelope measure_detected(SampleSource& source, std::optional<double> tone_hz) {
    const double rate = source.info().rate;
    const auto search =
        static_cast<std::size_t>(std::min<double>(largest_search, std::max<double>(block, rate)));
    std::vector<float> start;
    std::vector<Sample> in(block);
    while (start.size() < search) {
        const std::size_t n = source.read(in.data(), std::min(block, search - start.size()));
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) start.push_back(in[i].real());
    }
    DetectedEnvelope d;
    // The trace's band is all of it: noise from 0 Hz to half its rate.
    Tones tones = find_tones(start, rate, rate / 2);
    if (tone_hz) tones = Tones{{*tone_hz}, *tone_hz, {1}, 1, std::nullopt};
    d.tone_hz = tone_hz ? tone_hz : find_tone(start, rate);
    if (!tones.hz.empty()) d.tone_hz = tones.hz.front();
    std::optional<CycleAverage> cycle;
    if (tones.period_hz) {
        CycleSettings c;
        c.rate = rate;
        c.period_hz = *tones.period_hz;
        c.tones = tones.harmonics;
        c.harmonics = std::max(*std::max_element(c.tones.begin(), c.tones.end()),
                               std::min(most_harmonics, static_cast<int>(rate / 2 / c.period_hz)));
        c.bandwidth = rate / 2;
        c.noise_hz = rate;
        c.noise_per_hz = noise_density(start, rate, c.period_hz, c.harmonics);
        if (c.noise_per_hz) cycle.emplace(c);
    }
    std::optional<double> period;
    if (d.tone_hz) period = rate / *d.tone_hz;
    EnvelopeStats stats(period);
    std::vector<Sample> as_samples;
    const auto take = [&](const float* v, std::size_t n, std::uint64_t first) {
        stats.push(v, n, first);
        if (!cycle) return;
        as_samples.resize(n);
        for (std::size_t i = 0; i < n; ++i) as_samples[i] = Sample(v[i], 0);
        cycle->push(as_samples.data(), n, first);
    };
    for (std::size_t at = 0; at < start.size(); at += block)
        take(start.data() + at, std::min(block, start.size() - at), at);
    std::uint64_t done = start.size();
    std::vector<float> levels(block);
    for (std::size_t n; (n = source.read(in.data(), block)) > 0; done += n) {
        for (std::size_t i = 0; i < n; ++i) levels[i] = in[i].real();
        take(levels.data(), n, done);
    }
    d.samples = done;
    d.envelope = stats.figures();
    if (d.envelope.samples == 0) throw BadInput("holds no sample");
    const std::optional<CycleFigures> c = cycle ? cycle->figures() : std::nullopt;
    if (c && c->cycles > 0 && c->e_car > 0) {
        d.envelope.e_max = c->e_max;
        d.envelope.e_car = c->e_car;
        d.envelope.e_min = c->e_min;
        d.envelope.cycles = c->cycles;
        // A detector that takes the magnitude lifts each point by about the noise's
        // variance over twice the point (never more than 1.25 of its rms, at 0): most at
        // the trough, least at the crest, which the average cannot take away.
        const double variance = *cycle->settings().noise_per_hz * rate;
        const double lift =
            std::min(variance / (2 * std::max(c->e_min, 1e-300)), 1.25 * std::sqrt(variance));
        const double detector = 100 * lift / c->e_car;
        d.positive_uncertainty = sd_95 * c->positive_sd + method_floor + detector;
        d.negative_uncertainty = sd_95 * c->negative_sd + method_floor + detector;
        d.cn_db = c->cn_db;
        char text[200];
        std::snprintf(text, sizeof text,
                      "the C/N is the envelope's mean against its noise over the trace's whole "
                      "band, 0 to %.0f Hz",
                      rate / 2);
        d.notes.push_back(text);
        const double worst = std::max(*d.positive_uncertainty, *d.negative_uncertainty);
        if (worst > noted_uncertainty) {
            std::snprintf(text, sizeof text,
                          "the figures are limited by noise: a trace %.0f times as long would "
                          "bring them within 2 points",
                          std::ceil(worst * worst / 4));
            d.notes.push_back(text);
        }
    } else {
        d.notes.push_back(
            "no single tone stands out of the trace: E-MAX and E-MIN are its highest and "
            "lowest points, on which its noise rides, with no uncertainty given");
    }
    return d;
}

}  // namespace tvx::signal
