#include "signal/detected.h"

#include <algorithm>
#include <vector>

#include "signal/tone.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
// The tone is looked for in the first second, or in this many samples at a high rate.
constexpr std::size_t largest_search = std::size_t{1} << 20;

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
    d.tone_hz = tone_hz ? tone_hz : find_tone(start, rate);
    std::optional<double> period;
    if (d.tone_hz) period = rate / *d.tone_hz;
    EnvelopeStats stats(period);
    stats.push(start.data(), start.size(), 0);
    std::uint64_t done = start.size();
    std::vector<float> levels(block);
    for (std::size_t n; (n = source.read(in.data(), block)) > 0; done += n) {
        for (std::size_t i = 0; i < n; ++i) levels[i] = in[i].real();
        stats.push(levels.data(), n, done);
    }
    d.samples = done;
    d.envelope = stats.figures();
    if (d.envelope.samples == 0) throw BadInput("holds no sample");
    return d;
}

}  // namespace tvx::signal
