#include "signal/measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>

#include "signal/clicks.h"
#include "signal/cycle_check.h"
#include "signal/level.h"
#include "signal/recording.h"
#include "signal/runs.h"
#include "signal/stream.h"
#include "signal/synchronous.h"
#include "signal/tasks.h"
#include "signal/tone.h"
#include "signal/uncertainty.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
constexpr std::size_t largest_tone_search = std::size_t{1} << 17;
// Harmonics of the envelope's period fitted at the most: a tone of 160 Hz and more is
// followed to the edge of a 10 kHz channel.
constexpr int most_harmonics = 64;
// Above this (in points) a note says the figures are limited by noise.
constexpr double noted_uncertainty = 2;
// Two tones this near (times a run's length) are one in a run: within 1 % of the other's
// depth.
constexpr double runs_hold_both = 0.08;
// Runs whose raw samples reach beyond their fitted cycle, at the most, as a share of all.
constexpr double most_unfit = 0.25;
// A tone given must stand this far above the noise in the averaged envelope.
constexpr double tone_stands_db = 13;
// A tone given this near (as a share of it) the one that stands in the envelope means it.
constexpr double follow_share = 0.02;
// The averaged cycle this far under 0 (against the carrier) has folded; nearer, it may
// only be the ripple of a cycle cut flat at 0 seen through the channel.
constexpr double turned_over = 0.05;
// What the averaged cycle must hold of the envelope's variation within its cycles.
constexpr double cycle_holds = 0.9;
// A cycle this much at 0 is cut flat there (a 100 % tone only touches it).
constexpr double cut_flat_share = 0.05;
// Little distortion of one tone's cycle, and what the sideband levels leave beside the
// envelope's uncertainty, in points.
constexpr double most_distortion = 0.05;
constexpr double sideband_uncertainty = 0.5;
// A wandering phase is looked for in the quadrature part under this, against the noise
// between there and this share of the channel.
constexpr double wander_below_hz = 150;
constexpr double wander_noise_share = 0.7;
// It makes at least this share of the quadrature part to be taken away, and no more than
// this many dB of it.
constexpr double wander_share = 0.5;
constexpr double wander_most_db = 30;
// The quadrature part this many times the noise its spectrum's floor gives holds more.
constexpr double quadrature_holds_more = 2;
// Above this C/N from the whole quadrature part, whatever it holds moves no figure.
constexpr double wander_cn_db = 60;
// A piece worth a thread of its own, in samples of the recording.
constexpr std::uint64_t smallest_piece = std::uint64_t{1} << 22;
// What the pieces' channels may take between them, within the program's 64 MB.
constexpr std::size_t channels_memory = std::size_t{24} << 20;
// A stream is looked along this far for a carrier that has not come on yet.
constexpr double stream_search_seconds = 300;
constexpr std::size_t smallest_search = 256;
// The quadrature part following the tone by more than this (radians) is said.
constexpr double least_phase_swing = 0.02;
// The carrier's level moving by more than this over the recording is said.
constexpr double level_moves_db = 1;
// A carrier whose frequency steps by this much across a stretch the turn lost it in jumped.
constexpr double jumped_hz = 5;

constexpr const char* reaches_zero_note =
    "the envelope reaches 0 (overmodulation): the negative peak is 100 %";
// Noise alone takes the in-phase part that far (points against the carrier): a fold is said
// only beyond it, and a trough this near 0 may be anywhere from there to 0.
constexpr const char* noise_zero_start = "the envelope's lowest points reach 0 only as far";
std::string noise_zero_note(double points) {
    return std::string(noise_zero_start) +
           " as the noise on them reaches: no fold is seen, and the negative peak is between " +
           points_text(std::max(0.0, 100 - points)) + " % and 100 %";
}
// Where a fading carrier's noise on its extremes is more than this many times that at the
// level it stands at or above for reference_share of the recording (and more than
// noted_uncertainty), noise peaks make them: left out.
constexpr double faded_noise = 1.5;
constexpr double reference_share = 0.2;

std::string phase_swing_note(double swing) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "the quadrature part holds modulation that follows the tone (AM stereo, or "
                  "the transmitter's incidental phase modulation?): the carrier's phase swings "
                  "%.2f rad with it; the envelope is the magnitude of both parts, as a diode "
                  "detector or a scope sees it, and the C/N is of what the quadrature part "
                  "holds beside the tone's lines",
                  swing);
    return text;
}

// Where both parts of the averaged cycle hold only the tones' own lines, the quadrature part
// is no phase modulation of the transmitter's (that adds lines at the tones' harmonics): the
// sidebands were turned against the carrier and made unequal on the way, by a second path
// or a filter's slope. The envelope as received is then not the modulation sent, and its
// figures hang on what is taken for the carrier: the magnitude's mean, which a diode
// detector gives and the figures are of, stands above the carrier's own line. The
// uncertainty holds the figures against either.
void turned_sidebands(Measurement& m, double line) {
    const EnvelopeFigures& e = m.envelope;
    const double positive = 100 * (e.e_max - e.e_car) / e.e_car;
    const double negative = 100 * (e.e_car - e.e_min) / e.e_car;
    const double line_positive = 100 * (e.e_max - line) / line;
    const double line_negative = 100 * std::max(0.0, line - e.e_min) / line;
    const double by_positive = std::fabs(line_positive - positive);
    const double by_negative = std::fabs(line_negative - negative);
    if (by_positive <= m.positive_uncertainty && by_negative <= m.negative_uncertainty) return;
    m.positive_uncertainty += by_positive;
    m.negative_uncertainty += by_negative;
    char text[600];
    std::snprintf(
        text, sizeof text,
        "the sidebands stand unequal or turned against the carrier, with no lines at the tone's "
        "harmonics beside them: two paths (selective fading) or a filter's slope "
        "changed them on the way, so the envelope as received is not the modulation "
        "sent; E-CAR, the envelope's mean as a diode detector gives it, stands %.1f %% "
        "above the carrier's own line (%.4g), against which the figures read %.2f / "
        "%.2f %%: their uncertainty holds both",
        100 * (e.e_car / line - 1), line, line_positive, line_negative);
    m.notes.push_back(text);
}

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, s >= 10 ? "%.0f" : s >= 0.95 ? "%.1f" : "%.2f", s);
    return text;
}

// Each chunk's in-phase mean and its envelope's highest and lowest points where the carrier
// stands: the extremes of a carrier whose level moves, each against its moment.
struct Moment {
    double sum = 0;
    std::uint64_t n = 0;
    float top = -HUGE_VALF, bottom = HUGE_VALF;
    std::uint64_t top_at = 0, bottom_at = 0;  // in samples between
    bool folded = false;                      // into its piece's extremes already
};

// The highest and lowest points of chunk c's envelope, each as a share of the carrier's
// level at its moment: drawn straight between the means of its chunk and the nearest
// neighbour (a fade moves it by points within one chunk). A chunk's mean holds the
// modulation's lowest tones too, but a part of one (the recording's last) would hold too
// little of them.
struct MomentRatio {
    double top, bottom;  // against the carrier at their moments
    double level;        // the chunk's mean
};
std::optional<MomentRatio> moment_ratio(const std::map<std::uint64_t, Moment>& moments,
                                        std::uint64_t c) {
    constexpr double chunk = LevelTrack::chunk;
    constexpr auto fine = static_cast<double>(ChannelPlan::fine_factor);
    const auto mean = [&](std::uint64_t k) -> std::optional<double> {
        const auto it = moments.find(k);
        if (it == moments.end() || it->second.n < LevelTrack::chunk / 2 || !(it->second.sum > 0))
            return std::nullopt;
        return it->second.sum / static_cast<double>(it->second.n);
    };
    const auto level_at = [&](double own, std::uint64_t fine_at) {
        const double x = static_cast<double>(fine_at) / fine / chunk - 0.5;
        const double from = static_cast<double>(c);
        const std::uint64_t d = x < from ? (c > 0 ? c - 1 : c) : c + 1;
        const std::optional<double> other = d == c ? std::nullopt : mean(d);
        if (!other) return own;
        return own + (*other - own) * std::fabs(x - from);
    };
    const std::optional<double> level = mean(c);
    const Moment& mo = moments.at(c);
    if (!level || mo.top < mo.bottom) return std::nullopt;
    return MomentRatio{mo.top / level_at(*level, mo.top_at),
                       mo.bottom / level_at(*level, mo.bottom_at), *level};
}

// The chunks' extremes against the carrier at their moments, kept by the carrier's level
// (in steps of 1 dB): the noise that rides on them goes up as the carrier fades, and the
// stretches where it fades so far that noise peaks make the extremes are told apart.
struct MomentExtremes {
    struct Step {
        double top = -HUGE_VAL, bottom = HUGE_VAL;
        double lowest = HUGE_VAL;  // the carrier's lowest level in it
        std::uint64_t chunks = 0;
    };
    std::map<int, Step> steps;
    void add(const std::optional<MomentRatio>& r) {
        if (!r || !(r->level > 0)) return;
        Step& s = steps[static_cast<int>(std::floor(20 * std::log10(r->level)))];
        s.top = std::max(s.top, r->top);
        s.bottom = std::min(s.bottom, r->bottom);
        s.lowest = std::min(s.lowest, r->level);
        ++s.chunks;
    }
    void merge(const MomentExtremes& o) {
        for (const auto& [k, t] : o.steps) {
            Step& s = steps[k];
            s.top = std::max(s.top, t.top);
            s.bottom = std::min(s.bottom, t.bottom);
            s.lowest = std::min(s.lowest, t.lowest);
            s.chunks += t.chunks;
        }
    }
};

// What one piece of the recording gives. The sidebands are measured on the channel's
// samples; the envelope is their in-phase part (synchronous detection), averaged over the
// cycles of its period where it has one, and its extremes are found between the samples,
// on four times as many.
struct Piece {
    static constexpr auto fine = static_cast<std::uint64_t>(ChannelPlan::fine_factor);
    static constexpr std::uint64_t chunk = LevelTrack::chunk;
    std::uint64_t begin = 0, end = UINT64_MAX;  // the channel samples it owns
    EnvelopeStats envelope{std::nullopt};
    // The magnitude's extremes beside the in-phase part's: the envelope where the quadrature
    // part holds more than noise (AM stereo, the carrier's phase jumping).
    EnvelopeStats magnitude{std::nullopt};
    std::optional<CycleAverage> cycle;
    std::optional<CycleCheck> check;  // whether the averaged cycle explains the envelope
    // Where it does not: the envelope read in short runs of the tone's cycles.
    std::optional<RunPeaks> runs;
    ClickGuard clicks{fine};
    std::optional<SidebandStats> sidebands;
    LevelTrack level;
    using Moment = signal::Moment;
    std::map<std::uint64_t, Moment> moments;
    // The extremes of the chunks folded as they passed: an endless stream keeps a few
    // chunks, not one for each it ever had (as the level's track coarsens itself).
    MomentExtremes folded;
    std::unique_ptr<Synchronous> turn;
    std::unique_ptr<Interpolator> between;
    std::vector<Sample> turned, fine_out;
    std::vector<float> in_phase, magnitudes;
    // Turned samples from pending_first on, whose chunk is not yet known to hold the
    // carrier; whether each chunk's in-phase mean stands out, and whether the recent chunks
    // hold it (with both neighbours: the edge of a gap, where the channel's filter and the
    // carrier's phase ring, is left out as well).
    std::vector<Sample> pending;
    std::uint64_t pending_first = 0;
    std::map<std::uint64_t, bool> coherent, held;
    double q_sum = 0, qq_sum = 0;  // the quadrature part over what it owns
    std::uint64_t q_count = 0;
    CarrierDrift drift;                 // of the blocks it owns
    std::optional<PhaseWander> wander;  // in the quadrature part
    std::uint64_t read = 0, clipped = 0;
    // Of the samples it alone read (pieces read the recording overlapping a little): what
    // full scale cut is a share of the recording, the same however it was cut in pieces.
    std::uint64_t own_read = 0, own_clipped = 0;
    // r: the runs' own where the cycle has none (two tones too near for a run to part).
    Piece(const std::optional<CycleSettings>& c, std::optional<double> tone, double part_hz,
          double rate, double bandwidth, const std::optional<CycleSettings>& r) {
        if (c) cycle.emplace(*c);
        if (c) check.emplace(*c);
        if (c || r) runs.emplace(c ? *c : *r);
        if (tone) sidebands.emplace(rate, *tone, part_hz);
        wander.emplace(rate, wander_below_hz, wander_noise_share * bandwidth);
    }
    void set_range(std::uint64_t b, std::uint64_t e) {
        begin = b;
        end = e;
        envelope.set_range(b * fine, e == UINT64_MAX ? e : e * fine);
        magnitude.set_range(b * fine, e == UINT64_MAX ? e : e * fine);
        if (cycle) cycle->set_range(b, e);
        if (check) check->set_range(b, e);
        if (runs) runs->set_range(b, e);
        clicks.set_range(b, e);
        if (sidebands) sidebands->set_range(b, e);
    }
    std::uint64_t needed_until() const {
        const std::uint64_t fine_needed = envelope.needed_until();
        std::uint64_t e = fine_needed == UINT64_MAX ? UINT64_MAX : (fine_needed + fine - 1) / fine;
        if (cycle) e = std::max(e, cycle->needed_until());
        // A chunk is known to hold the carrier once the next one is whole; the samples
        // between of the last need some of the chunk after.
        if (e != UINT64_MAX) e = Synchronous::needed_until(((e - 1) / chunk + 3) * chunk);
        return std::max(e, sidebands ? sidebands->needed_until() : 0);
    }
    // The channel sample the piece's channel starts at: far enough before its own first
    // that the carrier's phase and the samples between are whole from there on, and the
    // chunk before its first whole.
    std::uint64_t first_output(const ChannelPlan& plan) const {
        const std::uint64_t lead = plan.fine_span();
        const std::uint64_t chunk_before = begin / chunk >= 1 ? (begin / chunk - 1) * chunk : 0;
        return Synchronous::first_needed(std::min(begin > lead ? begin - lead : 0, chunk_before));
    }
    void start(const ChannelPlan& plan, std::uint64_t first) {
        turn = std::make_unique<Synchronous>(first);
        between = std::make_unique<Interpolator>(plan.fine_taps, ChannelPlan::fine_factor,
                                                 turn->next_output());
        clicks.set_delay((plan.fine_taps.size() - 1) / 2);
        pending_first = turn->next_output();
    }
    void take(const std::vector<Sample>& out, std::uint64_t first) {
        if (sidebands) sidebands->push(out.data(), out.size(), first);
        turned.clear();
        turn->push(out.data(), out.size(), turned);
        follow();
        use(false);
    }
    void follow() {
        std::vector<std::pair<std::uint64_t, double>> f = turn->take_frequencies();
        std::erase_if(f, [&](const auto& b) {
            return b.first * Synchronous::block < begin || b.first * Synchronous::block >= end;
        });
        drift.add(f);
    }
    // Adds what a piece further on found.
    void merge(const Piece& later) {
        envelope.merge(later.envelope);
        magnitude.merge(later.magnitude);
        if (cycle) cycle->merge(*later.cycle);
        if (check) check->merge(*later.check);
        if (runs) runs->merge(*later.runs);
        clicks.merge(later.clicks);
        q_sum += later.q_sum;
        qq_sum += later.qq_sum;
        q_count += later.q_count;
        if (sidebands) sidebands->merge(*later.sidebands);
        read += later.read;
        clipped += later.clipped;
        own_read += later.own_read;
        own_clipped += later.own_clipped;
        level.merge(later.level);
        drift.merge(later.drift);
        if (wander) wander->merge(*later.wander);
        for (const auto& [c, l] : later.moments) {
            Moment& mo = moments[c];
            mo.sum += l.sum;
            mo.n += l.n;
            if (l.top > mo.top) {
                mo.top = l.top;
                mo.top_at = l.top_at;
            }
            if (l.bottom < mo.bottom) {
                mo.bottom = l.bottom;
                mo.bottom_at = l.bottom_at;
            }
            mo.folded = mo.folded || l.folded;
        }
        folded.merge(later.folded);
        // Pieces merge in their order: all before the later one's end is whole now.
        if (later.end != UINT64_MAX) thin(1, later.end);
    }
    // At the recording's end: the carrier's phase over what is left.
    void finish() {
        turned.clear();
        turn->finish(turned);
        follow();
        use(true);
    }
    void use(bool at_end) {
        pending.insert(pending.end(), turned.begin(), turned.end());
        const std::uint64_t pending_end = pending_first + pending.size();
        const auto is_coherent = [&](std::uint64_t c) {
            const auto it = coherent.find(c);
            return it == coherent.end() || it->second;  // none there: the recording's ends
        };
        for (;;) {
            const std::uint64_t c = pending_first / chunk;
            const std::uint64_t c_end = std::min((c + 1) * chunk, pending_end);
            if (c_end == pending_first || (!at_end && c_end < (c + 1) * chunk)) return;
            if (!coherent.count(c))
                coherent[c] = LevelTrack::stands(pending.data(), c_end - pending_first);
            // The next chunk, whole, or the recording's end.
            const std::uint64_t next_end = std::min((c + 2) * chunk, pending_end);
            if (!at_end && next_end < (c + 2) * chunk) return;
            if (next_end > c_end && !coherent.count(c + 1))
                coherent[c + 1] =
                    LevelTrack::stands(pending.data() + (c_end - pending_first), next_end - c_end);
            const bool stands =
                is_coherent(c) && is_coherent(c + 1) && (c == 0 || is_coherent(c - 1));
            forward(c, c_end - pending_first, stands, is_coherent(c));
            pending.erase(pending.begin(),
                          pending.begin() + static_cast<std::ptrdiff_t>(c_end - pending_first));
            pending_first = c_end;
            coherent.erase(coherent.begin(), coherent.lower_bound(c));
        }
    }
    // A chunk's samples (n of them, from pending's start) to the estimates: all of them to
    // the samples between, whose flow must not break; where the carrier stands, to the rest.
    // The chunks from `first` on whose neighbours are whole before the channel sample
    // whole_end are folded into the piece's extremes; each is let go once both its
    // neighbours are folded, or are none and take no more samples.
    void thin(std::uint64_t first, std::uint64_t whole_end) {
        for (auto& [k, mo] : moments) {
            if ((k + 2) * chunk > whole_end) break;
            if (k < first || mo.folded) continue;
            folded.add(moment_ratio(moments, k));
            mo.folded = true;
        }
        const auto done = [&](std::uint64_t k) {
            const auto it = moments.find(k);
            return it == moments.end() ? (k + 1) * chunk <= whole_end : it->second.folded;
        };
        for (auto it = moments.begin();
             it != moments.end() && (it->first + 2) * chunk <= whole_end;) {
            const std::uint64_t k = it->first;
            if (it->second.folded && (k == 0 || done(k - 1)) && done(k + 1))
                it = moments.erase(it);
            else
                ++it;
        }
    }
    void forward(std::uint64_t c, std::size_t n, bool stands, bool coherent_now) {
        // The samples between lag far less than a chunk behind c, the one now come; where
        // pieces meet, the chunks split between them, and those beside, wait for the merge.
        if (c >= 2) thin((begin + chunk - 1) / chunk + 1, std::min(end, (c - 2) * chunk));
        const std::uint64_t first = pending_first;
        held[c] = stands;
        std::uint64_t owned = 0;
        double i_sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (first + i >= begin && first + i < end) {
                ++owned;
                i_sum += pending[i].real();
                if (!stands) continue;
                moments[c].sum += pending[i].real();
                ++moments[c].n;
                const double q = pending[i].imag();
                q_sum += q;
                qq_sum += q * q;
                ++q_count;
            }
        if (owned > 0) level.add(c, owned, stands, !coherent_now, i_sum);
        if (stands && cycle) cycle->push(pending.data(), n, first);
        if (stands && wander) wander->push(pending.data(), n, first, begin, end);
        if (stands && check) check->push(pending.data(), n, first);
        if (stands && runs) runs->push(pending.data(), n, first);
        if (stands) clicks.push(pending.data(), n, first);
        fine_out.clear();
        const std::uint64_t fine_first = between->next_output();
        between->push(pending.data(), n, fine_out);
        // Runs of the samples between whose chunk holds the carrier.
        std::size_t from = 0;
        const auto flush = [&](std::size_t to) {
            if (to > from) {
                in_phase.resize(to - from);
                magnitudes.resize(to - from);
                Moment* moment = nullptr;  // of the chunk last looked up
                std::uint64_t moment_of = UINT64_MAX;
                for (std::size_t i = from; i < to; ++i) {
                    in_phase[i - from] = fine_out[i].real();
                    magnitudes[i - from] = magnitude_of(fine_out[i]);
                    const std::uint64_t at = fine_first + i;
                    if (at < begin * fine || (end != UINT64_MAX && at >= end * fine)) continue;
                    if (at / fine / chunk != moment_of) {
                        moment_of = at / fine / chunk;
                        moment = &moments[moment_of];
                    }
                    Moment& mo = *moment;
                    if (in_phase[i - from] > mo.top) {
                        mo.top = in_phase[i - from];
                        mo.top_at = at;
                    }
                    if (in_phase[i - from] < mo.bottom) {
                        mo.bottom = in_phase[i - from];
                        mo.bottom_at = at;
                    }
                }
                envelope.push(in_phase.data(), in_phase.size(), fine_first + from);
                magnitude.push(magnitudes.data(), magnitudes.size(), fine_first + from);
                clicks.push_fine(in_phase.data(), in_phase.size(), fine_first + from);
            }
        };
        std::uint64_t looked = UINT64_MAX;  // the chunk last looked up, and whether it holds
        bool holds = false;
        for (std::size_t i = 0; i < fine_out.size(); ++i) {
            if (const std::uint64_t k = (fine_first + i) / fine / chunk; k != looked) {
                const auto it = held.find(k);
                looked = k;
                holds = it != held.end() && it->second;
            }
            if (!holds) {
                flush(i);
                from = i + 1;
            }
        }
        flush(fine_out.size());
        held.erase(held.begin(), held.lower_bound(c > 0 ? c - 1 : 0));
    }
};

// Feeds the channel from the source until the piece has all it needs or the source ends.
// The first `own` samples it reads are its own (all of them where UINT64_MAX): the next
// piece reads on from there.
void run(SampleSource& source, const ChannelPlan& plan, std::uint64_t first_input, Piece& piece,
         const std::vector<Sample>* prefix, std::atomic<std::uint64_t>& done,
         std::uint64_t own = UINT64_MAX) {
    Channel channel(plan, first_input);
    piece.start(plan, channel.next_output());
    std::uint64_t fed = 0, got = 0;
    std::optional<Seen> owned;
    // A read stops where its own samples end, to count what full scale cut in them alone.
    const auto read = [&](Sample* x) {
        const std::size_t n = source.read(
            x, own == UINT64_MAX || got >= own
                   ? block
                   : static_cast<std::size_t>(std::min<std::uint64_t>(block, own - got)));
        got += n;
        if (!owned && own != UINT64_MAX && got >= own) owned = source.seen();
        return n;
    };
    try {
        std::vector<Sample> in(block), out;
        const auto feed = [&](const Sample* x, std::size_t n) {
            out.clear();
            const std::uint64_t first = channel.next_output();
            channel.push(x, n, out);
            piece.take(out, first);
            done += n;
            fed += n;
        };
        if (prefix)
            for (std::size_t at = 0; at < prefix->size(); at += block)
                feed(prefix->data() + at, std::min(block, prefix->size() - at));
        bool ended = false;
        while (channel.next_output() < piece.needed_until()) {
            const std::size_t n = read(in.data());
            if (n == 0) {
                piece.finish();
                ended = true;
                break;
            }
            feed(in.data(), n);
        }
        // What it owns beyond what it needed (the recording's last samples, after the last
        // the channel gives) is still counted.
        while (!ended && !owned) {
            const std::size_t n = read(in.data());
            if (n == 0) break;
            done += n;
            fed += n;
        }
    } catch (...) {
        done -= fed;  // to be read again
        throw;
    }
    piece.read = source.seen().samples;
    piece.clipped = source.seen().clipped;
    piece.own_read = owned ? owned->samples : piece.read;
    piece.own_clipped = owned ? owned->clipped : piece.clipped;
}

}  // namespace

namespace {

// Isolated impulses set neither extreme: they are looked for away from them.
void leave_out_clicks(Measurement& m, const ClickGuard& guard, bool at_gaps) {
    const Clicks clicks = guard.clicks();
    EnvelopeFigures& e = m.envelope;
    if (clicks.count == 0 || e.e_car <= 0) return;
    const double with_max = e.e_max, with_min = e.e_min;
    if (clicks.e_max && *clicks.e_max < e.e_max) e.e_max = *clicks.e_max;
    if (clicks.e_min && *clicks.e_min > e.e_min) e.e_min = *clicks.e_min;
    if (e.e_max == with_max && e.e_min == with_min) return;
    // Abrupt changes of the envelope itself are the modulation's, no impulse from outside it.
    const std::size_t impulses = clicks.count - clicks.steps;
    const std::string steps =
        std::to_string(clicks.steps) +
        " abrupt changes of the envelope itself (a tone or its level switched unshaped, as "
        "keying that clicks), which ring in the channel's filter,";
    const std::string what =
        at_gaps
            ? std::to_string(clicks.count) + " steps where samples were lost (each like a click)"
        : clicks.steps == 0 ? std::to_string(clicks.count) + " isolated impulses (clicks)"
        : impulses == 0     ? steps
                            : std::to_string(impulses) + " isolated impulses (clicks) and " + steps;
    char text[600];
    std::snprintf(text, sizeof text,
                  "%s stand out of the envelope: E-MAX and E-MIN are its highest and lowest "
                  "points away from them (with them %.1f %% positive, %.1f %% negative)",
                  what.c_str(), 100 * (with_max - e.e_car) / e.e_car,
                  100 * (e.e_car - with_min) / e.e_car);
    m.notes.push_back(text);
}

// A carrier whose phase wanders faster than the turn follows it (a receiver's phase noise,
// incidental FM) fills the quadrature part with more than the channel's noise, and the C/N
// taken from it reads low; the in-phase part, and so the figures and their uncertainty, do
// not hold it. Where the wander under a few hundred hertz makes most of the quadrature
// part, the C/N is of the rest, with a note; a wander whose faster part reaches on past
// that (a random walk, as a cheap tuner's LO) leaves it in the rest, and the floor of the
// quadrature part's spectrum above, between its lines, is then the channel's noise.
void take_phase_wander(Measurement& m, const Piece& all, const ChannelPlan& plan,
                       std::optional<double> in_phase_cn_db) {
    if (!all.wander || !m.cn_db || *m.cn_db >= wander_cn_db || !(m.envelope.e_car > 0)) return;
    const std::optional<double> wander = all.wander->variance();
    if (!wander) return;
    const double car2 = m.envelope.e_car * m.envelope.e_car;
    // The quadrature part's variance the C/N was taken from.
    const double whole = car2 / (4 * m.bandwidth * std::pow(10.0, *m.cn_db / 10)) * plan.noise_hz();
    if (*wander < wander_share * whole) return;
    const double least = whole * std::pow(10.0, -wander_most_db / 10);
    double rest = std::max(whole - *wander, least);
    // The floor of its spectrum, or the in-phase part's own noise beside the averaged
    // cycle, which the wander leaves almost whole: the least of them, where under the rest.
    const std::optional<double> floor = all.wander->floor_per_hz();
    double beside = floor ? *floor * plan.noise_hz() : HUGE_VAL;
    if (in_phase_cn_db)
        beside = std::min(beside, car2 / (4 * m.bandwidth * std::pow(10.0, *in_phase_cn_db / 10)) *
                                      plan.noise_hz());
    const bool of_floor = beside < rest;
    if (of_floor) rest = std::max(beside, least);
    const double quadrature_cn = *m.cn_db;
    m.cn_db = std::min(120.0, 10 * std::log10(car2 / (4 * rest / plan.noise_hz() * m.bandwidth)));
    const std::string of =
        of_floor ? "the C/N is of the noise beside it, in the in-phase part or the quadrature "
                   "part's floor between " +
                       hz_text(wander_below_hz) + " and " +
                       hz_text(std::round(wander_noise_share * m.bandwidth)) + " (" +
                       points_text(quadrature_cn) + " dB from the whole)"
                 : "the C/N is of the rest (" + points_text(quadrature_cn) +
                       " dB from the whole), and is a lower bound where the wander reaches past " +
                       hz_text(wander_below_hz);
    // Of the quadrature part as measured. A wander rides on the whole envelope: where that
    // would make more than all of it, the slow swing does not ride on the envelope (another
    // carrier beating slowly with it), and what stands under wander_below_hz is said.
    const double q_n = static_cast<double>(std::max<std::uint64_t>(1, all.q_count));
    const double q_whole = all.qq_sum / q_n - (all.q_sum / q_n) * (all.q_sum / q_n);
    if (q_whole > 0 && *wander <= q_whole) {
        m.notes.push_back(
            "the carrier's phase wanders (a receiver's phase noise or incidental FM): " +
            points_text(100 * *wander / q_whole) +
            " % of the quadrature part, which the in-phase part and the figures do not hold; " +
            of);
        return;
    }
    const double slow = all.wander->slow_variance().value_or(0);
    m.notes.push_back(
        "the quadrature part swings slowly, more than a wander of the carrier's "
        "phase riding on the envelope would (another carrier beating slowly with "
        "it?): what stands under " +
        hz_text(wander_below_hz) + " makes " +
        (q_whole > 0 ? points_text(std::min(100.0, 100 * slow / q_whole)) + " %"
                     : std::string("most")) +
        " of it; " + of);
}

// What the check said of the extremes holds no more where the runs read the envelope.
std::string said_in_runs(std::string note) {
    const std::string extremes = ": E-MAX and E-MIN are the envelope's extremes";
    if (note.ends_with(extremes)) note.resize(note.size() - extremes.size());
    return note + ": E-MAX and E-MIN are read from runs of the tone's cycles instead";
}

// The figures from the runs: each run of the tone's cycles fitted on its own, against the
// carrier as it stands there and on the tone's phase of its moment. Where they agree the
// depth is their mean; else (a tone keyed or raised, runs smeared where samples were lost)
// the peaks are what the highest runs read, with their spread in the uncertainty.
void take_runs(Measurement& m, const RunFigures& r) {
    EnvelopeFigures& e = m.envelope;
    const double negative = std::min(100.0, r.negative);
    e.e_max = e.e_car * (1 + r.positive / 100);
    e.e_min = e.e_car * (1 - negative / 100);
    m.positive_uncertainty = r.positive_uncertainty + method_floor;
    m.negative_uncertainty = r.negative_uncertainty + method_floor;
    m.folds = r.negative > 100 + r.negative_uncertainty;
    if (!m.folds && r.negative + r.negative_uncertainty >= 100)
        m.notes.push_back(noise_zero_note(r.negative_uncertainty));
    char text[500];
    std::snprintf(text, sizeof text,
                  "E-MAX and E-MIN are read from %llu runs of %llu cycles of the tone (%.0f ms "
                  "each), each fitted on its own against the carrier as it stands there and on "
                  "the tone's phase of its moment: %s",
                  static_cast<unsigned long long>(r.runs),
                  static_cast<unsigned long long>(r.cycles), 1000 * r.seconds,
                  r.positive_agrees && r.negative_agrees
                      ? "they agree within their noise (the one average over the recording "
                        "smears where the tone or the carrier wanders), and the figures are "
                        "their mean"
                      : "their depth is not the same in all (the tone keyed, its level moved, "
                        "samples lost), and the figures are what the highest of them read");
    m.notes.push_back(text);
    if (r.left_out > 0)
        m.notes.back() += "; " + count_text(r.left_out, "run") +
                          " that held an impulse (a click, or a step where samples were lost) "
                          "left out";
}

// Two tones with no common period read in runs that each hold both: where the runs agree
// it was one tone whose phase jumps or wanders, which the spectrum showed as two; else the
// two beat, and each run reads them together, the farther one a little low for being off
// the run's frequency (which the uncertainty holds).
void two_tones_in_runs(Measurement& m, const RunFigures& r) {
    const auto it = std::find_if(m.notes.begin(), m.notes.end(),
                                 [](const std::string& n) { return n.starts_with("two tones, "); });
    if (it == m.notes.end() || m.tones_hz.size() != 2) return;
    const std::string two =
        hz_text(std::round(m.tones_hz[0])) + " and " + hz_text(std::round(m.tones_hz[1]));
    if (r.positive_agrees && r.negative_agrees) {
        *it = "the envelope's spectrum shows two tones, " + two +
              ", yet runs of the tone's cycles that hold both read one depth all through: it is "
              "one tone whose phase jumps (samples lost?) or wanders";
        return;
    }
    const double x = std::numbers::pi * std::fabs(m.tones_hz[1] - m.tones_hz[0]) * r.seconds;
    const double lost = x > 0 ? 1 - std::sin(x) / x : 0;
    const EnvelopeFigures& e = m.envelope;
    m.positive_uncertainty += lost * 100 * (e.e_max - e.e_car) / e.e_car;
    m.negative_uncertainty += lost * 100 * (e.e_car - e.e_min) / e.e_car;
    *it = "two tones, " + two +
          ", with no common period short against the recording, so near that a run of the "
          "tone's cycles holds both: E-MAX and E-MIN are read from the runs, the two together";
}

// The envelope's figures from what the pieces found: the averaged cycle where the envelope
// has a period, else the extremes of the in-phase part; each with its uncertainty.
// Returns whether something beat with the tones found, so that their averaged cycle was
// left for the extremes (and the sidebands hold that too).
// noise_points: what noise peaks put on the extremes against E-CAR, where they are taken.
bool take_figures(Measurement& m, Piece& all, const ChannelPlan& plan,
                  const MeasureSettings& settings, const Tones& found,
                  std::optional<double> modulation_hz, double& noise_points,
                  std::optional<RunFigures>& in_runs) {
    noise_points = 0;
    in_runs.reset();
    const std::optional<CycleFigures> c = all.cycle ? all.cycle->figures() : std::nullopt;
    // The averaged cycle must hold the envelope's variation, as the tones found did over
    // the start: where it holds much less, another tone too near to be told apart there
    // (or a tone that wanders) beats with them, and the average wipes it out.
    const bool beaten = c && c->cycles > 0 && !settings.tone_hz && c->share < cycle_holds;
    // Beside that, blocks of the envelope that go beyond the averaged cycle say what it
    // left out (a tone that drifts, hum, a tone keyed or raised, samples lost, too few
    // cycles).
    const std::optional<CycleVerdict> unexplained =
        c && c->cycles > 0 && all.check ? all.check->verdict(*c, all.clicks.impulses())
                                        : std::nullopt;
    // Samples lost: no other tone, and the steps at the gaps' edges are no clicks.
    const bool gaps = unexplained && unexplained->gaps;
    const bool extremes = !(c && c->cycles > 0 && !beaten && !unexplained);
    // Where the one average does not hold, the runs of the tone's cycles read the envelope
    // each against its own carrier and phase; isolated impulses would ride on the runs they
    // fall in, so only without them (or where they are the steps of samples lost).
    RunFigures run_figures;
    bool runs = false;
    if (extremes && all.runs)
        if (const std::optional<RunFigures> r = all.runs->figures(all.clicks.impulses())) {
            // Where most runs leave out what rides on the envelope beside the tone, the
            // runs do not hold it either: its extremes then.
            if (static_cast<double>(r->unfit) <= most_unfit * static_cast<double>(r->runs)) {
                run_figures = *r;
                runs = true;
            } else {
                m.notes.push_back(
                    "runs of the tone's cycles do not hold the envelope either: in " +
                    std::to_string(r->unfit) + " of " + count_text(r->runs, "run") +
                    " its samples reach beyond the run's fitted cycle by more than the noise "
                    "(something beside the tone's harmonics rides on it), so the figures "
                    "are the envelope's extremes");
            }
        }
    if (beaten && !gaps)
        m.notes.push_back("the averaged cycle of the " + hz_text(std::round(m.tones_hz.front())) +
                          " tone holds only " + percent_text(c->share) +
                          " % of the envelope's variation: another tone too near it to be told "
                          "apart at this length (or a tone that wanders) beats with it, so " +
                          (runs ? std::string("the sideband figures are left out")
                                : std::string("E-MAX and E-MIN are the envelope's extremes and "
                                              "the sideband figures are left out")));
    // The extremes. Where the quadrature part holds clearly more than the floor of its
    // spectrum between its lines, it holds more than noise (the carrier's phase wandering
    // or jumping, or modulation in it): the envelope is then the magnitude of both parts,
    // as a diode detector sees it, and the noise that rides on it is the floor's.
    const double q_n = static_cast<double>(std::max<std::uint64_t>(1, all.q_count));
    const double q_whole = std::max(0.0, all.qq_sum / q_n - (all.q_sum / q_n) * (all.q_sum / q_n));
    const std::optional<double> floor_per_hz =
        all.wander ? all.wander->floor_per_hz() : std::nullopt;
    const double floor_noise = floor_per_hz ? *floor_per_hz * plan.noise_hz() : 0;
    const bool quadrature_floor = extremes && all.q_count > 0 && floor_noise > 0 &&
                                  q_whole > quadrature_holds_more * floor_noise;
    // At gaps in the samples the magnitude steps too, where only the in-phase part's
    // steps are found and left out as clicks are.
    const bool of_magnitude = quadrature_floor && !gaps && !runs;
    if (of_magnitude) {
        const EnvelopeFigures both = all.magnitude.figures();
        m.envelope.e_max = both.e_max;
        m.envelope.e_car = both.e_car;
        m.envelope.e_min = both.e_min;
    } else if (extremes && !runs) {
        leave_out_clicks(m, all.clicks, gaps);
    }
    if (unexplained) {
        m.notes.push_back(runs ? said_in_runs(unexplained->note) : unexplained->note);
        m.unexplained = true;
        if (unexplained->few_cycles) m.envelope.e_car = (m.envelope.e_max + m.envelope.e_min) / 2;
    }
    if (c && c->cycles > 0 && !beaten && !unexplained) {
        if (settings.tone_hz && c->fundamental_db < tone_stands_db) {
            std::string there = "no tone stands out of it";
            if (!found.hz.empty()) there = "the strongest tone in it is at " + hz_text(found.hz[0]);
            throw BadInput("has no " + hz_text(*settings.tone_hz) +
                           " tone standing in its envelope (" + there + ")");
        }
        m.envelope.e_max = c->e_max;
        m.envelope.e_car = c->e_car;
        m.envelope.e_min = c->e_min;
        m.envelope.cycles = c->cycles;
        m.positive_uncertainty = figure_uncertainty(c->positive_sd);
        m.negative_uncertainty = figure_uncertainty(c->negative_sd);
        m.cn_db = c->cn_db;
        m.folds = c->folds;
        m.turns_over = c->trough < -turned_over * c->e_car;
        m.distortion = c->distortion;
        if (c->phase_swing > least_phase_swing) m.notes.push_back(phase_swing_note(c->phase_swing));
        // A modulator driven past 100 % that cuts the envelope flat at 0: its mean, E-CAR,
        // then stands above the carrier the rest of the cycle stands on.
        if (c->flat_share >= cut_flat_share && c->fitted_carrier && *c->fitted_carrier > 0 &&
            c->e_car > *c->fitted_carrier) {
            char text[400];
            std::snprintf(text, sizeof text,
                          "the envelope is cut flat at 0 for %.0f %% of each cycle: E-CAR, its "
                          "mean, stands %.1f %% above the carrier the rest of the cycle fits "
                          "(%.4g), so the positive peak reads low: %.1f %% against that carrier",
                          100 * c->flat_share, 100 * (c->e_car / *c->fitted_carrier - 1),
                          *c->fitted_carrier,
                          100 * (c->e_max - *c->fitted_carrier) / *c->fitted_carrier);
            m.notes.push_back(text);
        }
        const double worst = std::max(m.positive_uncertainty, m.negative_uncertainty);
        if (worst > noted_uncertainty)
            m.notes.push_back("the figures are limited by noise (C/N " + points_text(*m.cn_db) +
                              " dB in the channel): a recording " +
                              points_text(std::ceil(worst * worst / 4)) +
                              " times as long would bring them within 2 points");
        if (c->phase_swing > least_phase_swing && c->tones_only && c->carrier_line > 0)
            turned_sidebands(m, c->carrier_line);
    } else if (all.q_count > 0 && m.envelope.e_car > 0) {
        // The extremes: noise peaks ride on them, about this many standard deviations.
        const double n = q_n;
        double noise = q_whole;
        if (quadrature_floor) {
            noise = floor_noise;
            m.notes.push_back(
                "the quadrature part holds " + points_text(10 * std::log10(q_whole / noise)) +
                " dB more than the channel's noise (the carrier's phase wandering or jumping, "
                "or modulation in it: AM stereo or phase modulation?): " +
                std::string(of_magnitude ? "E-MAX, E-CAR and E-MIN are of the magnitude of both "
                                           "parts, as a diode detector sees it, and "
                                         : "") +
                "the C/N and the uncertainty are of the floor of its spectrum between " +
                hz_text(wander_below_hz) + " and " +
                hz_text(std::round(wander_noise_share * m.bandwidth)));
        }
        const double seconds = n / plan.out_rate;
        const double independent = std::max(2.0, plan.noise_hz() * seconds);
        const double peak = std::sqrt(2 * std::log(independent));
        const double u = 100 * std::sqrt(noise) * peak / m.envelope.e_car + method_floor;
        m.positive_uncertainty = m.negative_uncertainty = u;
        noise_points = u - method_floor;
        const double per_hz = noise / plan.noise_hz();
        m.cn_db = std::min(120.0, 10 * std::log10(m.envelope.e_car * m.envelope.e_car /
                                                  std::max(4 * per_hz * m.bandwidth, 1e-300)));
        if (runs) {
            take_runs(m, run_figures);
            in_runs = run_figures;
        } else {
            // Said only where the in-phase part goes below 0 by more than noise takes it.
            m.folds = m.envelope.e_min < -noise_points / 100 * m.envelope.e_car;
            if (!m.folds && m.envelope.e_min <= 0) m.notes.push_back(noise_zero_note(noise_points));
            // As far as the station's own sidebands reach, or its tones, whichever is farther:
            // a channel narrower than either cuts the modulation away.
            if (!m.tones_hz.empty())
                modulation_hz = std::max(modulation_hz.value_or(0),
                                         *std::max_element(m.tones_hz.begin(), m.tones_hz.end()));
            // The noise on the extremes goes with the root of the channel's width; a channel
            // narrower than the modulation would cut it away, whatever it did to the noise.
            const double narrower = std::ceil(u * u / 4);
            std::string advice = "a channel " + points_text(narrower) +
                                 " times narrower (--bandwidth) would bring them within 2 points";
            if (modulation_hz && m.bandwidth / narrower < *modulation_hz) {
                const double least = std::ceil(*modulation_hz);
                advice = least < m.bandwidth
                             ? "the modulation reaches " + hz_text(least) +
                                   ", so a --bandwidth of " + hz_text(least) +
                                   " (no narrower) would bring them to about " +
                                   points_text(u * std::sqrt(least / m.bandwidth)) + " points"
                             : "the modulation reaches " + hz_text(least) +
                                   ", so no narrower channel can help: only a higher C/N will";
            }
            if (u > noted_uncertainty)
                m.notes.push_back("the figures are limited by noise (C/N " + points_text(*m.cn_db) +
                                  " dB in the channel): E-MAX and E-MIN are the highest and lowest "
                                  "points, on which noise peaks ride; " +
                                  advice);
        }
    }
    if (!quadrature_floor)
        take_phase_wander(m, all, plan,
                          c && c->cycles > 0 && !beaten && !unexplained
                              ? std::optional<double>(c->in_phase_cn_db)
                              : std::nullopt);
    // Noise under an 8-bit receiver's step leaves the steps in the envelope, the same in
    // every cycle, where averaging cannot take them away.
    if (all.q_count > 0) {
        const auto n = static_cast<double>(all.q_count);
        const double channel_noise =
            std::max(0.0, all.qq_sum / n - (all.q_sum / n) * (all.q_sum / n));
        if (const std::optional<double> u = step_uncertainty(m.info, plan.rate, plan.noise_hz(),
                                                             channel_noise, m.envelope.e_car)) {
            m.positive_uncertainty += *u;
            m.negative_uncertainty += *u;
            m.notes.push_back(step_note(*u));
        }
    }
    if (m.turns_over)
        m.notes.push_back(
            "the envelope folds through 0 (the carrier's phase turns over): the negative "
            "peak is 100 % and beyond");
    else if (m.folds)
        m.notes.push_back(reaches_zero_note);
    return beaten;
}

// What a receiver cutting its samples at full scale can have taken off the figures, in
// points: the tone that, on the carrier read, would put this share of the samples at full
// scale with the carrier's phase turning through all angles (the most a share allows: a
// carrier standing still at one angle cuts every crest above full scale), the crest it had
// and what the cut took off the mean.
// Where the envelope in the channel stands below full scale, its crests were not cut (a
// crest cut at full scale still reads full scale in the channel: the square a receiver
// cuts to holds the circle): what full scale cut are the peaks of the noise over the whole
// recorded band (raw_noise: a raw sample's, each part), which take off each cut sample at
// most what a Gaussian's tail beyond full scale holds, and at the crest at most the cut
// samples' share of the channel's samples there, were they all at the crests.
std::pair<double, double> clipping_bounds(const EnvelopeFigures& e, bool real, double share,
                                          double raw_noise, double crest_share) {
    const double c = e.e_car;
    if (!(c > 0) || c >= 1) return {100.0, 100.0};
    if (e.e_max < 1 && raw_noise > 0) {
        const double sigma = std::sqrt(raw_noise), gap = 1 - e.e_max;
        const double excess = std::min(0.8 * sigma, raw_noise / gap);
        const double at_crest = std::min(1.0, share / crest_share);
        return {100 * (at_crest + share) * excess / c, 100 * share * excess / c};
    }
    const double read = (e.e_max - c) / c;
    constexpr int steps = 720;
    const auto level = [&](double m, int j) {
        return c * (1 + m * std::cos(2 * std::numbers::pi * j / steps));
    };
    // The share of angles at which an envelope v puts a sample at full scale.
    const auto cut = [&](double v) {
        if (v <= 1) return 0.0;
        if (real) return std::acos(1 / v) * 2 / std::numbers::pi;
        return v >= std::sqrt(2.0) ? 1.0 : std::acos(1 / v) * 4 / std::numbers::pi;
    };
    const auto at_full_scale = [&](double m) {
        double sum = 0;
        for (int j = 0; j < steps; ++j) sum += cut(level(m, j));
        return sum / steps;
    };
    double lo = read, hi = std::max(read, 1.0);
    while (at_full_scale(hi) < share && hi < 100) hi *= 2;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (at_full_scale(mid) < share ? lo : hi) = mid;
    }
    double above = 0;  // of the mean, what lay above full scale
    for (int j = 0; j < steps; ++j) above += std::max(0.0, level(hi, j) - 1);
    const double lost = above / steps / c;
    return {100 * (hi - read + lost * (1 + hi)), 100 * lost * (1 + e.e_min / c)};
}

// What the carrier's level did: stretches without it (the absolute levels and the C/N are
// of where it stands), and a level that moves (a transmitter coming up, fading, a gain
// step). The averaged cycle is taken against the carrier as it stands in each cycle; the
// extremes only against its mean, and then read too far apart.
// The envelope's highest and lowest points against the carrier at their moments: the chunks
// folded as they passed, and those kept.
MomentExtremes moment_extremes(const std::map<std::uint64_t, Moment>& moments,
                               MomentExtremes folded) {
    for (const auto& [c, mo] : moments)
        if (!mo.folded) folded.add(moment_ratio(moments, c));
    return folded;
}

// The extremes against the carrier at their moments. The noise on them goes up as the
// carrier fades (noise_points against E-CAR, as E-CAR over the level): where it fades so far
// that noise peaks make the extremes, those stretches are left out, and the uncertainty is
// the noise where the rest fades most. A fold is said only where the in-phase part goes
// below 0 by more than the noise at its moment.
void take_moments(Measurement& m, const MomentExtremes& moment, double noise_points) {
    const double e_car = m.envelope.e_car;
    const auto noise_at = [&](const MomentExtremes::Step& s) {
        return noise_points * e_car / s.lowest;
    };
    std::uint64_t chunks = 0;
    for (const auto& step : moment.steps) chunks += step.second.chunks;
    // The level it stands at or above for a share of the recording: a fade's crest, not the
    // one chunk a gain step or a click may raise.
    double reference = 0;
    std::uint64_t above = 0;
    for (auto it = moment.steps.rbegin();
         it != moment.steps.rend() &&
         static_cast<double>(above) < reference_share * static_cast<double>(chunks);
         ++it) {
        above += it->second.chunks;
        reference = it->second.lowest;
    }
    const double most = std::max(faded_noise * noise_points * e_car / reference, noted_uncertainty);
    double top = -HUGE_VAL, bottom = HUGE_VAL, kept_noise = 0;
    std::uint64_t left_out = 0;
    bool folds = false;
    double faded_to = HUGE_VAL;
    const auto keep = [&](const MomentExtremes::Step& step) {
        faded_to = std::min(faded_to, step.lowest);
        top = std::max(top, step.top);
        bottom = std::min(bottom, step.bottom);
        kept_noise = std::max(kept_noise, noise_at(step));
    };
    for (const auto& [k, step] : moment.steps) {
        folds = folds || step.bottom < -noise_at(step) / 100;
        if (noise_at(step) > most)
            left_out += step.chunks;
        else
            keep(step);
    }
    // A faded stretch whose crests or troughs stand beyond the rest's by more than its own
    // noise can reach holds modulation the rest does not (selective fading deepens it where
    // the carrier fades): it is read, not left out.
    const double kept_top = top, kept_bottom = bottom;
    for (const auto& [k, step] : moment.steps) {
        const double reach = noise_at(step) / 100;
        if (noise_at(step) <= most ||
            (step.top - kept_top <= reach && kept_bottom - step.bottom <= reach))
            continue;
        left_out -= step.chunks;
        keep(step);
    }
    m.envelope.e_max = top * e_car;
    m.envelope.e_min = folds ? 0 : std::max(0.0, bottom) * e_car;
    m.positive_uncertainty += kept_noise - noise_points;
    m.negative_uncertainty += kept_noise - noise_points;
    std::erase(m.notes, std::string(reaches_zero_note));
    std::erase_if(m.notes, [](const std::string& n) { return n.starts_with(noise_zero_start); });
    m.folds = folds;
    if (folds)
        m.notes.push_back(reaches_zero_note);
    else if (bottom <= 0)
        m.notes.push_back(noise_zero_note(kept_noise));
    if (left_out > 0) {
        char text[400];
        std::snprintf(
            text, sizeof text,
            "the carrier fades more than %.1f dB below the level it stands at for "
            "%.0f %% of the time, for %s %% of the recording, where noise peaks ride "
            "on the envelope more than %.1f times as high: E-MAX and E-MIN are of the "
            "rest",
            20 * std::log10(reference / faded_to), 100 * reference_share,
            percent_text(static_cast<double>(left_out) / static_cast<double>(chunks)).c_str(),
            faded_noise);
        m.notes.push_back(text);
    }
}

// Returns whether the carrier's phase was lost where its frequency jumped.
bool take_level(Measurement& m, const LevelFigures& level, const ChannelPlan& plan,
                std::uint64_t skipped, std::uint64_t channel_starts_at,
                const std::optional<MomentExtremes>& moment, double noise_points, bool in_runs,
                const CarrierDrift& drift) {
    const auto at = [&](std::uint64_t n) {
        return static_cast<double>(channel_starts_at + plan.input_of(n)) / plan.rate;
    };
    // What the carrier was looked for in before it came on, and the gaps after. A gap the
    // carrier's frequency steps across is no carrier gone: it jumped (a receiver retuned, a
    // synthesiser relocking) and its phase was lost until the turn caught it again.
    double before = static_cast<double>(skipped) / plan.rate, gone = 0;
    const double edge = static_cast<double>(2 * LevelTrack::chunk) / plan.out_rate;
    std::vector<std::pair<double, double>> gaps;
    std::vector<double> jumps;  // where each begins
    double lost = 0;
    for (const auto& [a, b] : level.gaps) {
        const double s = at(a), e = at(b);
        if (e <= before) continue;
        if (s <= before + edge && gaps.empty() && (skipped > 0 || a == 0)) {
            before = e;
            continue;
        }
        if (const std::optional<double> step = drift.step_across(a, b, plan.out_rate);
            step && std::fabs(*step) >= jumped_hz) {
            lost += e - s;
            jumps.push_back(s);
            continue;
        }
        gone += e - s;
        gaps.push_back({s, e});
    }
    if (before > 0)
        m.notes.push_back("no carrier in the first " + seconds_text(before) +
                          " s: it is measured from there on");
    const std::string of_where = ": E-MAX, E-CAR, E-MIN and the C/N are of the " +
                                 seconds_text(static_cast<double>(level.standing) / plan.out_rate) +
                                 " s where it stands";
    if (!gaps.empty()) {
        std::string where =
            "from " + seconds_text(gaps[0].first) + " s to " + seconds_text(gaps[0].second) + " s";
        if (gaps.size() > 1)
            where += " and " + std::to_string(gaps.size() - 1) +
                     (gaps.size() == 2 ? " stretch" : " stretches") + " more";
        m.notes.push_back("no carrier for " + seconds_text(gone) + " s (" + where + ")" + of_where);
    }
    if (!jumps.empty()) {
        std::string where = "at " + seconds_text(jumps[0]) + " s";
        if (jumps.size() > 1)
            where += " and " + std::to_string(jumps.size() - 1) +
                     (jumps.size() == 2 ? " jump" : " jumps") + " more";
        m.notes.push_back(where +
                          ", where the carrier's frequency jumped, its phase was lost for " +
                          seconds_text(lost) +
                          " s until it was caught again; that stretch is left out" + of_where);
    }
    const bool lost_at_jump = !jumps.empty();
    if (!(level.lowest > 0) || !(level.highest > level.lowest)) return lost_at_jump;
    const double moves_db = 20 * std::log10(level.highest / level.lowest);
    if (moves_db <= level_moves_db) return lost_at_jump;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f dB", moves_db);
    if (m.envelope.cycles > 0 || in_runs) {
        m.notes.push_back(std::string("the carrier's level moves by ") + text +
                          " over the recording: the figures are taken against the carrier as "
                          "it stands in each " +
                          (in_runs ? "run" : "cycle") + ", E-CAR is its mean");
        return lost_at_jump;
    }
    // The extremes, each against the carrier of its own moment, in the recording's E-CAR so
    // that the levels printed go with the percentages.
    if (moment && !moment->steps.empty()) {
        take_moments(m, *moment, noise_points);
        m.notes.push_back(std::string("the carrier's level moves by ") + text +
                          " over the recording: E-MAX and E-MIN are the highest and lowest "
                          "points, each against the carrier as it stands at its moment, and "
                          "given against E-CAR its mean");
        return lost_at_jump;
    }
    // Isolated impulses were left out against the whole: the extremes are the highest and
    // lowest over the whole, the level's swing with them.
    const double swing = 100 * (level.highest - level.lowest) / m.envelope.e_car;
    m.positive_uncertainty += swing;
    m.negative_uncertainty += swing;
    m.notes.push_back(std::string("the carrier's level moves by ") + text +
                      " over the recording: E-MAX and E-MIN are the highest and lowest points "
                      "of it all, against E-CAR its mean, and the uncertainty holds the swing");
    return lost_at_jump;
}

// One tone with a symmetric envelope and little distortion: the envelope method and the
// sideband method must then agree within their uncertainty, or something the user should
// look at is there (phase modulation, a filter's slope, a spur on a sideband). An
// asymmetric or distorted envelope is normal on air: the sidebands hold the fundamental only.
void check_methods_agree(Measurement& m) {
    if (m.tones_hz.size() != 1 || m.envelope.e_car <= 0 || m.folds || m.unexplained) return;
    const double positive = (m.envelope.e_max - m.envelope.e_car) / m.envelope.e_car * 100;
    const double negative = (m.envelope.e_car - m.envelope.e_min) / m.envelope.e_car * 100;
    const double uncertainty = std::max(m.positive_uncertainty, m.negative_uncertainty);
    if (std::fabs(positive - negative) > 2 * uncertainty || m.distortion > most_distortion) return;
    const double total =
        (std::pow(10, m.sidebands->lsb_dbc / 20) + std::pow(10, m.sidebands->usb_dbc / 20)) * 100;
    const double envelope = (positive + negative) / 2;
    if (std::fabs(total - envelope) <= uncertainty + sideband_uncertainty) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the envelope method reads %.2f %% and the sideband method %.2f %%, more "
                  "apart than their uncertainty, on one tone with a symmetric envelope: "
                  "phase modulation, a filter's slope or a line on a sideband?",
                  envelope, total);
    m.notes.push_back(text);
}

Measurement measure_whole(SampleSource& source, const MeasureSettings& settings,
                          const Progress& progress) {
    Measurement m;
    Tones found_tones;  // where a tone was given: what stands in the envelope
    m.info = source.info();
    const SourceInfo& info = m.info;
    if (!(info.rate > 0) || !std::isfinite(info.rate))
        throw BadInput("names no usable sample rate");
    m.bandwidth = bandwidth_for(info, settings.bandwidth, m.notes);

    std::vector<Sample> start = settings.start ? std::vector<Sample>{} : read_search_start(source);
    const std::vector<Sample>& begun = settings.start ? *settings.start : start;

    if (settings.carrier_hz) check_carrier_offset(info, *settings.carrier_hz);
    CarrierSearch found = find_carrier(begun.data(), begun.size(), info, settings.carrier_hz,
                                       carrier_reach(m.bandwidth));
    // A recording begun before the transmitter came on: the carrier is looked for further
    // on, a stretch at a time, over the whole of a file and a stream's first minutes. What
    // comes before the stretch it is found in is not measured; the stretch after it, whole
    // where the carrier came on within that one, is what the channel is planned on.
    const std::size_t stretch = begun.size();
    std::size_t look_from = 0;  // in start: what the carrier and tones are looked for in
    std::uint64_t skipped = 0;  // samples of the recording before start
    const Sample first_value = begun.front();
    const auto silent = [&](const std::vector<Sample>& x) {
        return std::all_of(x.begin(), x.end(), [&](Sample v) { return v == first_value; });
    };
    bool all_silent = !found.carrier && silent(begun);
    std::string why_none = found.why_none;
    const std::uint64_t most_looked =
        info.total ? *info.total : static_cast<std::uint64_t>(stream_search_seconds * info.rate);
    while (!found.carrier && !settings.start && skipped + start.size() < most_looked) {
        std::vector<Sample> next = read_up_to(source, stretch);
        if (next.size() < smallest_search) break;
        skipped += start.size();
        start = std::move(next);
        found = find_carrier(start.data(), start.size(), info, settings.carrier_hz,
                             carrier_reach(m.bandwidth));
        const bool quiet = silent(start);
        if (!found.carrier && (!quiet || all_silent)) why_none = found.why_none;
        all_silent = all_silent && quiet;
        if (found.carrier) {
            std::vector<Sample> after = read_up_to(source, stretch);
            if (after.size() >= smallest_search) {
                const CarrierSearch again =
                    find_carrier(after.data(), after.size(), info, settings.carrier_hz,
                                 carrier_reach(m.bandwidth));
                if (again.carrier) {
                    found = again;
                    look_from = start.size();
                }
            }
            start.insert(start.end(), after.begin(), after.end());
        }
    }
    if (!found.carrier) {
        if (skipped == 0) throw BadInput("has no carrier: " + found.why_none);
        const std::string looked =
            seconds_text(static_cast<double>(skipped + start.size()) / info.rate) + " s";
        throw BadInput("has no carrier: " + why_none + ", looked for in " +
                       (info.total || skipped + start.size() < most_looked
                            ? "all of its " + looked
                            : "its first " + looked));
    }
    const Sample* look = begun.data() + look_from;
    const std::size_t look_n = begun.size() - look_from;
    m.carrier = *found.carrier;
    const double f = m.carrier.hz;
    // The channel's width and the receiver's DC offset, each from the carrier alone, side by
    // side: a spectrum and a sum under a window of up to a million points.
    ChannelFit fit;
    std::vector<std::string> fit_notes;
    DcOffset dc;
    run_parts(2, [&](std::size_t part) {
        if (part == 1) {
            dc = dc_estimate(look, look_n, info, f);
            return;
        }
        fit_notes.clear();  // a part that ran short of memory runs again
        fit = fit_channel(look, look_n, info, f, m.bandwidth, settings.bandwidth.has_value(),
                          fit_notes, settings.receiver_zero_hz);
    });
    m.notes.insert(m.notes.end(), fit_notes.begin(), fit_notes.end());
    if (!fit.refused.empty()) throw BadInput(fit.refused);
    m.bandwidth = fit.bandwidth;
    const std::optional<OwnSidebands>& own = fit.own;
    const bool tone_outside = settings.bandwidth && !settings.tone_hz && own &&
                              own->strongest_hz > band_edge * m.bandwidth;
    ChannelPlan plan = plan_channel(info.rate, f, m.bandwidth, info.real);
    plan.dc = dc.dc;
    m.channel_rate = plan.out_rate;

    // The tones, from the channel's in-phase part over the start.
    if (settings.tone_hz && (*settings.tone_hz < SidebandStats::lowest_tone(plan.out_rate) ||
                             *settings.tone_hz > m.bandwidth))
        throw WrongUse("--tone " + hz_text(*settings.tone_hz) +
                       " lies outside what the channel can tell: " +
                       hz_text(std::ceil(SidebandStats::lowest_tone(plan.out_rate))) + " to " +
                       hz_text(m.bandwidth));
    Tones tones;
    double searched_s = 0;  // what the tones were looked for in
    {
        std::vector<Sample> out = channel_of(plan, look, look_n), turned;
        // Enough for a tone of the audio band to be told finely; a channel megahertz wide
        // would give millions.
        out.resize(std::min(out.size(), largest_tone_search));
        Synchronous turn(0);
        turn.push(out.data(), out.size(), turned);
        turn.finish(turned);
        std::vector<float> envelope(turned.size());
        for (std::size_t i = 0; i < turned.size(); ++i) envelope[i] = turned[i].real();
        // Where a channel given leaves out the station's own tone, what stands in its
        // envelope is not that tone (noise, a filter's remnant): the extremes then.
        if (!tone_outside) tones = find_tones(envelope, plan.out_rate, band_edge * m.bandwidth);
        searched_s = static_cast<double>(envelope.size()) / plan.out_rate;
        if (settings.tone_hz) {
            found_tones = tones;
            double tone = *settings.tone_hz;
            if (!tones.hz.empty()) {
                // A tone given a little off the one that stands is followed to it (a few
                // hertz off wipe the tone out of a coherent average); one given elsewhere
                // is not in the envelope, whatever the average at it would show.
                const double there = *std::min_element(
                    tones.hz.begin(), tones.hz.end(),
                    [&](double a, double b) { return std::fabs(a - tone) < std::fabs(b - tone); });
                const double seconds = static_cast<double>(envelope.size()) / plan.out_rate;
                if (std::fabs(there - tone) > follow_share * there)
                    throw BadInput("has no " + hz_text(tone) +
                                   " tone standing in its envelope (the strongest tone in it is "
                                   "at " +
                                   hz_text(tones.hz.front()) + ")");
                if (std::fabs(there - tone) > 0.5 / seconds) {
                    m.notes.push_back("--tone " + hz_text(tone) +
                                      " is followed to the tone that stands in the envelope, at " +
                                      hz_text(there));
                    tone = there;
                }
            }
            tones = Tones{{tone}, tone, {1}, 1, std::nullopt};
        }
    }
    if (!tones.hz.empty() &&
        !(*std::max_element(tones.hz.begin(), tones.hz.end()) <= band_edge * m.bandwidth)) {
        m.notes.push_back("the tone at " +
                          hz_text(*std::max_element(tones.hz.begin(), tones.hz.end())) +
                          " lies outside the channel");
        tones = {};
    }
    // One tone moving: neither its cycle nor a sideband of it stands still to be measured.
    const bool moving = tones.moving && !settings.tone_hz;
    if (moving) {
        m.notes.push_back("one tone, moving from " + hz_text(std::round(tones.moving->first)) +
                          " to " + hz_text(std::round(tones.moving->second)) + " over the " +
                          seconds_text(searched_s) +
                          " s looked at (a sweep, or a tone that drifts): E-MAX and E-MIN are the "
                          "envelope's extremes, and the sideband figures are left out");
        tones = {};
    }
    m.tones_hz = tones.hz;
    if (tones.hz.size() == 2 && !tones.period_hz) {
        // A line of the mains (within 1 %, as the grid's frequency moves) beside a tone is
        // hum more likely than a second tone.
        std::string hum;
        for (const double hz : tones.hz)
            for (const double mains : {50.0, 60.0}) {
                const double k = std::round(hz / mains);
                if (hum.empty() && k >= 1 && k <= 8 &&
                    std::fabs(hz - k * mains) <= 0.01 * k * mains)
                    hum = " (the " + hz_text(std::round(hz)) + " one a line of the mains: hum?)";
            }
        m.notes.push_back("two tones, " + hz_text(std::round(tones.hz[0])) + " and " +
                          hz_text(std::round(tones.hz[1])) +
                          ", with no common period short against the recording" + hum +
                          ": E-MAX and E-MIN are the envelope's extremes");
    }
    if (!tones.hz.empty()) m.tone_hz = tones.hz.front();
    std::optional<CycleSettings> cycle;
    if (tones.period_hz) {
        CycleSettings c;
        c.rate = plan.out_rate;
        c.period_hz = *tones.period_hz;
        c.tones = tones.harmonics;
        c.harmonics =
            std::max(*std::max_element(c.tones.begin(), c.tones.end()),
                     std::min(most_harmonics, static_cast<int>(m.bandwidth / c.period_hz)));
        c.bandwidth = m.bandwidth;
        c.noise_hz = plan.noise_hz();
        cycle = c;
    }

    // Two tones with no common period, so near that a run holds both as one (or one tone
    // whose phase jumps where samples were lost, which the spectrum shows as two): the runs
    // follow the strongest, and read the two together.
    std::optional<CycleSettings> run_cycle;
    if (!cycle && tones.hz.size() == 2 &&
        std::fabs(tones.hz[1] - tones.hz[0]) * RunPeaks::run_seconds <= runs_hold_both) {
        CycleSettings c;
        c.rate = plan.out_rate;
        c.period_hz = tones.hz[0];
        c.tones = {1};
        c.harmonics =
            std::max(1, std::min(most_harmonics, static_cast<int>(m.bandwidth / c.period_hz)));
        c.bandwidth = m.bandwidth;
        c.noise_hz = plan.noise_hz();
        run_cycle = c;
    }

    // Two tones: the spectra part the strongest's sidebands from the other's.
    const double part_hz = tones.hz.size() == 2 ? std::fabs(tones.hz[1] - tones.hz[0]) : 0;
    std::atomic<std::uint64_t> done{0};
    std::vector<std::unique_ptr<Piece>> pieces;
    const std::optional<std::uint64_t> total = info.total;
    const std::uint64_t span = plan.span();
    const auto factor = static_cast<std::uint64_t>(plan.factor());
    // Each thread runs a channel of its own, whose filters' history grows with their taps.
    const std::size_t channel_bytes =
        12 * (plan.taps1.size() + plan.taps2.size() * static_cast<std::size_t>(plan.factor1));
    const auto affordable =
        static_cast<unsigned>(std::max<std::size_t>(1, channels_memory / channel_bytes));
    const unsigned threads =
        settings.start ? 1 : std::min(affordable, threads_to_use(settings.threads));
    const bool apart = total && *total > span && *total >= 2 * smallest_piece && threads > 1 &&
                       source.range(0, 1) != nullptr;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;  // each piece's first and count
    // A pipe's pieces measured, waiting to be merged in their order.
    std::mutex measured_lock;
    std::map<std::size_t, std::unique_ptr<Piece>> measured;
    if (apart) {
        // Each piece owns a share of the channel's samples, and reads the recording from
        // where its first one begins to where the last thing it owns ends.
        const std::uint64_t outputs = (*total - 1 - span) / factor + 1;
        // Two pieces a thread, or one, and never one left over to run alone at the end.
        const std::uint64_t most = *total / smallest_piece;
        const std::uint64_t count =
            most < threads ? most : threads * std::min<std::uint64_t>(2, most / threads);
        start = {};  // read again by the first piece
        pieces.resize(count);
        std::vector<std::uint64_t> firsts;  // where each piece starts to read
        const auto make = [&, count, outputs](std::uint64_t i) {
            auto piece = std::make_unique<Piece>(cycle, m.tone_hz, part_hz, plan.out_rate,
                                                 m.bandwidth, run_cycle);
            piece->set_range(outputs * i / count, outputs * (i + 1) / count);
            return piece;
        };
        for (std::uint64_t i = 0; i < count; ++i)
            firsts.push_back(make(i)->first_output(plan) * factor);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::unique_ptr<Piece> sizing = make(i);
            const std::uint64_t first = firsts[i];
            const std::uint64_t needed = std::min(outputs, sizing->needed_until());
            const std::uint64_t last = std::min(*total, plan.input_of(needed - 1) + 1);
            // It owns up to where the next one starts, the last one to the end.
            const std::uint64_t owns =
                i + 1 < count ? std::max(firsts[i + 1], first) - first : UINT64_MAX;
            asked.push_back({first, last - first});
            tasks.push_back([&, i, make, first, last, owns] {
                std::unique_ptr<Piece> piece = make(i);
                const std::unique_ptr<SampleSource> part =
                    source.range(first, owns == UINT64_MAX ? *total - first
                                                           : std::max(last, first + owns) - first);
                run(*part, plan, first, *piece, nullptr, done, owns);
                pieces[i] = std::move(piece);
            });
        }
    } else if (!total && !settings.start) {
        // A pipe: read ahead on one thread, the channel on the others, and its samples cut
        // into pieces of a length of their own, measured on the others too, as a file's are.
        const auto make = [&, part_hz](std::uint64_t b, std::uint64_t e) {
            auto piece = std::make_unique<Piece>(cycle, m.tone_hz, part_hz, plan.out_rate,
                                                 m.bandwidth, run_cycle);
            piece->set_range(b, e);
            return piece;
        };
        StreamPieces cut;
        // A multiple of the level's chunks, so that none is cut between two pieces.
        cut.owned = pipe_piece_outputs(smallest_piece, factor, Piece::chunk);
        cut.needs = [&plan, make, factor](std::uint64_t b, std::uint64_t e) {
            const std::unique_ptr<Piece> sizing = make(b, e);
            // Where a file's piece would start: the channel's first sample from there.
            const Channel channel(plan, sizing->first_output(plan) * factor);
            return std::pair{channel.next_output(), sizing->needed_until()};
        };
        pieces.push_back(nullptr);
        cut.measure = [&, make](std::size_t index, std::uint64_t b, std::uint64_t e,
                                const std::vector<Sample>& x, std::uint64_t first, bool at_end) {
            std::unique_ptr<Piece> piece = make(b, e);
            piece->start(plan, first);
            std::vector<Sample> step;
            for (std::size_t at = 0; at < x.size(); at += block) {
                const std::size_t n = std::min(block, x.size() - at);
                step.assign(x.begin() + static_cast<std::ptrdiff_t>(at),
                            x.begin() + static_cast<std::ptrdiff_t>(at + n));
                piece->take(step, first + at);
            }
            if (at_end) piece->finish();
            const std::lock_guard<std::mutex> hold(measured_lock);
            measured[index] = std::move(piece);
        };
        cut.take = [&, owned = cut.owned](std::size_t index) {
            std::unique_ptr<Piece> piece;
            {
                const std::lock_guard<std::mutex> hold(measured_lock);
                piece = std::move(measured.at(index));
                measured.erase(index);
            }
            if (pieces.front())
                pieces.front()->merge(*piece);
            else
                pieces.front() = std::move(piece);
            // The chunks its neighbours now make whole are folded and let go, as one pass
            // does: an endless stream keeps a few of them, not those of every piece's ends.
            pieces.front()->thin(0, (index + 1) * owned);
        };
        tasks.push_back([&, cut, make, threads] {
            run_stream(source, std::move(start), plan, threads, cut, done);
            if (!pieces.front()) {  // too short for a channel sample
                pieces.front() = make(0, UINT64_MAX);
                pieces.front()->start(plan, 0);
                pieces.front()->finish();
            }
            pieces.front()->read = pieces.front()->own_read = source.seen().samples;
            pieces.front()->clipped = pieces.front()->own_clipped = source.seen().clipped;
        });
    } else {
        pieces.push_back(std::make_unique<Piece>(cycle, m.tone_hz, part_hz, plan.out_rate,
                                                 m.bandwidth, run_cycle));
        Piece* p = pieces.back().get();
        tasks.push_back(
            [&plan, p, &source, &begun, &done] { run(source, plan, 0, *p, &begun, done); });
    }
    run_tasks(tasks, apart ? threads : 1, [&] { progress(done, total); });

    m.samples = apart ? *total : source.seen().samples;
    // A file cut short while it is read (by its writer, or a copy still going on): what was
    // read counts, up to the first piece that came short.
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (pieces[i]->read < asked[i].second) {
            m.samples = asked[i].first + pieces[i]->read;
            break;
        }
    if (total && m.samples < *total)
        m.notes.push_back("the file shrank while it was read: the figures are of the " +
                          std::to_string(m.samples) + " samples read, not of the " +
                          std::to_string(*total) + " it held when it was opened");
    // Everything the pieces found, in their order.
    Piece& all = *pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) all.merge(*pieces[i]);
    m.envelope = all.envelope.figures();
    const LevelFigures level = all.level.figures(plan.out_rate);
    if (level.samples > 0 && level.standing == 0)
        throw BadInput("has no carrier: what stood out at " + hz_text(std::round(f)) +
                       " never stands above the noise in the channel");
    if (m.envelope.samples == 0)
        throw BadInput("is too short: " + count_text(m.samples, "sample") +
                       ", and the channel's filter takes " + std::to_string(span + 1) +
                       " before its first sample");
    double noise_points = 0;
    std::optional<RunFigures> in_runs;
    const bool beaten = take_figures(m, all, plan, settings, found_tones,
                                     own ? std::optional<double>(own->farthest_hz) : std::nullopt,
                                     noise_points, in_runs);
    const bool lost_at_jump =
        take_level(m, level, plan, skipped, apart ? 0 : skipped,
                   all.clicks.clicks().count == 0 && !in_runs
                       ? std::optional<MomentExtremes>(moment_extremes(all.moments, all.folded))
                       : std::nullopt,
                   noise_points, in_runs.has_value(), all.drift);
    if (in_runs && run_cycle) two_tones_in_runs(m, *in_runs);
    if (all.sidebands && beaten) {
        m.sidebands.reset();
    } else if (all.sidebands) {
        m.sidebands = all.sidebands->levels();
        if (m.sidebands) check_methods_agree(m);
        // Under the window's lobe, either side of the line: closer tones share a sideband,
        // and the figures would be of both. The spectra are as long as they may be.
        const bool too_close =
            part_hz > 0 && part_hz < SidebandStats::parted_bins * all.sidebands->resolution_hz();
        const bool too_short = part_hz > 0 && !m.sidebands && !all.sidebands->long_enough();
        const std::string two = too_close || too_short
                                    ? "the tones at " + hz_text(std::round(m.tones_hz[0])) +
                                          " and " + hz_text(std::round(m.tones_hz[1]))
                                    : "";
        if (too_close) {
            m.sidebands.reset();
            m.notes.push_back(two +
                              " lie too close for the spectra to part them: the sideband "
                              "figures are left out");
        } else if (too_short) {
            m.notes.push_back(two + " lie so close that the spectra need " +
                              std::to_string(all.sidebands->samples_needed() * factor + span) +
                              " samples to part them, and the recording holds " +
                              std::to_string(m.samples) + ": the sideband figures are left out");
        } else if (!m.sidebands && all.sidebands->long_enough())
            m.notes.push_back(
                "the sideband figures are left out: the spectra show no carrier "
                "standing above the noise at 0 Hz");
        else if (!m.sidebands)
            m.notes.push_back("the sideband figures need " +
                              std::to_string(SidebandStats::periods_needed) + " periods of the " +
                              hz_text(*m.tone_hz) + " tone, " +
                              std::to_string(all.sidebands->samples_needed() * factor + span) +
                              " samples; the recording holds " + std::to_string(m.samples));
    } else if (!tone_outside && !moving) {
        m.notes.push_back("no single tone stands out (speech or music?): the strongest holds " +
                          percent_text(tones.share) +
                          " % of the envelope's variation, and one must hold 90 %; the "
                          "sideband figures are left out");
    }
    // On 0 Hz the receiver's DC offset is left in, and moves E-CAR.
    const double dc_reach = dc_reach_hz(info.rate, look_n);
    const double e_car = m.envelope.e_car;
    const double positive = (m.envelope.e_max - e_car) / e_car * 100;
    const double negative = (e_car - m.envelope.e_min) / e_car * 100;
    const double from_zero = f - settings.receiver_zero_hz;
    SourceInfo receiver = info;
    receiver.eight_bit = info.eight_bit || settings.eight_bit_receiver;
    if (const std::optional<double> u =
            dc_uncertainty(receiver, from_zero, dc_reach, e_car, positive)) {
        const double on_negative = *dc_uncertainty(receiver, from_zero, dc_reach, e_car, negative);
        m.positive_uncertainty += *u;
        m.negative_uncertainty += on_negative;
        m.dc_points = std::max(*u, on_negative);
        if (!info.eight_bit) m.notes.push_back(dc_note(dc_reach, receiver.eight_bit));
    }
    // The station's own line on 0 Hz, where its phase follows its tone, cannot be told
    // from the receiver's offset taken away there (a scan's channel has its offset taken
    // away before, and its 0 Hz elsewhere).
    if (const std::optional<CycleFigures> cf = all.cycle ? all.cycle->figures() : std::nullopt;
        settings.receiver_zero_hz == 0 && fit.zero_twin_dbc && dc.twin > 0 && cf &&
        cf->phase_swing > least_phase_swing && e_car > 0) {
        const double points = 100 * dc.unsure() / e_car;
        m.positive_uncertainty += points;
        m.negative_uncertainty += points;
        m.notes.push_back(
            "the receiver's 0 Hz falls on a line of the station's, " +
            hz_text(std::round(std::fabs(from_zero))) +
            " from its carrier (its twin beyond the "
            "carrier stands at " +
            points_text(*fit.zero_twin_dbc) +
            " dBc), and its phase follows the tone: what of 0 Hz is the receiver's DC offset, "
            "taken away, cannot be told from the station's own line there, which may move the "
            "figures by up to " +
            points_text(points) +
            " points, which their uncertainty holds; tune so that 0 Hz falls between the "
            "station's lines");
    }
    for (const auto& [first, end] : level.gaps) all.drift.leave_out(first, end);
    if (const std::optional<CarrierDrift::Moved> moved = all.drift.moved(plan.out_rate)) {
        m.carrier_drift_hz = moved->highest - moved->lowest;
        const double reach_hz = Synchronous::reach() * plan.out_rate / (2 * std::numbers::pi);
        if (const std::optional<std::string> n =
                drift_note(*moved, m.carrier.hz, reach_hz, lost_at_jump))
            m.notes.push_back(*n);
    }
    // The channel's noise, as each raw sample holds it; the crest is as wide as the
    // channel's shortest swing, against the tone's cycle (or the fastest the channel passes).
    const double q_n = static_cast<double>(std::max<std::uint64_t>(1, all.q_count));
    const double channel_noise =
        std::max(0.0, all.qq_sum / q_n - (all.q_sum / q_n) * (all.q_sum / q_n));
    const double raw_noise = plan.noise_hz() > 0 ? channel_noise * plan.rate / plan.noise_hz() : 0;
    const bool crests_cut = !(m.envelope.e_max < 1 && raw_noise > 0);
    if (const std::optional<std::string> n =
            clipping_note(all.own_clipped, all.own_read, crests_cut)) {
        m.notes.push_back(*n);
        const double crest_share =
            std::min(1.0, m.tone_hz.value_or(m.bandwidth) / (2 * m.bandwidth));
        const auto [on_positive, on_negative] = clipping_bounds(
            m.envelope, m.info.real,
            static_cast<double>(all.own_clipped) / static_cast<double>(all.own_read), raw_noise,
            crest_share);
        m.positive_uncertainty += on_positive;
        m.negative_uncertainty += on_negative;
        m.notes.push_back(std::string(crests_cut ? "the crests" : "the noise's peaks") +
                          " cut at full scale may take up to " + points_text(on_positive) +
                          " points off the positive peak and " + points_text(on_negative) +
                          " off the negative: the uncertainty holds them");
    }
    // Lines left in the channel (another carrier too near, the receiver's image) ride on
    // the figures: the channel's fit says by how much.
    m.positive_uncertainty += fit.rides_points;
    m.negative_uncertainty += fit.rides_points;
    if (source.seen().partial_end)
        m.notes.push_back(
            "it ends in part of a sample, which is left out: the whole samples are used");
    return m;
}

}  // namespace

Measurement measure(SampleSource& source, const MeasureSettings& settings,
                    const Progress& progress) {
    try {
        return measure_whole(source, settings, progress);
    } catch (const std::bad_alloc&) {
        throw BadInput("cannot be measured: the memory it needs cannot be had");
    }
}

}  // namespace tvx::signal
