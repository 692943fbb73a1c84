#include "signal/monitor_channel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "core/methods.h"
#include "signal/clicks.h"
#include "signal/cycle_check.h"
#include "signal/envelope.h"
#include "signal/plan.h"
#include "signal/recording.h"
#include "signal/synchronous.h"
#include "signal/tone.h"
#include "signal/uncertainty.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block_samples = 16384;
constexpr auto fine_factor = static_cast<std::uint64_t>(ChannelPlan::fine_factor);
constexpr std::size_t smallest_search = 4096;
// The least a search at the stream's end is made with.
constexpr std::size_t smallest_carrier_search = 256;
constexpr std::size_t largest_search = 65536;
// The receiver's DC offset is taken over the stream's first second, as measure takes it
// over a recording's (at most this many samples): over the search alone, the carrier and
// a sideband a few hundred hertz from 0 Hz do not average out, and the rest of the DC
// they leave shakes the envelope.
constexpr std::size_t dc_most = std::size_t{1} << 20;
// The second of envelope the tone is looked for in holds at most this many values: a wide
// channel's envelope is thinned to them (every k-th value; the tones stand far below the
// thinned rate), so that its memory and its spectrum do not grow with the bandwidth.
constexpr std::size_t tone_search_most = std::size_t{1} << 17;
// The carrier as the monitor takes it: the envelope's mean over the last 100 ms, short
// enough that it follows a carrier that shifts with overmodulation at once, long enough to
// hold whole periods of any tone in the audio band.
constexpr std::size_t carrier_slices = 10;
// After the carrier is found or its level jumps, the reference holds once it has this many
// slices at the new level; until then the slices are settling and light no lamp.
constexpr std::size_t settled_slices = 3;
// A slice whose mean stands this far from the reference: the carrier's level changed
// (coming on, a gain step, the tuner settling). Modulation moves a 10 ms mean less: whole
// cycles of a tone average out, and what a part cycle leaves is small against this. Any
// rise the test lets through keeps an 80 % crest under the positive lamp.
constexpr double jump_share = 0.2;
// While the reference is young (this many slices since it started), a slice whose mean
// stands this far from it is settling too: the reference lags a level still rising or
// falling. Once it is older, only a jump counts, as a low tone moves a slice's mean more.
constexpr double lag_share = 0.1;
// The slices a fade's trend is fitted over in the in-phase part (200 ms: a parabola over
// more slices than the reference's 100 ms leaves less noise at its end).
constexpr std::size_t trend_slices = 2 * carrier_slices;
constexpr int young_slices = 2 * carrier_slices;
// Where the slices' levels are means over whole cycles of the tone, which modulation does
// not move, the reference holds only once the levels it is the mean of spread no wider
// than this share of it (or than what the noise moves such a mean, this many standard
// deviations): a carrier still coming up or fading, which the 100 ms mean lags, is
// followed as settling until the reference has caught up, so that no crest is read
// against a reference that is low.
constexpr double steady_share = 0.02;
constexpr double noise_margin = 5;
// A slice whose mean falls this far under the carrier has no carrier in it; this many
// such in a row, and the carrier is looked for anew.
constexpr double lost_share = 0.1;
constexpr int lost_slices = 10;
// How often the tone is looked for (the first time sooner), and the carrier to noise
// measured again.
constexpr int tone_first = 20;
constexpr int tone_every = 100;
constexpr int noise_every = 200;
// Harmonics of the tone the averaged cycle is fitted with at the most, as for a recording.
constexpr int most_harmonics = 64;
// A tone found again this near the one the cycles are averaged over is the same tone
// (found a little apart each time); farther, the average starts again on the new one.
// A tenth of a cycle's drift over a second would take 2 % off the averaged swing.
constexpr double same_tone = 1e-5;
// Notes already said are not said again; a carrier found again and again over days gives
// notes whose figures differ a little, so only so many are remembered.
constexpr std::size_t notes_remembered = 32;
// The in-phase part's mean in a slice under this share of the envelope's: the carrier's
// phase is not held there. An envelope folding through 0 (at 150 %) keeps 0.8 of it.
constexpr double locked_share = 0.7;
// The quadrature part's share of a slice's power past which its carrier's phase is lost
// (turned a quarter away, or spinning: half of it).
constexpr double unlocked_quadrature = 0.1;
// A step in the tone's phase from one block of its cycles to the next past this (and past
// this many deviations of what noise moves it by): samples were lost between. A tone that
// wanders by 3 Hz moves its phase 0.05 rad over a quarter of a slice.
constexpr double phase_jump_rad = 0.15;
// The carrier's phase swinging with the tone by more than this, radians: phase modulation.
// (0.1 rad shifts the in-phase part's reading by half a percent), where the cycles' noise
// stands under this share of the carrier; before any cycles, the quadrature part this many
// times the channel's noise.
constexpr double least_phase_swing = 0.1;
constexpr double swing_noise_share = 0.1;
constexpr double swinging_noise = 10;
// Beyond what float arithmetic leaves as noise no carrier to noise is said (as measure).
constexpr double most_cnr_db = 120;
constexpr double jump_deviations = 5;
// The averaged cycles' runs laid on each other by the tone's phase: this long, and at the
// least this many cycles, so that the noise leaves each run's phase well known.
constexpr double segment_seconds = 0.01;
constexpr double segment_cycles = 10;
// Channel samples between one channel's and the next's, in the averages' block numbers.
constexpr std::uint64_t epoch_gap = std::uint64_t{1} << 24;

// The crest and trough against the carrier through the envelope method's own arithmetic;
// nothing where it refuses them (the carrier jumping within the slice, so that its trough
// stands above the carrier).
std::optional<core::EnvelopeResults> against(const EnvelopeFigures& f, double carrier) {
    const core::EnvelopeOutcome o =
        core::take_measured(core::EnvelopeLevels{f.e_max, carrier, f.e_min});
    return o.results;
}

// A slice's figures against the carrier: its peaks, its typical crest and trough where it
// held whole cycles of the tone (else the peaks), and the levels they come from.
void take_figures(Slice& s, const core::EnvelopeResults& peaks, const EnvelopeFigures& f,
                  const EnvelopeFigures& typical, double car) {
    const std::optional<core::EnvelopeResults> steady =
        typical.cycles > 0 ? against(typical, car) : std::nullopt;
    s.positive = peaks.pos_mod;
    s.negative = peaks.neg_mod;
    s.positive_typical = steady ? steady->pos_mod : s.positive;
    s.negative_typical = steady ? steady->neg_mod : s.negative;
    s.e_max = f.e_max;
    s.e_car = car;
    s.e_min = f.e_min;
    s.carrier_dbfs = 20 * std::log10(car);
}

// The carrier's level under a slow fade (QSB: 10-15 dB over seconds), where the slices'
// own levels are means over whole cycles of the tone: the parabola through them taken at
// the slice x, so that each slice is read against the carrier as it stands then, not as it
// stood 50 ms before (a rising 90 % tone's crests read 94 %; a line leaves 1.2 % at the
// fade's bottom, where it turns). The trend counts only where it stands clear of the
// levels' mean by more than three of its standard errors, so that noise does not move a
// steady carrier's reference. Also what is left of the levels' spread about it, for
// whether the level holds.
struct Trend {
    std::optional<double> value;  // at x, where the trend counts
    double mean = 0;
    double spread = 0;  // of the levels about the trend (about their mean where it does not count)
};
Trend trend_at(const std::vector<std::pair<double, double>>& points, double x) {
    Trend t;
    if (points.empty()) return t;
    const auto n = static_cast<double>(points.size());
    double mx = 0;
    for (const auto& [px, py] : points) {
        mx += px / n;
        t.mean += py / n;
    }
    const auto range = [&](auto&& fit) {
        double low = HUGE_VAL, high = -HUGE_VAL, rr = 0;
        for (const auto& [px, py] : points) {
            const double r = py - fit(px - mx);
            low = std::min(low, r);
            high = std::max(high, r);
            rr += r * r;
        }
        return std::pair{high - low, rr};
    };
    t.spread = range([&](double) { return t.mean; }).first;
    if (points.size() < 6) return t;
    // Least squares in u = x - mean: c0 + c1 u + c2 u^2, by the normal equations.
    double s[5] = {}, m[3] = {};
    for (const auto& [px, py] : points) {
        double u = 1;
        for (int k = 0; k < 5; ++k, u *= px - mx) {
            s[k] += u;
            if (k < 3) m[k] += u * py;
        }
    }
    const double a[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 0)) return t;
    // The inverse (symmetric), by cofactors.
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    double c[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i] += inv[i][j] * m[j];
    const auto fit = [&](double u) { return c[0] + c[1] * u + c[2] * u * u; };
    const auto [spread, rr] = range(fit);
    const double u = x - mx, v[3] = {1, u, u * u};
    double var = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) var += v[i] * inv[i][j] * v[j];
    const double se = std::sqrt(std::max(0.0, var) * rr / (n - 3));
    if (std::fabs(fit(u) - t.mean) <= 3 * se) return t;
    t.value = std::max(0.0, fit(u));
    t.spread = spread;
    return t;
}

}  // namespace

// Searching: samples gather until the carrier can be looked for. Tracking: the channel
// runs and each slice is read against the carrier's reference; while that reference has
// not settled (the carrier just found, or its level jumped) the slices say so. Lost: the
// slices fell under the carrier; a slice at its level again goes on tracking, too many in
// a row and the search starts again with the samples that follow.
enum class State { searching, tracking, lost };

struct MonitorChannel::Impl {
    SourceInfo info;
    double bandwidth;
    std::optional<double> given_carrier;
    std::size_t slice_in;    // input samples a slice
    std::size_t search_len;  // input samples the carrier is looked for in
    std::uint64_t consumed = 0;
    std::size_t slice_pos = 0;

    State state = State::searching;
    std::vector<Sample> search;
    // Samples to go through again before the next input: a search's, once it found the
    // carrier in them.
    std::vector<Sample> replay;

    // Tracking: the channel and what the slice in progress gathers.
    Carrier carrier;
    double found_level = 0;
    std::unique_ptr<ChannelPlan> plan;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<Interpolator> between;  // the envelope's extremes between the samples
    std::vector<Sample> dc_samples;         // the first second, for the DC offset
    std::size_t dc_taken = 0;               // samples the DC offset was taken over
    bool dc_final = false;
    std::vector<Sample> out, fine;
    std::vector<float> fine_magnitude;
    std::uint64_t slice_fine = 0;
    EnvelopeStats extremes{std::nullopt};
    EnvelopeStats typical{std::nullopt};  // over the tone's cycles, once it is known
    std::vector<float> slice_envelope;
    // The averaged cycle: the channel's samples turned onto the carrier's phase, and each
    // slice's average, open until the turned samples have reached its last cycle's end.
    std::unique_ptr<Synchronous> turn;
    std::vector<Sample> turned;
    CarrierDrift drift;  // where the turn found the carrier: its frequency, block by block
    std::uint64_t channel_at = 0;  // channel samples so far
    // Where the channel's samples start among all the channels' since the stream began (with
    // a gap between), so that the envelope's blocks of a channel started again after a break
    // are never laid onto the blocks of the one before.
    std::uint64_t epoch = 0;
    std::optional<double> cycle_hz;
    // Slices are numbered as they start; one waits, handed on, until its in-phase part is
    // whole: its crest and trough (and its typical ones) against the carrier are taken from
    // it, as measure takes them, so that an envelope folding through 0 reads as it is, and
    // the average of its cycles where a tone is known.
    struct Pending {
        std::optional<CycleAverage> average;
        std::optional<CycleCheck> check;  // whether the average explains the slice's envelope
        std::vector<Sample> own;          // its turned samples, for the check and the clicks
        std::uint64_t own_first = 0;
        // Isolated impulses in it (static crashes, ignition), told against the curvature of
        // the last seconds' samples.
        ClickGuard clicks{fine_factor};
        EnvelopeStats peaks{std::nullopt}, typical{std::nullopt};
        std::uint64_t begin = 0, end = UINT64_MAX, number = 0;
        bool closed = false, kept = false;
        double q_sum = 0, qq_sum = 0;       // the quadrature part, the channel's noise
        double ii_sum = 0;                  // the in-phase part's power
        float lowest = HUGE_VALF;           // the in-phase part's, below 0 where it folds
        float lowest_envelope = HUGE_VALF;  // the envelope's with the in-phase part's sign
        double magnitude = 0;               // the envelope's mean, where it was whole
        std::uint64_t q_count = 0;
        bool level = false;     // settled: its mean counts in the carrier's reference
        bool restarts = false;  // the reference starts again with it
        std::uint64_t fine_needed() const {
            return closed ? std::max(peaks.needed_until(), typical.needed_until()) : UINT64_MAX;
        }
    };
    std::unique_ptr<Interpolator> between_turned;  // the in-phase part between the samples
    std::vector<Sample> turned_fine;
    std::vector<float> in_phase;
    // The carrier's reference in the in-phase part: the last slices' means, as in the
    // magnitude's, and starting again where that one did.
    std::deque<std::pair<double, std::uint64_t>> in_phase_means;
    // Each of those slices' number and level over whole cycles of the tone (0 where it held
    // none), for the fade's trend.
    std::deque<std::pair<double, double>> in_phase_levels;
    double in_phase_sum = 0;
    std::uint64_t in_phase_count = 0;
    std::deque<Pending> pending;
    int relocking = 0;       // slices still to settle after the carrier's phase was lost
    double cycle_noise = 0;  // the in-phase noise the last slice's cycles gave
    // The tone's phase in the last block of whole cycles the slice before held, and how far
    // noise spreads it; of the tone this frequency.
    using Block = std::pair<std::complex<double>, double>;
    std::optional<Block> last_block;
    double jump_hz = 0;
    // The last slice's cycles found the carrier's phase following the tone; whether any
    // cycles have told yet; and so whether the in-phase part is read as the envelope with
    // its sign.
    bool phase_swinging = false, cycles_told = false, envelope_sign = false;
    bool jumps_noted = false;
    std::uint64_t slice_number = 0, held_number = 0;
    std::deque<std::pair<std::uint64_t, Slice>> waiting;

    // The carrier's reference: the last slices' means.
    std::deque<std::pair<double, std::uint64_t>> means;  // each slice's sum and samples
    // The same slices' own levels and crests against them; the slice a jump was seen in
    // holds part of the step (the channel spreads it), and its level is left out of the
    // spread.
    struct Level {
        double level = 0, crest = 0;
        bool counts = true;
    };
    std::deque<Level> levels;
    // The last 100 ms of slices' own levels, kept across a restart of the reference: a tone
    // whose cycle is longer than a slice swings them within this band, and only a level
    // that leaves it is a jump.
    std::deque<double> swing;
    double means_sum = 0;
    std::uint64_t means_count = 0;
    double level_share = 1;    // the fade's trend at the last slice, of the means' mean
    int reference_age = 0;     // slices since the reference started
    double settled_level = 0;  // the reference when it last held
    int low = 0;
    std::deque<float> recent;  // the last second of envelope, for the tone, thinned
    std::uint64_t recent_offered = 0;
    std::size_t recent_stride() const {
        return static_cast<std::size_t>(
            std::ceil(plan->out_rate / static_cast<double>(tone_search_most)));
    }
    std::optional<double> tone;
    int slices_run = 0;
    std::vector<Sample> noise_sample;
    bool taking_noise_sample = false;

    // A slice is handed on once the next is known, so that a level jump seen in the next
    // marks this one settling too (a step within a slice shows fully only after it), and
    // the stream's last fragment joins it.
    std::optional<Slice> held;

    std::vector<Sample> block;
    std::uint64_t breaks = 0;

    // The channel as it stands for the carrier found (the one given, narrowed where the
    // carrier or another one asks), and what the user is told of it, each thing once.
    double asked_bandwidth = 0;
    bool bandwidth_given = false;
    // What a line left in the channel (another carrier too near, the receiver's image) rides
    // on the figures by, as the channel's fit says (and its note): in every uncertainty.
    double rides_points = 0;
    std::vector<std::string> notes;
    std::deque<std::string> noted;  // the last ones said, so that memory stays bounded
    bool stepped_noted = false, clipping_noted = false, dc_noted = false, clicks_noted = false,
         steps_noted = false;
    // The curvature of the last second or two of slices, that a slice's clicks are told
    // against (its own few hundred samples alone are too few).
    ClickGuard curvature{fine_factor}, curvature_before{fine_factor};
    int curvature_slices = 0;
    // The slice's clicks, and the channel samples they stand at, numbered as the check's.
    Clicks clicks_in(const Pending& p, std::vector<std::uint64_t>& at) {
        ClickGuard judge = p.clicks;
        judge.merge_curvatures(curvature);
        judge.merge_curvatures(curvature_before);
        curvature.merge_curvatures(p.clicks);
        if (++curvature_slices == carrier_slices * 10) {
            curvature_before = std::move(curvature);
            curvature = ClickGuard{fine_factor};
            curvature_slices = 0;
        }
        const Clicks k = judge.clicks();
        if (k.count > 0)
            for (const std::uint64_t m : judge.impulses()) at.push_back(epoch + m);
        return k;
    }
    // The receiver's clipping: the share of the block last read at full scale, and what
    // the slice in progress holds of it.
    double block_clipped = 0;
    std::uint64_t clipped_seen = 0;
    double slice_clipped = 0;
    void note(const std::string& n) {
        if (std::find(noted.begin(), noted.end(), n) != noted.end()) return;
        noted.push_back(n);
        if (noted.size() > notes_remembered) noted.pop_front();
        notes.push_back(n);
    }

    double now() const { return static_cast<double>(consumed) / info.rate; }
    // The in-phase reference at slice x, along a fade's trend where there is one: through
    // the slices that held whole cycles of the tone (a slower tone swings their means).
    double in_phase_reference(double x) const {
        const double mean = in_phase_sum / static_cast<double>(in_phase_count);
        if (!(settled_level > 0)) return mean;  // see finish_slice
        std::vector<std::pair<double, double>> points;
        for (const auto& [number, level] : in_phase_levels)
            if (level > 0) points.emplace_back(number, level);
        return trend_at(points, x).value.value_or(mean);
    }
    // Of the last slices' means, taken to the slice in progress along a fade's trend.
    double reference() const { return means_sum / static_cast<double>(means_count) * level_share; }
    // The slices the reference is the mean of: 100 ms, or where a known tone's cycle is
    // longer than a slice, as many more (up to twice) as come nearest whole cycles of it,
    // so that the tone does not move the reference (25 Hz: 120 ms, 45 Hz: 200 ms).
    std::size_t reference_slices() const {
        const double slice_hz = info.rate / static_cast<double>(slice_in);
        if (!tone || *tone >= slice_hz) return carrier_slices;
        std::size_t best = carrier_slices;
        double best_off = 1;
        for (std::size_t n = carrier_slices; n <= 2 * carrier_slices; ++n) {
            const double cycles = static_cast<double>(n) * *tone / slice_hz;
            const double off = std::fabs(cycles - std::round(cycles));
            if (off < best_off - 1e-9) {
                best = n;
                best_off = off;
            }
        }
        return best;
    }

    void start_search() {
        state = State::searching;
        search.clear();
        channel.reset();
        between.reset();
        plan.reset();
        dc_samples.clear();
        dc_taken = 0;
        dc_final = false;
        clear_reference();
        swing.clear();
        settled_level = 0;
        low = 0;
        recent.clear();
        recent_offered = 0;
        tone.reset();
        pending.clear();
        turn.reset();
        between_turned.reset();
        in_phase_means.clear();
        in_phase_levels.clear();
        in_phase_sum = 0;
        in_phase_count = 0;
        relocking = 0;
        cycle_noise = 0;
        last_block.reset();
        phase_swinging = cycles_told = envelope_sign = false;
        epoch += channel_at + epoch_gap;
        channel_at = 0;
        cycle_hz.reset();
        slices_run = 0;
        slice_clipped = 0;
        taking_noise_sample = false;
        noise_sample.clear();
        new_slice();
    }

    void clear_reference() {
        reference_age = 0;
        level_share = 1;
        means.clear();
        levels.clear();
        means_sum = 0;
        means_count = 0;
    }

    void new_slice() {
        extremes = EnvelopeStats(std::nullopt);
        const double fine_rate = plan ? plan->fine_rate() : 0;
        typical = EnvelopeStats(tone && fine_rate > 0 ? std::optional<double>(fine_rate / *tone)
                                                      : std::nullopt);
        slice_envelope.clear();
        slice_fine = 0;
        ++slice_number;
        if (!turn) return;
        Pending& p = pending.emplace_back();
        p.begin = channel_at;
        p.number = slice_number;
        p.peaks.set_range(channel_at * fine_factor, UINT64_MAX);
        p.typical = EnvelopeStats(tone ? std::optional<double>(fine_rate / *tone) : std::nullopt);
        p.typical.set_range(channel_at * fine_factor, UINT64_MAX);
        p.clicks.set_range(channel_at, UINT64_MAX);
        p.clicks.set_delay((plan->fine_taps.size() - 1) / 2);
        if (cycle_hz) {
            CycleSettings c;
            c.rate = plan->out_rate;
            c.period_hz = *cycle_hz;
            c.tones = {1};
            c.harmonics =
                std::max(1, std::min(most_harmonics, static_cast<int>(bandwidth / *cycle_hz)));
            c.bandwidth = bandwidth;
            c.noise_hz = plan->noise_hz();
            // The tone is known from the last second, while it may drift on (a generator
            // warming up: 1 Hz in 10 s read 78.67 % for 80 % over second-long runs).
            c.segment_seconds = std::max(segment_seconds, segment_cycles / *cycle_hz);
            p.average.emplace(c);
            p.average->set_range(channel_at, UINT64_MAX);
            p.check.emplace(c);
            p.check->set_range(epoch + channel_at, UINT64_MAX);
        }
    }

    // The averages begun no longer lay onto what follows (the carrier's level jumped).
    void drop_cycles() {
        for (Pending& p : pending) p.kept = false;
    }

    // The slice in progress ends here; its average counts where its carrier was settled.
    void close_cycle(bool kept) {
        if (pending.empty() || pending.back().closed) return;
        Pending& p = pending.back();
        p.closed = true;
        p.kept = kept;
        p.end = channel_at;
        if (p.average) p.average->set_range(p.begin, channel_at);
        if (p.check) p.check->set_range(epoch + p.begin, epoch + channel_at);
        p.peaks.set_range(p.begin * fine_factor, channel_at * fine_factor);
        p.typical.set_range(p.begin * fine_factor, channel_at * fine_factor);
        p.clicks.set_range(p.begin, channel_at);
    }

    // Turned samples from first on, into every open average; the whole ones (all where the
    // stream ended) go out with the next slice.
    void take_turned(std::uint64_t first, bool at_end, std::vector<Slice>& slices) {
        for (Pending& p : pending) {
            if (p.average) p.average->push(turned.data(), turned.size(), first);
            const std::uint64_t lo = std::max(first, p.begin);
            const std::uint64_t hi = std::min<std::uint64_t>(first + turned.size(), p.end);
            // The check and the clicks go over the slice's own samples at once (each push of
            // the check starts its phases anew, which over the turn's short runs would cost
            // more than the rest), from the two before, whose curvature its first needs.
            // Its averaged cycles follow its last one on past its end: whether the tone's
            // phase jumps is told over those samples too.
            const std::uint64_t own_end =
                p.end == UINT64_MAX ? p.end : p.end + (p.average ? cycle_samples(p) : 0);
            const std::uint64_t own_hi = std::min<std::uint64_t>(first + turned.size(), own_end);
            const std::uint64_t lead = std::max(first, p.begin >= 2 ? p.begin - 2 : 0);
            if (own_hi > lead) {
                if (p.own.empty()) p.own_first = lead;
                const std::uint64_t at = std::max(lead, p.own_first + p.own.size());
                if (own_hi > at)
                    p.own.insert(p.own.end(),
                                 turned.begin() + static_cast<std::ptrdiff_t>(at - first),
                                 turned.begin() + static_cast<std::ptrdiff_t>(own_hi - first));
            }
            for (std::uint64_t k = lo; k < hi; ++k) {
                const double q = turned[k - first].imag(), i = turned[k - first].real();
                p.q_sum += q;
                p.qq_sum += q * q;
                p.ii_sum += i * i;
            }
            if (hi > lo) p.q_count += hi - lo;
        }
        turned_fine.clear();
        const std::uint64_t fine_first = between_turned->next_output();
        between_turned->push(turned.data(), turned.size(), turned_fine);
        // Where the carrier's phase follows the tone (incidental phase modulation, a stereo
        // carrier) the envelope with the in-phase part's sign: the in-phase part alone,
        // A cos(phase), read 1 rad of it on an 80 % tone as 137 % and lit the positive lamp.
        // Elsewhere the in-phase part itself (an envelope folding through 0 reads below it),
        // whose noise about a trough near 0 reaches less far than the magnitude's: in a deep
        // fade the magnitude lit NEG100 for a 70 % tone.
        in_phase.resize(turned_fine.size());
        for (std::size_t i = 0; i < turned_fine.size(); ++i) {
            const float re = turned_fine[i].real(), im = turned_fine[i].imag();
            in_phase[i] = envelope_sign ? std::copysign(std::sqrt(re * re + im * im), re) : re;
        }
        const std::uint64_t fine_reached = fine_first + in_phase.size();
        for (Pending& p : pending) {
            // Each slice takes its own samples (and the one before, for a crest between).
            const std::uint64_t from = p.begin * fine_factor;
            const std::uint64_t lo = std::max(fine_first, from > 0 ? from - 1 : 0);
            const std::uint64_t hi = std::min(fine_reached, p.fine_needed());
            if (lo >= hi) continue;
            const float* v = in_phase.data() + (lo - fine_first);
            p.peaks.push(v, hi - lo, lo);
            p.typical.push(v, hi - lo, lo);
            // Its own samples' lowest (the peaks read a little past its ends, for a crest
            // between).
            const std::uint64_t own_lo = std::max(lo, from);
            const std::uint64_t own_hi = std::min(hi, p.closed ? p.end * fine_factor : UINT64_MAX);
            // The fold's depth is the in-phase part's own: noise about a trough at 0 reaches
            // further below it in the magnitude.
            for (std::uint64_t k = own_lo; k < own_hi; ++k) {
                p.lowest = std::min(p.lowest, turned_fine[k - fine_first].real());
                p.lowest_envelope = std::min(p.lowest_envelope, in_phase[k - fine_first]);
            }
            p.clicks.push_fine(v, hi - lo, lo);
        }
        const std::uint64_t reached = first + turned.size();
        while (!pending.empty() && pending.front().closed &&
               (at_end ||
                ((!pending.front().average || pending.front().average->needed_until() <= reached) &&
                 pending.front().fine_needed() <= fine_reached))) {
            attach(pending.front());
            pending.pop_front();
        }
        release(slices);
    }

    // The slice's crest and trough from its in-phase part, against the carrier's reference
    // there. A trough below 0 (the envelope folding) is the carrier pinched off: 100 %.
    void in_phase_figures(const Pending& p, Slice& s, bool joined) {
        if (!s.carrier) return;
        // No settled slice's in-phase part has come yet to read it against: its peaks are
        // the magnitude's, with nothing known of what noise lifts them by.
        if (in_phase_count == 0) {
            s.settling = true;
            return;
        }
        const auto x = static_cast<double>(p.number);
        const double car = in_phase_reference(x);
        // Under a fade a tone's highest crest in the slice is where its carrier is highest
        // (at one of its ends: 17 dB a second moves it 1 % in half a slice, 2 points on a
        // 110 % crest), its deepest trough where it is lowest: each against the carrier there.
        const double car_high = std::max(in_phase_reference(x - 0.5), in_phase_reference(x + 0.5));
        const double car_low = std::min(in_phase_reference(x - 0.5), in_phase_reference(x + 0.5));
        EnvelopeFigures f = p.peaks.figures();
        if (f.samples == 0 || !(car > 0)) return;
        // Where the phase follows the tone the in-phase part's trough is the envelope's
        // turned away (A cos(phase): a stereo carrier's 80 % trough read 95 %).
        const bool swinging = envelope_sign;
        double lowest = std::min<double>(swinging ? p.lowest_envelope : p.lowest, f.e_min);
        // A click sets neither peak: they are the envelope's highest and lowest points
        // away from it, as measure takes them.
        std::vector<std::uint64_t> at;
        const Clicks k = clicks_in(p, at);
        if (k.count > 0) {
            if (k.e_max) f.e_max = std::min(f.e_max, *k.e_max);
            if (k.e_min) {
                f.e_min = std::max(f.e_min, *k.e_min);
                lowest = std::max(lowest, *k.e_min);
            }
            s.clicks.insert(s.clicks.end(), at.begin(), at.end());
            if (!clicks_noted && k.count > k.steps) {
                note(
                    "isolated impulses (clicks, static crashes) stand out of the envelope: the "
                    "peaks and the lamps are its highest and lowest points away from them");
                clicks_noted = true;
            }
            if (!steps_noted && k.steps > 0) {
                note(
                    "abrupt changes of the envelope itself (a tone or its level switched "
                    "unshaped, as keying that clicks) ring in the channel's filter: the peaks "
                    "and the lamps are its highest and lowest points away from them");
                steps_noted = true;
            }
        }
        f.e_min = std::max(0.0, f.e_min);
        std::optional<core::EnvelopeResults> peaks = against(f, car);
        if (!peaks) return;
        if (const std::optional<core::EnvelopeResults> high = against(f, car_high))
            peaks->pos_mod = high->pos_mod;
        if (const std::optional<core::EnvelopeResults> under = against(f, car_low))
            peaks->neg_mod = under->neg_mod;
        const auto n = static_cast<double>(p.q_count);
        const double noise =
            p.q_count > 0 ? std::max(0.0, p.qq_sum / n - (p.q_sum / n) * (p.q_sum / n)) : 0;
        // What the noise lifts a peak by in the slice, points: its in-phase noise where the
        // tone's cycles give it (the quadrature part less what follows the tone, as a stereo
        // carrier's or IPM's does), else the quadrature part's, this many times over.
        // The cycles are fitted only where the quadrature part stands above what they last
        // gave (a stereo carrier, IPM, a crash of noise), or now and then: it costs more
        // than the rest of the slice.
        double noise_share = std::sqrt(noise) / car;
        bool from_cycles = false;
        if (p.average && (slices_run % tone_every == 0 || !(noise_share <= 1.5 * cycle_noise)))
            if (const std::optional<CycleFigures> c = p.average->figures(); c && c->cycles > 0) {
                noise_share = cycle_noise = c->noise_share;
                from_cycles = cycles_told = true;
                // A swing the noise could make is none: in a fade's trough (C/N 10 dB) the
                // quadrature part's noise about the tone reads as a few hundredths of a radian.
                phase_swinging =
                    c->phase_swing > least_phase_swing && c->noise_share < swing_noise_share;
            }
        // Before any cycles tell, a quadrature part far above the noise the carrier's search
        // found (over the band, as much of it as the channel passes) says so.
        const double band_noise = found_level * found_level * std::pow(10.0, -carrier.cnr_db / 10) *
                                  plan->noise_hz() / info.rate / 2;
        envelope_sign = cycles_told ? phase_swinging : noise > swinging_noise * band_noise;
        const double lift =
            100 * noise_share *
            std::sqrt(2 * std::log(std::max(2.0, plan->noise_hz() * MonitorChannel::slice_s)));
        const double lamp_positive = peaks->pos_mod - lift;
        const double lamp_negative = std::min(100.0, 100 * (car_low - lowest) / car_low - lift);
        if (joined) {
            s.positive = std::max(s.positive, peaks->pos_mod);
            s.negative = std::max(s.negative, peaks->neg_mod);
            s.lamp_positive = std::max(s.lamp_positive.value_or(lamp_positive), lamp_positive);
            s.lamp_negative = std::max(s.lamp_negative.value_or(lamp_negative), lamp_negative);
            s.e_max = std::max(s.e_max, f.e_max);
            s.e_min = std::min(s.e_min, f.e_min);
            return;
        }
        EnvelopeFigures t = p.typical.figures();
        t.e_min = std::max(0.0, t.e_min);
        take_figures(s, *peaks, f, t, car);
        // As measure's cn_db: the carrier's power against the noise's in 2 x bandwidth; not
        // where the quadrature part holds phase modulation that no cycles have told apart.
        if (from_cycles || !swinging)
            s.cnr_db = std::min(
                most_cnr_db,
                10 * std::log10(plan->noise_hz() /
                                std::max(4 * noise_share * noise_share * bandwidth, 1e-300)));
        s.lamp_positive = lamp_positive;
        s.lamp_negative = lamp_negative;
        s.step_points = rides_points;
        if (p.q_count == 0) return;
        if (const std::optional<double> u =
                step_uncertainty(info, info.rate, plan->noise_hz(), noise, car)) {
            s.step_points += *u;
            if (!stepped_noted) note(step_note(*u));
            stepped_noted = true;
        }
        // On 0 Hz the receiver's DC offset is left in: what it may add goes with the steps'.
        const double dc_reach = dc_reach_hz(info.rate, dc_taken);
        if (const std::optional<double> u =
                dc_uncertainty(info, carrier.hz, dc_reach, car, std::max(s.positive, s.negative))) {
            s.step_points += *u;
            if (!dc_noted && !info.eight_bit) note(dc_note(dc_reach));
            dc_noted = true;
        }
    }

    // A slice whose in-phase part is whole: its mean into the reference, and its figures
    // and average onto it; the stream's last fragment's onto the slice it joined.
    void attach(Pending& p) {
        // A carrier whose frequency jumped (a receiver retuned, its AFC) turns out of the
        // phase the turn follows until it has caught up again: the in-phase part's mean
        // falls far under the envelope's, and read against it a 60 % tone read 437 % with
        // both lamps. Such a slice settles, and so do the next few, which the turn is still
        // catching up in; the reference and the averages start again after them.
        // An envelope folding far through 0 (a carrier in a two-path null under its
        // sidebands: 200 %) keeps under 0.7 of the magnitude's mean in phase too, but its
        // power stays in the in-phase part; a phase lost turns it into the quadrature part.
        bool unlocked = p.magnitude > 0 && p.peaks.figures().e_car < locked_share * p.magnitude &&
                        p.qq_sum > unlocked_quadrature * (p.ii_sum + p.qq_sum);
        if (unlocked)
            relocking = static_cast<int>(settled_slices);
        else if (relocking > 0 && p.magnitude > 0)
            unlocked = relocking-- > 0;
        if (unlocked) {
            p.level = false;
            p.kept = false;
            for (Pending& q : pending) q.kept = false;
        }
        if (p.restarts || unlocked) {
            in_phase_means.clear();
            in_phase_levels.clear();
            in_phase_sum = 0;
            in_phase_count = 0;
        }
        if (p.level) {
            const EnvelopeFigures f = p.peaks.figures();
            const double sum = f.e_car * static_cast<double>(f.samples);
            in_phase_means.emplace_back(sum, f.samples);
            const EnvelopeFigures t = p.typical.figures();
            in_phase_levels.emplace_back(static_cast<double>(p.number), t.cycles > 0 ? t.e_car : 0);
            in_phase_sum += sum;
            in_phase_count += f.samples;
            if (in_phase_levels.size() > trend_slices) in_phase_levels.pop_front();
            while (in_phase_means.size() > reference_slices()) {
                in_phase_sum -= in_phase_means.front().first;
                in_phase_count -= in_phase_means.front().second;
                in_phase_means.pop_front();
            }
        }
        Slice* target = nullptr;
        for (auto& [number, slice] : waiting)
            if (number == p.number) target = &slice;
        if (!target && held && held_number == p.number) target = &*held;
        if (p.average && tone_phase_jumps(p) && p.kept) {
            p.kept = false;
            if (!jumps_noted)
                note(
                    "the tone's phase or strength steps (samples lost on the way, a receiver's "
                    "overruns, a stream's gaps; or the tone keyed or changed): the slices that "
                    "hold a step are left out of the averaged reading");
            jumps_noted = true;
        }
        const std::size_t own =
            std::min<std::size_t>(p.own.size(), p.end > p.own_first ? p.end - p.own_first : 0);
        if (p.check) p.check->push(p.own.data(), own, epoch + p.own_first);
        p.clicks.push(p.own.data(), own, p.own_first);
        p.own = {};
        if (target && unlocked) target->settling = true;
        if (target) {
            in_phase_figures(p, *target, false);
            if (p.kept && p.average) {
                target->cycle = std::move(p.average);
                target->check = std::move(p.check);
            }
            return;
        }
        if (!held) return;
        in_phase_figures(p, *held, true);
        if (!p.kept || !p.average) return;
        if (held->cycle && held->cycle->settings().period_hz == p.average->settings().period_hz) {
            held->cycle->merge(*p.average);
            if (held->check && p.check) held->check->merge(*p.check);
        } else {
            held->cycle = std::move(p.average);
            held->check = std::move(p.check);
        }
    }

    // A cycle of the tone the slice's average is of, in channel samples, and one more.
    std::uint64_t cycle_samples(const Pending& p) const {
        return static_cast<std::uint64_t>(
                   std::ceil(plan->out_rate / p.average->settings().period_hz)) +
               1;
    }

    // Whether the tone's phase steps within the slice, or from the end of the one before:
    // samples lost (a receiver's USB overruns) move the tone's phase on at once, and the
    // cycles either side laid on each other by it smear the averaged swing (1037 samples
    // lost every 0.7 s read an 80 % tone as 79.4 % ±0.04). The envelope's tone, mean taken
    // off, over blocks of whole cycles of it, each against the same clock: one block's phase
    // stands where the one before left it unless samples went missing between.
    bool tone_phase_jumps(const Pending& p) {
        const double hz = p.average->settings().period_hz;
        const double period = plan->out_rate / hz;
        const std::uint64_t from = std::max(p.begin, p.own_first);
        const std::uint64_t to = p.own_first + p.own.size();
        const double cycles = static_cast<double>(to > from ? to - from : 0) / period;
        const int blocks = std::min(4, static_cast<int>(cycles));
        if (hz != jump_hz) last_block.reset();
        jump_hz = hz;
        if (blocks < 1 || p.q_count == 0) {
            last_block.reset();
            return false;
        }
        const auto n = static_cast<double>(p.q_count);
        const double noise = std::max(0.0, p.qq_sum / n - (p.q_sum / n) * (p.q_sum / n));
        const auto length =
            static_cast<std::uint64_t>(std::lround(std::floor(cycles / blocks) * period));
        const double step = 2 * std::numbers::pi * hz / plan->out_rate;
        bool jumped = false;
        // Spread over the whole slice, the last ending with it, so that no step is missed.
        const std::uint64_t room = to - from - length;
        for (int b = 0; b < blocks; ++b) {
            const std::uint64_t first =
                from + (blocks > 1 ? room * static_cast<std::uint64_t>(b) /
                                         static_cast<std::uint64_t>(blocks - 1)
                                   : room);
            const Sample* x = p.own.data() + (first - p.own_first);
            double mean = 0;
            for (std::uint64_t k = 0; k < length; ++k) mean += std::abs(x[k]);
            mean /= static_cast<double>(length);
            // Against the channel's own sample numbers, so that whole cycles of a steady
            // tone give one phase whichever block they are in.
            std::complex<double> z = 0;
            const std::complex<double> turn_by = std::polar(1.0, -step);
            std::complex<double> at = std::polar(
                1.0, -std::fmod(step * static_cast<double>(first), 2 * std::numbers::pi));
            for (std::uint64_t k = 0; k < length; ++k, at *= turn_by)
                z += (std::abs(x[k]) - mean) * at;
            // The phase's spread from the noise: its deviation over the tone's amplitude.
            const double spread = std::sqrt(noise * static_cast<double>(length) / 2) / std::abs(z);
            if (last_block && std::isfinite(spread)) {
                const double moved = std::fabs(std::arg(z * std::conj(last_block->first)));
                if (moved > std::max(phase_jump_rad,
                                     jump_deviations * std::hypot(spread, last_block->second)))
                    jumped = true;
            }
            last_block = Block{z, spread};
        }
        return jumped;
    }

    // The slices whose averages are whole, or that have none coming, go on in order.
    void release(std::vector<Slice>& slices) {
        while (!waiting.empty() &&
               (pending.empty() || waiting.front().first < pending.front().number)) {
            slices.push_back(std::move(waiting.front().second));
            waiting.pop_front();
        }
    }

    void hand_on(Slice s, std::vector<Slice>& slices) {
        if (held) waiting.emplace_back(held_number, std::move(*held));
        held = std::move(s);
        held_number = slice_number;
        release(slices);
    }

    // Time that passed without a carrier: samples that only went into a search.
    void silent(std::size_t samples, std::vector<Slice>& slices) {
        while (samples > 0) {
            const std::size_t take = std::min(samples, slice_in - slice_pos);
            slice_pos += take;
            consumed += take;
            samples -= take;
            if (slice_pos == slice_in) {
                Slice s;
                s.end_s = now();
                hand_on(std::move(s), slices);
                slice_pos = 0;
            }
        }
    }

    // Searching: takes samples into the search, and looks once it holds enough (or, at the
    // stream's end, whatever it holds). Returns how many it took.
    std::size_t gather(const Sample* x, std::size_t n, std::vector<Slice>& slices, bool at_end) {
        const std::size_t take = std::min(n, search_len - search.size());
        search.insert(search.end(), x, x + take);
        if (search.size() == search_len || (at_end && search.size() >= smallest_carrier_search))
            look_for_carrier(slices);
        return take;
    }

    void look_for_carrier(std::vector<Slice>& slices) {
        std::optional<Carrier> found = find_carrier(search.data(), search.size(), info,
                                                    given_carrier, carrier_reach(asked_bandwidth))
                                           .carrier;
        // The channel as measure chooses it for this carrier; where none can be trusted
        // (a real signal's image folding into it, a neighbour that only a channel cutting
        // this station's sidebands would leave out) no figures are given, and the user is
        // told why.
        std::vector<std::string> fitted;
        const ChannelFit fit = found ? fit_channel(search.data(), search.size(), info, found->hz,
                                                   asked_bandwidth, bandwidth_given, fitted)
                                     : ChannelFit{};
        if (found && !fit.refused.empty()) note(fit.refused + "; no figures while it stands so");
        if (!found || !fit.refused.empty()) {
            silent(search.size(), slices);
            search.clear();
            return;
        }
        for (const std::string& n : fitted) note(n);
        bandwidth = fit.bandwidth;
        rides_points = fit.rides_points;
        carrier = *found;
        found_level = std::pow(10.0, carrier.level_dbfs / 20);
        plan = std::make_unique<ChannelPlan>(
            plan_channel(info.rate, carrier.hz, bandwidth, info.real));
        plan->dc = dc_offset(search.data(), search.size(), info, carrier.hz);
        dc_taken = search.size();
        channel = std::make_unique<Channel>(*plan, 0);
        turn = std::make_unique<Synchronous>(0);
        drift = {};
        channel_at = 0;
        between = std::make_unique<Interpolator>(plan->fine_taps, ChannelPlan::fine_factor, 0);
        between_turned = std::make_unique<Interpolator>(plan->fine_taps, ChannelPlan::fine_factor,
                                                        turn->next_output());
        state = State::tracking;
        new_slice();
        // The search's samples go through the channel first, before what follows them.
        replay = std::move(search);
        search.clear();
    }

    // Until a second has come, the DC offset is taken again over all that came, each time
    // that has doubled.
    void follow_dc(const Sample* x, std::size_t n) {
        if (dc_final) return;
        const std::size_t most = std::min<std::size_t>(
            dc_most, std::max<std::size_t>(smallest_carrier_search,
                                           static_cast<std::size_t>(std::ceil(info.rate))));
        const std::size_t take = std::min(n, most - dc_samples.size());
        dc_samples.insert(dc_samples.end(), x, x + take);
        if (dc_samples.size() < std::min(most, 2 * dc_taken)) return;
        plan->dc = dc_offset(dc_samples.data(), dc_samples.size(), info, carrier.hz);
        dc_taken = dc_samples.size();
        if (dc_taken < most) return;
        dc_final = true;
        dc_samples = {};
    }

    // Tracking or lost: through the channel, up to the end of the slice in progress.
    // Returns how many samples it took.
    std::size_t run(const Sample* x, std::size_t n, std::vector<Slice>& slices) {
        const std::size_t take = std::min(n, slice_in - slice_pos);
        follow_dc(x, take);
        out.clear();
        channel->push(x, take, out);
        channel_at += out.size();
        turned.clear();
        const std::uint64_t turned_first = turn->next_output();
        turn->push(out.data(), out.size(), turned);
        follow_drift();
        take_turned(turned_first, false, slices);
        const std::size_t first = slice_envelope.size();
        for (const Sample& y : out) slice_envelope.push_back(std::abs(y));
        fine.clear();
        between->push(out.data(), out.size(), fine);
        fine_magnitude.resize(fine.size());
        for (std::size_t i = 0; i < fine.size(); ++i) fine_magnitude[i] = std::abs(fine[i]);
        extremes.push(fine_magnitude.data(), fine.size(), slice_fine);
        typical.push(fine_magnitude.data(), fine.size(), slice_fine);
        slice_fine += fine.size();
        const std::size_t stride = recent_stride();
        for (std::size_t i = first; i < slice_envelope.size(); ++i)
            if (recent_offered++ % stride == 0) recent.push_back(slice_envelope[i]);
        while (recent.size() >
               static_cast<std::size_t>(plan->out_rate / static_cast<double>(stride)))
            recent.pop_front();
        if (taking_noise_sample) {
            noise_sample.insert(noise_sample.end(), x, x + take);
            if (noise_sample.size() >= largest_search) {
                carrier = carrier_at(noise_sample.data(), noise_sample.size(), info, carrier.hz);
                noise_sample.clear();
                taking_noise_sample = false;
            }
        }
        consumed += take;
        slice_pos += take;
        slice_clipped += block_clipped * static_cast<double>(take);
        if (slice_pos == slice_in) finish_slice(slices);
        return take;
    }

    // Only the recent spans: a stream runs for days.
    void follow_drift() {
        drift.add(turn->take_frequencies());
        drift.keep_last(2);
    }

    // The figures of the slice in progress against the reference, where there is one.
    Slice figures(bool settling) {
        Slice s;
        s.end_s = now();
        if (means.empty()) return s;
        const double car = reference();
        const EnvelopeFigures f = extremes.figures();
        const std::optional<core::EnvelopeResults> peaks = against(f, car);
        if (!peaks) return s;
        s.carrier = true;
        s.settling = settling;
        take_figures(s, *peaks, f, typical.figures(), car);
        s.carrier_hz = carrier.hz + drift.latest(plan->out_rate).value_or(0);
        s.tone_hz = tone;
        s.envelope = slice_envelope;
        return s;
    }

    void finish_slice(std::vector<Slice>& slices) {
        const EnvelopeFigures f = extremes.figures();
        // The first slice after the carrier is found holds the filter's start-up, and
        // only part of the slice: its mean would not be the carrier's.
        const auto factor = static_cast<std::uint64_t>(plan->factor());
        const bool whole = (f.samples / ChannelPlan::fine_factor + 1) * factor >= slice_in;
        Slice s;
        s.end_s = now();
        if (whole) {
            const double level = means.empty() ? found_level : reference();
            // Lost against the level last settled, so that a carrier fading away in steps
            // is lost however the reference follows it.
            const double held_level = settled_level > 0 ? settled_level : found_level;
            // The slice's own level: its mean over whole cycles of the tone where it is
            // known, which no modulation moves; else its mean.
            const EnvelopeFigures t = typical.figures();
            const double own = t.cycles > 0 ? t.e_car : f.e_car;
            if (own < lost_share * held_level) {
                state = State::lost;
                ++low;
            } else {
                state = State::tracking;
                low = 0;
                // A slice's mean moves with a tone whose cycle is longer than the slice
                // (the bass of a programme, a low test tone) by far more than a jump; the
                // last 100 ms of slices hold whole cycles of it and span its swing, so a
                // level is taken to have jumped only where it also leaves that swing.
                const auto [swing_low, swing_high] =
                    swing.empty() ? std::pair{own, own}
                                  : std::pair{*std::min_element(swing.begin(), swing.end()),
                                              *std::max_element(swing.begin(), swing.end())};
                swing.push_back(own);
                if (swing.size() > carrier_slices) swing.pop_front();
                const bool jumped =
                    !means.empty() && std::fabs(own - level) > jump_share * level &&
                    (own > swing_high + jump_share * level || own < swing_low - jump_share * level);
                if (jumped) {
                    // The level jumped: the reference starts again from this slice, and
                    // the slice before, which may hold the start of the jump, settles too.
                    clear_reference();
                    drop_cycles();
                    if (!pending.empty()) pending.back().restarts = true;
                    if (held && held->carrier) held->settling = true;
                    for (Pending& p : pending)
                        if (p.number == held_number) p.level = false;
                }
                const double sum = f.e_car * static_cast<double>(f.samples);
                means.emplace_back(sum, f.samples);
                means_sum += sum;
                means_count += f.samples;
                levels.push_back({own, t.cycles > 0 && own > 0 ? t.e_max / own : 0, !jumped});
                while (means.size() > reference_slices()) {
                    means_sum -= means.front().first;
                    means_count -= means.front().second;
                    means.pop_front();
                    levels.pop_front();
                }
                ++reference_age;
                // A fade's trend through the levels over whole cycles of the tone: the
                // reference is taken along it to this slice, and the level holds where
                // what is left about the line is steady. Only once the level has held
                // still since the carrier was found: a carrier coming on (its level rising
                // from nothing over a second, the noise riding high on its first slices)
                // settles as before.
                std::vector<std::pair<double, double>> counted;
                bool whole_cycles = settled_level > 0;
                for (std::size_t k = 0; k < levels.size(); ++k) {
                    if (!levels[k].counts) continue;
                    whole_cycles = whole_cycles && levels[k].crest > 0;
                    counted.emplace_back(static_cast<double>(k), levels[k].level);
                }
                const Trend trend = whole_cycles
                                        ? trend_at(counted, static_cast<double>(levels.size() - 1))
                                        : Trend{};
                level_share = trend.value && trend.mean > 0 ? *trend.value / trend.mean : 1;
                // The levels the reference is the mean of spread wider than modulation
                // and noise can explain: the carrier is still moving, and the reference
                // lags it. Without whole cycles of a tone a slice's mean moves with the
                // programme, and only a young reference is held to it.
                const double ref = reference();
                double low_level = own, high_level = own, low_crest = 0, high_crest = 0;
                double lowest = own, highest = own;
                for (const Level& l : levels) {
                    lowest = std::min(lowest, l.level);
                    highest = std::max(highest, l.level);
                    if (!l.counts) continue;
                    low_level = std::min(low_level, l.level);
                    high_level = std::max(high_level, l.level);
                    if (!(l.crest > 0)) continue;  // no whole cycle in it
                    low_crest = low_crest > 0 ? std::min(low_crest, l.crest) : l.crest;
                    high_crest = std::max(high_crest, l.crest);
                }
                const double spread = high_level - low_level;
                // Levels that go both up and down from one slice to the next by more than a
                // lag could: a tone slower than a slice swings them, and the reference holds
                // once it is a mean over whole cycles of it (100 ms, also in the in-phase
                // part), not once they stop moving.
                double rise = 0, fall = 0;
                for (std::size_t k = 1; k < swing.size(); ++k) {
                    rise = std::max(rise, swing[k] - swing[k - 1]);
                    fall = std::max(fall, swing[k - 1] - swing[k]);
                }
                const bool swinging = rise > lag_share * ref && fall > lag_share * ref;
                bool moving =
                    !swinging && reference_age < young_slices && highest - lowest > lag_share * ref;
                if (t.cycles > 0) {
                    // The mean of a slice's samples moves with the noise over the band by
                    // about this share of the carrier.
                    const double noise = std::sqrt(0.5 * std::pow(10.0, -carrier.cnr_db / 10) /
                                                   static_cast<double>(slice_in));
                    const double near = std::max(steady_share, noise_margin * noise);
                    // A gain that changes moves the crests with the mean; modulation that
                    // changes (overmodulation setting in, its carrier shift) moves them
                    // apart, and the reference follows that as it is, as the mean it is.
                    const bool same_shape = high_crest - low_crest <= 2 * near * high_crest;
                    moving = same_shape && (whole_cycles ? trend.spread : spread) > near * ref;
                }
                const bool holds = means.size() >= settled_slices && !moving;
                const bool settling =
                    !holds || (swinging && (means.size() < reference_slices() ||
                                            in_phase_means.size() < reference_slices()));
                // Only a settled slice's in-phase mean goes into the reference the figures
                // are read against (the channel's start and a moving level would pull it).
                // A level that moves slowly (fading) counts too: a reference made only of
                // the slices that held still stands where the fade last turned, seconds
                // old, and reads the crests of a rising signal against half its carrier.
                if (!pending.empty()) pending.back().level = means.size() >= settled_slices;
                if (!settling) settled_level = reference();
                s = figures(settling);
            }
        }
        if (const std::optional<std::string> clipping =
                clipping_note(static_cast<std::uint64_t>(std::lround(slice_clipped)), slice_in)) {
            s.clipped = true;
            if (!clipping_noted) note(*clipping);
            clipping_noted = true;
        }
        slice_clipped = 0;
        if (!pending.empty() && !pending.back().closed) pending.back().magnitude = f.e_car;
        close_cycle(s.carrier && !s.settling);
        hand_on(std::move(s), slices);
        ++slices_run;
        if ((slices_run == tone_first || slices_run % tone_every == 0) && !recent.empty())
            tone = find_tone(std::vector<float>(recent.begin(), recent.end()),
                             plan->out_rate / static_cast<double>(recent_stride()));
        // The cycles are laid over each other for a second at a time: the tone must be
        // known finely, from the second of envelope the later searches have. The first
        // search's tone starts an average too, so that the first interval's reading stands
        // on the in-phase cycles of its settled part (its slices' crests alone ride on the
        // noise: 99.6 % for a 90 % tone at 20 dB); a tone a little off smears it, which the
        // check of its blocks tells.
        if ((slices_run == tone_first || slices_run % tone_every == 0) && tone != cycle_hz &&
            !(tone && cycle_hz && std::fabs(*tone - *cycle_hz) <= same_tone * *cycle_hz))
            cycle_hz = tone;
        if (slices_run % noise_every == 0) taking_noise_sample = true;
        slice_pos = 0;
        new_slice();
        if (low >= lost_slices) start_search();
    }

    // One step of the state the channel is in over the input; returns how much it took.
    std::size_t step(const Sample* x, std::size_t n, std::vector<Slice>& slices, bool at_end) {
        switch (state) {
            case State::searching:
                return gather(x, n, slices, at_end);
            case State::tracking:
            case State::lost:
                return run(x, n, slices);
        }
        return n;
    }

    // Over the input, and first over what is to go through again.
    void push(const Sample* x, std::size_t n, std::vector<Slice>& slices, bool at_end = false) {
        std::size_t used = 0;
        while (!replay.empty() || used < n) {
            if (replay.empty()) {
                used += step(x + used, n - used, slices, at_end);
                continue;
            }
            std::vector<Sample> again = std::move(replay);
            replay.clear();
            std::size_t done = 0;
            while (done < again.size() && replay.empty())
                done += step(again.data() + done, again.size() - done, slices, at_end);
            // A carrier found again within them: the new search's samples come first.
            replay.insert(replay.end(), again.begin() + static_cast<std::ptrdiff_t>(done),
                          again.end());
        }
    }

    // At the end: a search begun is made with what came, the last part of a slice joins
    // the slice before it, and the slice held back is handed on.
    void finish(std::vector<Slice>& slices) {
        if (state == State::searching && !search.empty()) {
            std::vector<Sample> rest = std::move(search);
            search.clear();
            push(rest.data(), rest.size(), slices, true);
            if (state == State::searching) {
                silent(search.size(), slices);
                search.clear();
            }
        }
        if (slice_pos > 0) {
            // The fragment's peaks count; its mean is too short to move the reference.
            Slice fragment =
                state == State::searching ? Slice{} : figures(means.size() < settled_slices);
            fragment.end_s = now();
            close_cycle(fragment.carrier && !fragment.settling);
            if (held) {
                join(*held, fragment);
            } else {
                held = std::move(fragment);
            }
            slice_pos = 0;
            new_slice();
        }
        if (turn) {
            turned.clear();
            const std::uint64_t turned_first = turn->next_output();
            turn->finish(turned);
            follow_drift();
            take_turned(turned_first, true, slices);
            turn = std::make_unique<Synchronous>(channel_at);
        }
        flush(slices);
        if (held) slices.push_back(std::move(*held));
        held.reset();
    }

    void pause(std::vector<Slice>& slices) {
        while (!pending.empty() && pending.front().closed) {
            attach(pending.front());
            pending.pop_front();
        }
        flush(slices);
        if (held) slices.push_back(std::move(*held));
        held.reset();
    }

    void flush(std::vector<Slice>& slices) {
        for (auto& [number, slice] : waiting) slices.push_back(std::move(slice));
        waiting.clear();
    }

    // The stream's last fragment into the slice before it: its time, and its peaks.
    static void join(Slice& into, const Slice& fragment) {
        into.end_s = fragment.end_s;
        if (!fragment.carrier) return;
        if (!into.carrier) {
            into = fragment;
            return;
        }
        into.positive = std::max(into.positive, fragment.positive);
        into.negative = std::max(into.negative, fragment.negative);
        into.e_max = std::max(into.e_max, fragment.e_max);
        into.e_min = std::min(into.e_min, fragment.e_min);
        into.envelope.insert(into.envelope.end(), fragment.envelope.begin(),
                             fragment.envelope.end());
    }
};

MonitorPlan plan_monitor(const SourceInfo& info, const MonitorSettings& settings) {
    MonitorPlan p;
    p.bandwidth = bandwidth_for(info, settings.bandwidth, p.notes);
    // The envelope is read every slice: a channel narrower than this changes too slowly to
    // hold anything within one (measure, over a whole recording, takes narrower ones).
    constexpr double narrowest = 1 / MonitorChannel::slice_s;
    if (p.bandwidth < narrowest)
        throw WrongUse("--bandwidth " + hz_text(p.bandwidth) +
                       " is too narrow for the monitor, which reads the envelope every " +
                       std::to_string(std::lround(MonitorChannel::slice_s * 1000)) +
                       " ms: " + hz_text(narrowest) + " or more (measure takes a narrower one)");
    if (settings.carrier_hz) check_carrier_offset(info, *settings.carrier_hz);
    return p;
}

MonitorChannel::MonitorChannel(const SourceInfo& info, double bandwidth,
                               std::optional<double> carrier_hz, bool bandwidth_given)
    : impl_(std::make_unique<Impl>()) {
    impl_->info = info;
    impl_->bandwidth = bandwidth;
    impl_->asked_bandwidth = bandwidth;
    impl_->bandwidth_given = bandwidth_given;
    impl_->given_carrier = carrier_hz;
    impl_->slice_in =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(info.rate * slice_s)));
    impl_->search_len =
        std::clamp(static_cast<std::size_t>(info.rate * 0.1), smallest_search, largest_search);
    impl_->start_search();
}

MonitorChannel::~MonitorChannel() = default;

double MonitorChannel::shortest_s() {
    return static_cast<double>(1 + settled_slices) * slice_s;
}

void MonitorChannel::push(const Sample* x, std::size_t n, std::vector<Slice>& out) {
    impl_->push(x, n, out);
}

std::size_t MonitorChannel::read(SampleSource& source, std::vector<Slice>& out) {
    Impl& m = *impl_;
    m.block.resize(block_samples);
    const std::size_t n = source.read(m.block.data(), m.block.size());
    const std::uint64_t clipped = source.seen().clipped;
    m.block_clipped =
        n > 0 ? static_cast<double>(clipped - m.clipped_seen) / static_cast<double>(n) : 0;
    m.clipped_seen = clipped;
    if (source.seen().breaks != m.breaks) {
        m.breaks = source.seen().breaks;
        restart(out);
    }
    push(m.block.data(), n, out);
    if (n == 0) m.finish(out);
    return n;
}

void MonitorChannel::finish(std::vector<Slice>& out) {
    impl_->finish(out);
}

void MonitorChannel::pause(std::vector<Slice>& out) {
    impl_->pause(out);
}

void MonitorChannel::restart(std::vector<Slice>& out) {
    // What was gathered for a search is time that passed without a carrier found; what was
    // held back is handed on.
    impl_->silent(impl_->search.size(), out);
    impl_->flush(out);
    if (impl_->held) out.push_back(std::move(*impl_->held));
    impl_->held.reset();
    impl_->replay.clear();
    impl_->start_search();
}

std::vector<std::string> MonitorChannel::take_notes() {
    return std::exchange(impl_->notes, {});
}

double MonitorChannel::seconds() const {
    return impl_->now();
}

double MonitorChannel::channel_rate() const {
    return impl_->plan ? impl_->plan->out_rate : 0;
}

}  // namespace tvx::signal
