#include "monitor/fold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/methods.h"
#include "signal/uncertainty.h"

namespace tvx::monitor {

namespace {

// The slices (a few minutes) a frame checks its averaged cycle over at the most.
constexpr int checked_slices = 30000;
// A held peak stands beyond the averaged cycle where it is further from it than this many
// standard deviations of the noise, and these points besides.
constexpr double beyond_noise = 4;
constexpr double beyond_points = 2;
// The quadrature part's swing with the tone, radians, past which it is modulation.
constexpr double least_phase_swing = 0.02;

}  // namespace

double Average::uncertainty() const {
    if (n < 2) return std::numeric_limits<double>::quiet_NaN();
    const double m = mean();
    const double variance = std::max(0.0, (squares - n * m * m) / (n - 1));
    return signal::sd_95 * std::sqrt(variance / n);
}

void Frame::add(const Frame& later) {
    slices += later.slices;
    signal_s = later.signal_s;
    settling = settling || later.settling;
    step_points = std::max(step_points, later.step_points);
    clipped = clipped || later.clipped;
    // A trace is the last seconds as they stand, not an increment.
    if (!later.trace.empty()) {
        trace = later.trace;
        trace_rate = later.trace_rate;
    }
    clicks.insert(clicks.end(), later.clicks.begin(), later.clicks.end());
    add_cycle(later.cycle, later.check);
    if (!check) clicks.clear();  // nothing to leave them out of: a run's clicks do not pile up
    // Where the blocks it was told from are no longer held, what a part was told stands.
    if (later.extremes && !check) {
        extremes_seen = extremes = true;
        unexplained = later.unexplained;
    }
    if (!later.carrier) return;
    const auto lamp = [&](std::optional<double>& mine, double peak, std::optional<double> theirs,
                          double their_peak) {
        const double t = theirs.value_or(their_peak);
        mine = carrier ? std::max(mine.value_or(peak), t) : t;
    };
    lamp(lamp_positive, positive, later.lamp_positive, later.positive);
    lamp(lamp_negative, negative, later.lamp_negative, later.negative);
    positive = carrier ? std::max(positive, later.positive) : later.positive;
    negative = carrier ? std::max(negative, later.negative) : later.negative;
    positive_raw = carrier ? std::max(positive_raw, later.positive_raw) : later.positive_raw;
    negative_raw = carrier ? std::max(negative_raw, later.negative_raw) : later.negative_raw;
    carrier = true;
    // Averaged from the slices where they came as slices; as they stand otherwise.
    const double added = signal::method_floor + step_points;
    const auto average = [added](Average& mine, const Average& theirs, std::optional<double>& mean,
                                 std::optional<double>& uncertainty,
                                 std::optional<double> their_mean,
                                 std::optional<double> their_uncertainty) {
        if (theirs.n == 0) {
            if (their_mean) mean = their_mean;
            if (their_uncertainty) uncertainty = their_uncertainty;
            return;
        }
        mine.add(theirs);
        mean = mine.mean();
        if (mine.n > 1) uncertainty = mine.uncertainty() + added;
    };
    average(positive_typical, later.positive_typical, positive_average, positive_uncertainty,
            later.positive_average, later.positive_uncertainty);
    average(negative_typical, later.negative_typical, negative_average, negative_uncertainty,
            later.negative_average, later.negative_uncertainty);
    lift = std::max(lift, later.lift);
    take_cycle();
    if (!cycle) take_slices();
    if (clipped) {
        positive_uncertainty.reset();
        negative_uncertainty.reset();
    }
    if (later.carrier_shift_percent) carrier_shift_percent = later.carrier_shift_percent;
    carrier_dbfs = later.carrier_dbfs;
    carrier_hz = later.carrier_hz;
    noise_to_carrier += later.noise_to_carrier;
    noise_slices += later.noise_slices;
    if (noise_slices > 0)
        cnr_db = -10 * std::log10(noise_to_carrier / static_cast<double>(noise_slices));
    else if (later.cnr_db)
        cnr_db = later.cnr_db;  // as it stands, where it came as a figure
    tone_hz = later.tone_hz;
    e_max = later.e_max;
    e_car = later.e_car;
    e_min = later.e_min;
}

void Frame::add(const signal::Slice& s) {
    Frame f;
    f.slices = 1;
    f.signal_s = s.end_s;
    f.settling = s.settling;
    f.clipped = s.clipped;
    f.step_points = s.step_points;
    // A slice measured against a carrier reference still settling lights nothing.
    if (s.carrier && !s.settling) {
        f.carrier = true;
        f.positive = std::max(0.0, s.positive_for_lamp());
        f.negative = std::clamp(s.negative_for_lamp(), 0.0, 100.0);
        f.positive_raw = s.positive;
        f.negative_raw = s.negative;
        f.lamp_positive = s.positive_for_lamp();
        f.lamp_negative = s.negative_for_lamp();
        f.lift = std::max(0.0, s.positive - s.positive_for_lamp());
        f.positive_typical.add(s.positive_typical);
        f.negative_typical.add(s.negative_typical);
        f.carrier_dbfs = s.carrier_dbfs;
        f.carrier_hz = s.carrier_hz;
        if (s.cnr_db) {
            f.noise_to_carrier = std::pow(10.0, -*s.cnr_db / 10);
            f.noise_slices = 1;
        }
        f.tone_hz = s.tone_hz;
        f.e_max = s.e_max;
        f.e_car = s.e_car;
        f.e_min = s.e_min;
    }
    f.cycle = s.cycle;
    f.check = s.check;
    f.clicks = s.clicks;
    add(f);
}

void Frame::add_cycle(const std::optional<signal::CycleAverage>& later,
                      const std::optional<signal::CycleCheck>& later_check) {
    if (!later) return;
    // Cycles of another tone do not lay onto these: the average starts again.
    if (cycle && cycle->settings().period_hz == later->settings().period_hz) {
        cycle->merge(*later);
        if (check && later_check) check->merge(*later_check);
    } else {
        cycle = later;
        check = later_check;
    }
    // A check holds a few numbers for each tenth of a second: over a long run (the whole of
    // one) it is given up, and the run is said unexplained where one of its parts was.
    if (slices > checked_slices) check.reset();
}

void Frame::take_slices() {
    if (!positive_average || !negative_average) return;
    // The slices' own crests and troughs, averaged, stand far under the held peaks where a
    // slice holds no whole cycle of what modulates (programme, the bass of it, a tone not
    // found yet or keyed): the held peaks are then the reading, with the noise on them.
    const double beyond = std::max(lamp_positive.value_or(positive) - *positive_average,
                                   lamp_negative.value_or(negative) - *negative_average);
    if (!extremes && beyond <= beyond_points + lift) {
        // They ride on the noise as the peaks do, by up to what it lifts a slice's peak.
        const double added = signal::method_floor + step_points + lift;
        if (positive_typical.n > 1) positive_uncertainty = positive_typical.uncertainty() + added;
        if (negative_typical.n > 1) negative_uncertainty = negative_typical.uncertainty() + added;
        return;
    }
    if (!extremes) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "a held peak stands %.1f points beyond the slices' crests and troughs "
                      "averaged, more than the noise on it (no tone found whose cycles to "
                      "average: programme, or a tone slower than a slice or keyed): E-MAX and "
                      "E-MIN are the envelope's extremes",
                      beyond);
        unexplained = text;
    }
    extremes = true;
    positive_average = positive;
    negative_average = negative;
    positive_uncertainty = negative_uncertainty = lift + signal::method_floor + step_points;
}

void Frame::take_cycle() {
    if (!cycle) return;
    const std::optional<signal::CycleFigures> c = cycle->figures();
    // Folding through 0, the averaged cycle's trough is 0: the carrier pinched off, 100 %.
    if (!c || c->cycles == 0) return;
    extremes = extremes_seen;
    if (const std::optional<signal::CycleVerdict> v =
            check ? check->verdict(*c, clicks) : std::nullopt) {
        extremes = true;
        unexplained = v->note;
        // Told of an interval, not of a recording.
        const std::string recording = "of the recording";
        if (const auto at = unexplained.find(recording); at != std::string::npos)
            unexplained.replace(at, recording.size(), "of the interval");
    }
    // The extremes: noise peaks ride on them, about this many standard deviations.
    const double independent =
        std::max(2.0, cycle->settings().noise_hz * std::max(c->seconds, 0.01));
    const double u = 100 * c->noise_share * std::sqrt(2 * std::log(independent)) +
                     signal::method_floor + step_points;
    const core::EnvelopeOutcome o =
        core::take_measured(core::EnvelopeLevels{c->e_max, c->e_car, c->e_min});
    if (!o.results) return;
    // A held peak beyond the averaged cycle by more than noise lifts it rides on a crest the
    // cycle left out (a tone burst the blocks at the interval's edges held, a part of the
    // interval before the cycles were averaged). The peaks less what noise lifts each
    // slice's by stand a few of the noise's deviations beyond it on noise alone. Where the
    // quadrature part follows the tone (IPM, a stereo carrier) the cycle is the magnitude's
    // and the in-phase peaks are no envelope's: the blocks alone tell then.
    const double beyond = std::max(lamp_positive.value_or(positive) - o.results->pos_mod,
                                   lamp_negative.value_or(negative) - o.results->neg_mod);
    if (!extremes && c->phase_swing <= least_phase_swing &&
        beyond > beyond_noise * 100 * c->noise_share + beyond_points) {
        extremes = true;
        char text[200];
        std::snprintf(text, sizeof text,
                      "a held peak stands %.1f points beyond the averaged cycle, more than the "
                      "noise on it: E-MAX and E-MIN are the envelope's extremes",
                      beyond);
        unexplained = text;
    }
    if (extremes) {
        positive_average = positive;
        negative_average = negative;
        positive_uncertainty = negative_uncertainty = u;
        return;
    }
    positive_average = o.results->pos_mod;
    negative_average = o.results->neg_mod;
    // The highest crest and the deepest trough stand at least where the averaged cycle's do:
    // taken less the most noise lifts a slice's peak, they may fall under that where the
    // noise hardly lifts them at all.
    positive = std::max(positive, *positive_average);
    negative = std::max(negative, *negative_average);
    positive_uncertainty = signal::figure_uncertainty(c->positive_sd) + step_points;
    negative_uncertainty = signal::figure_uncertainty(c->negative_sd) + step_points;
}

}  // namespace tvx::monitor
