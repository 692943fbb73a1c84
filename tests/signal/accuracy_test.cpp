// How far the figures of measure can be trusted off the air: recordings of known depth
// with noise in the channel, over many noise seeds, at every bit depth; and the uncertainty
// each figure comes with, against the spread those seeds show. In-process, on short
// recordings at a modest rate, so that hundreds of them take seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "signal/detected.h"
#include "signal/measure.h"
#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using gen::Am;
using Shape = gen::Am::Shape;

constexpr int seeds = 20;

Am steady(double depth, double channel_cnr_db) {
    Am am;
    am.rate = 60e3;
    am.carrier_hz = 15e3;
    am.depth = depth;
    am.channel_cnr_db = channel_cnr_db;
    return am;
}

struct Figures {
    double positive = 0, negative = 0;
    signal::Measurement m;
};

Figures measured(const Scratch& scratch, const Am& am, const std::string& format,
                 unsigned threads = 1, std::optional<double> tone = std::nullopt) {
    const std::string path = scratch.path("a." + format);
    gen::write(am, format, path);
    signal::Recording rec = signal::open_recording({path, "", am.rate});
    Figures f;
    f.m = signal::measure(*rec.samples, {std::nullopt, std::nullopt, tone, threads},
                          [](std::uint64_t, std::optional<std::uint64_t>) {});
    const signal::EnvelopeFigures& e = f.m.envelope;
    f.positive = (e.e_max - e.e_car) / e.e_car * 100;
    f.negative = (e.e_car - e.e_min) / e.e_car * 100;
    return f;
}

bool has_note(const signal::Measurement& m, const std::string& text) {
    for (const std::string& n : m.notes)
        if (n.find(text) != std::string::npos) return true;
    return false;
}

// The goal for a steady tone and 1 s of signal, in points: in 19 of 20 seeds within the
// bound, and all within 1.5 times it.
struct Goal {
    const char* name;
    double depth, cnr_db;
    const char* format;  // cf32: float, cs16: 16 bits, cu8: 8 bits
    double bound;
};

const Goal goals[] = {
    {"30pc_30dB_float", 0.3, 30, "cf32", 0.25}, {"30pc_20dB_float", 0.3, 20, "cf32", 1.0},
    {"90pc_30dB_float", 0.9, 30, "cf32", 0.25}, {"90pc_20dB_float", 0.9, 20, "cf32", 1.0},
    {"30pc_30dB_16bit", 0.3, 30, "cs16", 0.25}, {"90pc_20dB_16bit", 0.9, 20, "cs16", 1.0},
    {"90pc_30dB_16bit", 0.9, 30, "cs16", 0.25}, {"30pc_30dB_8bit", 0.3, 30, "cu8", 0.5},
    {"90pc_30dB_8bit", 0.9, 30, "cu8", 0.5},    {"30pc_20dB_8bit", 0.3, 20, "cu8", 1.5},
    {"90pc_20dB_8bit", 0.9, 20, "cu8", 1.5},
};

void PrintTo(const Goal& g, std::ostream* os) {
    *os << g.name;
}

class MeetsTheGoal : public testing::TestWithParam<Goal> {};

TEST_P(MeetsTheGoal, InNineteenOfTwentySeeds) {
    const Goal& g = GetParam();
    Scratch scratch;
    int inside = 0;
    double worst = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        Am am = steady(g.depth, g.cnr_db);
        am.seed = static_cast<std::uint64_t>(seed);
        const Figures f = measured(scratch, am, g.format);
        const double miss =
            std::max(std::fabs(f.positive - g.depth * 100), std::fabs(f.negative - g.depth * 100));
        worst = std::max(worst, miss);
        if (miss <= g.bound) ++inside;
        EXPECT_NEAR(*f.m.cn_db, g.cnr_db, 1.0) << "seed " << seed;
    }
    EXPECT_GE(inside, seeds - 1) << "worst " << worst;
    EXPECT_LE(worst, 1.5 * g.bound);
}

INSTANTIATE_TEST_SUITE_P(SteadyTone, MeetsTheGoal, testing::ValuesIn(goals),
                         [](const testing::TestParamInfo<Goal>& i) { return i.param.name; });

// The uncertainty given with each figure against the spread of the figures over the
// seeds: 1.96 standard deviations of that spread, within a factor of 1.5 either way (the
// spread of 40 seeds is itself known to about 11 %). Each case has seeds of its own.
struct Spread {
    const char* name;
    double depth, cnr_db;
    const char* format;
    int first_seed;
};

const Spread spreads[] = {{"90pc_20dB_float", 0.9, 20, "cf32", 100},
                          {"30pc_20dB_8bit", 0.3, 20, "cu8", 200},
                          {"50pc_25dB_16bit", 0.5, 25, "cs16", 300}};

void PrintTo(const Spread& s, std::ostream* os) {
    *os << s.name;
}

class Uncertainty : public testing::TestWithParam<Spread> {};

TEST_P(Uncertainty, MatchesTheSpreadOverTheSeeds) {
    const Spread& c = GetParam();
    constexpr int many = 40;
    Scratch scratch;
    std::vector<double> pos, neg;
    double stated_pos = 0, stated_neg = 0;
    for (int seed = c.first_seed; seed < c.first_seed + many; ++seed) {
        Am am = steady(c.depth, c.cnr_db);
        am.seed = static_cast<std::uint64_t>(seed);
        const Figures f = measured(scratch, am, c.format);
        pos.push_back(f.positive);
        neg.push_back(f.negative);
        stated_pos += f.m.positive_uncertainty / many;
        stated_neg += f.m.negative_uncertainty / many;
    }
    const auto spread = [](const std::vector<double>& v) {
        double mean = 0, sq = 0;
        for (const double x : v) mean += x / static_cast<double>(v.size());
        for (const double x : v) sq += (x - mean) * (x - mean);
        return 1.96 * std::sqrt(sq / static_cast<double>(v.size() - 1));
    };
    const double seen_pos = spread(pos), seen_neg = spread(neg);
    std::printf("%s: positive stated %.3f seen %.3f, negative stated %.3f seen %.3f\n", c.name,
                stated_pos, seen_pos, stated_neg, seen_neg);
    EXPECT_GT(stated_pos, seen_pos / 1.5);
    EXPECT_LT(stated_pos, seen_pos * 1.5);
    EXPECT_GT(stated_neg, seen_neg / 1.5);
    EXPECT_LT(stated_neg, seen_neg * 1.5);
}

INSTANTIATE_TEST_SUITE_P(SteadyTone, Uncertainty, testing::ValuesIn(spreads),
                         [](const testing::TestParamInfo<Spread>& i) { return i.param.name; });

// What a receiver records off the air, each with its truth and tolerance (in points), the
// note that must come with the figures, or the refusal that must come instead.
struct OffAir {
    const char* name;
    Am am;
    const char* format;
    double tolerance;  // of positive and negative; 0: within the uncertainty given
    const char* note = "";
    signal::MeasureSettings settings = {};
    const char* refusal = "";
    std::optional<double> positive = std::nullopt, negative = std::nullopt;  // else the Am's
    std::vector<const char*> not_notes = {};  // no note holds any of these
    double most_uncertainty = 0;              // of either figure, in points; 0: any
};

// A steady tone at 40 dB C/N in the channel, changed as the case needs.
Am off_air(double depth, const std::function<void(Am&)>& change = {}) {
    Am am;
    am.depth = depth;
    am.channel_cnr_db = 40;
    if (change) change(am);
    return am;
}

// Tuned a tone's distance off the station: the lower sideband on 0 Hz.
const Am sideband_on_zero = off_air(0.8, [](Am& a) { a.carrier_hz = 1000; });
Am folding(double tone_hz) {
    return off_air(1.3, [&](Am& a) {
        a.shape = Shape::folding;
        a.tone_hz = tone_hz;
    });
}
Am two_tones(double second_hz) {
    return off_air(0.5, [&](Am& a) {
        a.shape = Shape::two_tones;
        a.tones = {{second_hz, 0.3}};
    });
}
const Am neighbour = off_air(0.6, [](Am& a) { a.neighbour = gen::Neighbour{9000, -10}; });
// Its own 5 kHz tone lies beyond what leaving the neighbour out would keep.
const Am neighbour_over_own_tone = off_air(0.6, [](Am& a) {
    a.tone_hz = 5000;
    a.neighbour = gen::Neighbour{9000, -10};
});
const Am at_edge = off_air(0.8, [](Am& a) { a.tone_hz = 10000; });
// 10 dB of slow fading over 3 s at 240 kS/s, changed as the case needs.
Am fading(double depth, double channel_cnr_db, const std::function<void(Am&)>& change) {
    return off_air(depth, [&](Am& a) {
        a.rate = 240e3;
        a.seconds = 3;
        a.channel_cnr_db = channel_cnr_db;
        a.fade_db = 10;
        change(a);
    });
}
// A 50 % tone at 240 kS/s: the noise over the whole band is 12 times the channel's.
Am noise_peaks_cut(double channel_cnr_db, double amplitude) {
    return off_air(0.5, [&](Am& a) {
        a.rate = 240e3;
        a.channel_cnr_db = channel_cnr_db;
        a.amplitude = amplitude;
        a.seed = 2;
    });
}
// A sound card's IF a little under the default band.
const Am real_if_near_zero = off_air(0.5, [](Am& a) {
    a.rate = 96000;
    a.carrier_hz = 9990;
    a.real = true;
});
const Am mirrored = off_air(0.5, [](Am& a) {
    a.carrier_hz = 30000;
    a.image_db = -35;
});
// Clean 16-bit: where no carrier stands, only the quantiser's junk, 100 dB down.
const Am clean_at_30kHz = [] {
    Am am;
    am.depth = 0.3;
    am.carrier_hz = 30000;
    return am;
}();
const Am spike_over_carrier = off_air(0.6, [](Am& a) {
    a.amplitude = 0.3;
    a.dc = 0.5;
});
const Am spike_thrice_carrier = off_air(0.6, [](Am& a) {
    a.amplitude = 0.1;
    a.dc = 0.3;
});
// Noise far under the 8-bit steps: they leave lines about the spike as well.
const Am spike_thrice_carrier_quiet = [] {
    Am am = spike_thrice_carrier;
    am.channel_cnr_db.reset();
    am.cnr_db = 40;
    return am;
}();
// On the upper sideband of the 1 kHz tone, but not of it.
const Am line_on_a_sideband = off_air(0.5, [](Am& a) { a.spur = gen::Spur{1001, -20}; });

signal::MeasureSettings given(std::optional<double> bandwidth, std::optional<double> carrier,
                              std::optional<double> tone) {
    return {bandwidth, carrier, tone, 0};
}

// Two paths, the second 0.3 ms late at half the amplitude and meeting the carrier at
// phase: the envelope as received, each peak against the carrier's own line.
const Am two_paths_at(double phase) {
    return off_air(0.8, [&](Am& a) {
        a.echo = Am::Echo{static_cast<std::uint64_t>(std::lround(0.0003 * a.rate)), 0.5, phase};
    });
}
std::pair<double, double> received_peaks(double phase) {
    const std::complex<double> echo = 0.5 * std::polar(1.0, phase);
    const double line = std::abs(1.0 + echo);
    double top = 0, bottom = HUGE_VAL;
    for (int j = 0; j < 4096; ++j) {
        const double t = 2 * std::numbers::pi * j / 4096;
        const double e = std::abs(1 + 0.8 * std::cos(t) +
                                  echo * (1 + 0.8 * std::cos(t - 2 * std::numbers::pi * 0.3)));
        top = std::max(top, e);
        bottom = std::min(bottom, e);
    }
    return {100 * (top - line) / line, 100 * (line - bottom) / line};
}
constexpr double turning_phase = 2 - 3 * std::numbers::pi;
// Noise-free in 8 bits, the carrier and the tone whole periods of the rate: the steps fall
// alike in every cycle, and a crest or a trough takes them where they add.
Am noise_free_steps(double amplitude, double depth, double tone_hz) {
    Am am;
    am.rate = 48000;
    am.seconds = 2;
    am.carrier_hz = 5000;
    am.amplitude = amplitude;
    am.depth = depth;
    am.tone_hz = tone_hz;
    return am;
}
constexpr const char* under_the_steps = "the noise is below the 8-bit receiver's steps";
const Am crossed_by_a_neighbour = [] {
    Am am;
    am.rate = 240000;
    am.seconds = 2;
    am.carrier_hz = 20000;
    am.amplitude = 0.02;
    am.depth = 0.6;
    am.neighbour = gen::Neighbour{9000, 30, 0.8, 2300};
    am.channel_cnr_db = 40;
    am.seed = 2;
    return am;
}();

const OffAir off_air_cases[] = {
    // A neighbour 30 dB over ours, cut at full scale with it, crosses its 2300 Hz tone and
    // that tone's harmonics onto our carrier (pairs up to 9.2 kHz): our own tone is 1 kHz.
    {"neighbour_30dB_over_crosses_its_tone_onto_ours", crossed_by_a_neighbour, "cs16", 0, "",
     given(std::nullopt, 20000, std::nullopt),
     "would cut this station's own modulation, which reaches 1000 Hz"},
    {"noise_free_8bit_30pc_2kHz", noise_free_steps(0.2, 0.3, 2000), "cu8", 0, under_the_steps},
    {"noise_free_8bit_90pc_1kHz", noise_free_steps(0.5, 0.9, 1000), "cu8", 0, under_the_steps},
    {"noise_free_8bit_60pc_400Hz", noise_free_steps(0.3, 0.6, 400), "cu8", 0, under_the_steps},
    {"noise_free_8bit_wav_70pc", noise_free_steps(0.4, 0.7, 1000), "wav8", 0, under_the_steps},
    {"sideband_on_0Hz_float", sideband_on_zero, "cf32", 0.25},
    {"sideband_on_0Hz_16bit", sideband_on_zero, "cs16", 0.25},
    {"sideband_on_0Hz_8bit", sideband_on_zero, "cu8", 0.5},
    // The station on an 8-bit receiver's DC spike, a quarter of its carrier: the spike adds
    // to the carrier unseen, and the uncertainty must hold all it may take off the figures.
    {"carrier_on_the_8bit_dc_spike",
     off_air(0.5,
             [](Am& a) {
                 a.carrier_hz = 0;
                 a.amplitude = 0.1;
                 a.dc = 0.025;
             }),
     "cu8", 0, "where an 8-bit receiver's DC spike sits"},
    {"two_tones_1000_2500", two_tones(2500), "cf32", 0.25},
    {"two_tones_1000_1010", two_tones(1010), "cf32", 0, "the figures are limited by noise"},
    // Not kin: no period of theirs short against the recording, though 437 and 1000 Hz lie
    // within a resolution of 7 and 16 times 62.48 Hz.
    {"two_tones_1000_437", two_tones(437), "cf32", 0, "with no common period"},
    // Bass under a tone: 1000 Hz is the 25th harmonic of 40 Hz, a period of 25 ms, averaged
    // over 40 times in a second.
    {"two_tones_40_1000",
     off_air(0.5,
             [](Am& a) {
                 a.shape = Shape::two_tones;
                 a.tone_hz = 40;
                 a.tones = {{1000, 0.3}};
             }),
     "cs16", 0.25},
    // A second tone within the tone search's reach of the first: its cycle, averaged, would
    // wipe the other out (50 % for 80 %); the extremes, with the noise on them, instead.
    {"second_tone_3Hz_off_beats_with_the_first",
     off_air(0.5,
             [](Am& a) {
                 a.tones = {{1003, 0.3}};
             }),
     "cf32",
     0,
     "beats with it",
     {},
     "",
     80.0,
     80.0},
    // Too short for the spectra to part the tones' sidebands: none rather than both.
    {"two_tones_1000_1010_too_short_to_part",
     off_air(0.5,
             [](Am& a) {
                 a.shape = Shape::two_tones;
                 a.tones = {{1010, 0.3}};
                 a.seconds = 0.5;
             }),
     "cf32", 0, "lie so close that the spectra need"},
    {"neighbour_9kHz_10dB_down", neighbour, "cf32", 0.25, "it is narrowed to"},
    {"neighbour_in_a_given_band", neighbour, "cf32", 100, "reaches the channel",
     given(10000, std::nullopt, std::nullopt)},
    {"neighbour_nearer_than_its_own_tone",
     neighbour_over_own_tone,
     "cf32",
     0,
     "",
     {},
     "would cut this station's own modulation"},
    // What stands in a channel that leaves the tone out is no tone of the station's, and
    // no narrower channel is advised.
    {"band_given_under_the_tone",
     off_air(0.5),
     "cs16",
     100,
     "lies outside the channel of 900 Hz",
     given(900, std::nullopt, std::nullopt),
     "",
     {},
     {},
     {"(no narrower)", "present only", "averaged cycle"}},
    // Two paths, the second 0.3 ms late at half the amplitude, the carrier in their null:
    // its sidebands stand as strong as it, and the envelope as received swings 200 / 100 %.
    {"two_paths_carrier_in_a_fade",
     off_air(0.8, [](Am& a) { a.echo = Am::Echo{static_cast<std::uint64_t>(0.0003 * a.rate)}; }),
     "cs16",
     0.5,
     "stands in a fade",
     {},
     "",
     100 * 0.8 * std::abs(1.0 - 0.5 * std::polar(1.0, -2 * std::numbers::pi * 1000 * 0.0003)) / 0.5,
     100.0,
     {"another carrier"}},
    // In another phase the second path turns the sidebands against the carrier: the
    // envelope's mean stands above the carrier's line, and the uncertainty holds the
    // figures against either.
    {"two_paths_sidebands_turned",
     two_paths_at(turning_phase),
     "cs16",
     0,
     "turned against the carrier",
     {},
     "",
     received_peaks(turning_phase).first,
     received_peaks(turning_phase).second},
    // The receiver's image of a station tuned 500 Hz off 0 Hz falls in its channel: no
    // other carrier, and the uncertainty holds what it moves.
    {"iq_image_in_the_channel",
     off_air(0.6,
             [](Am& a) {
                 a.carrier_hz = 500;
                 a.image_db = -23;
             }),
     "cs16",
     0,
     "image of this station",
     {},
     "",
     {},
     {},
     {"another carrier"}},
    // Phase modulation on the tone makes its sidebands 17 dB unequal: the stronger is
    // no other carrier, and the envelope is the tone's.
    {"phase_modulation_0_6rad",
     off_air(0.8, [](Am& a) { a.ipm_rad = 0.6; }),
     "cs16",
     0,
     "",
     {},
     "",
     {},
     {},
     {"another carrier"}},
    // A radian of it puts the carrier under its upper first sideband: found, or given at
    // that sideband, the carrier is the line the station's phase does not wind round.
    {"phase_modulation_1rad",
     off_air(0.8, [](Am& a) { a.ipm_rad = 1; }),
     "cs16",
     0,
     "follows the tone",
     {},
     "",
     {},
     {},
     {"another carrier"}},
    {"phase_modulation_1rad_carrier_given_at_its_sideband",
     off_air(0.8, [](Am& a) { a.ipm_rad = 1; }),
     "cs16",
     0,
     "follows the tone",
     given(std::nullopt, 101000, std::nullopt),
     "",
     {},
     {},
     {"another carrier"}},
    // A real IF's mirror below 0 Hz is no other carrier.
    {"real_if_has_its_mirror",
     off_air(0.5,
             [](Am& a) {
                 a.rate = 96000;
                 a.carrier_hz = 10000;
                 a.real = true;
             }),
     "wav16",
     0.25,
     "",
     {},
     "",
     {},
     {},
     {"another carrier"}},
    {"two_tones_1000_1010_advice_keeps_them",
     off_air(0.5,
             [](Am& a) {
                 a.shape = Shape::two_tones;
                 a.tones = {{1010, 0.3}};
                 a.channel_cnr_db = 30;
             }),
     "cf32", 0, "(no narrower)"},
    // The receiver's samples cut at full scale, a little and much: the figures read low,
    // by no more than the uncertainty says.
    {"cut_at_full_scale_a_little", off_air(0.8, [](Am& a) { a.amplitude = 0.57; }), "cs16", 0,
     "the uncertainty holds them"},
    {"cut_at_full_scale_much", off_air(0.8, [](Am& a) { a.amplitude = 0.8; }), "cs16", 0,
     "the uncertainty holds them"},
    {"cut_at_full_scale_8bit", off_air(0.3, [](Am& a) { a.amplitude = 0.85; }), "cu8", 0,
     "the uncertainty holds them"},
    // Only the noise over the recorded band peaks past full scale, a few samples of it:
    // the crests in the channel are whole, and the bound on what the cut took is small.
    {"noise_peaks_at_full_scale",
     noise_peaks_cut(15, 0.4),
     "cs16",
     1.0,
     "the envelope in the channel stands below full scale",
     {},
     "",
     {},
     {},
     {"the peaks read low", "e+"},
     2.0},
    // More of them, the crests in the channel just below full scale: a wider bound, yet
    // narrower than where the crests themselves are cut.
    {"noise_peaks_at_full_scale_more",
     noise_peaks_cut(30, 0.66),
     "cs16",
     3.0,
     "the envelope in the channel stands below full scale",
     {},
     "",
     {},
     {},
     {"the peaks read low", "e+"},
     4.0},
    // Sky-wave fading (QSB) under a tone that wanders: no one average over the recording
    // holds, and the raw extremes in the fade's trough are noise peaks. The runs of the
    // tone's cycles, each against the carrier and the tone's phase of its moment, agree on
    // the transmitter's depth (carrier and sidebands fade together) within about a point.
    {"fading_10dB_tone_wowing_1Hz",
     fading(0.9, 25, [](Am& a) { a.wow_hz = 1; }),
     "cs16",
     0.6,
     "they agree within their noise",
     {},
     "",
     {},
     {},
     {"reaches 0", "of the rest"},
     0.6},
    {"fading_6dB_tone_drifting_2Hz",
     fading(0.6, 30,
            [](Am& a) {
                a.fade_db = 6;
                a.drift_hz = 2;
            }),
     "cs16",
     0.4,
     "they agree within their noise",
     {},
     "",
     {},
     {},
     {"reaches 0"}},
    {"fading_10dB_tone_wowing_1Hz_60dB",
     fading(0.9, 60, [](Am& a) { a.wow_hz = 1; }),
     "cs16",
     0.2,
     "they agree within their noise",
     {},
     "",
     {},
     {},
     {"reaches 0", "of the rest"},
     0.3},
    // A tone keyed on and off: no average over the recording holds it, and the raw
    // extremes carry the noise's peaks; the runs where it is on read its depth.
    {"tone_keyed_0_5s_on_0_2s_off",
     off_air(0.8,
             [](Am& a) {
                 a.rate = 240e3;
                 a.seconds = 3;
                 a.channel_cnr_db = 30;
                 a.on_s = 0.5;
                 a.off_s = 0.2;
             }),
     "cs16",
     1.0,
     "what the highest of them read",
     {},
     "",
     {},
     {},
     {},
     1.5},
    // An RTL-SDR losing 4871 samples (20 ms) every 0.5 s: the tone's and the carrier's
    // phase jump at each gap, which the spectrum shows as two tones; each run between gaps
    // holds one phase, and those at the gaps are left out.
    {"samples_lost_every_0_5s_8bit",
     off_air(0.8,
             [](Am& a) {
                 a.rate = 240e3;
                 a.seconds = 4;
                 a.carrier_hz = 50000;
                 a.channel_cnr_db = 37;
                 a.drop_every_s = 0.5;
                 a.drop_samples = 4871;
             }),
     "cu8",
     0.3,
     "one tone whose phase jumps",
     {},
     "",
     {},
     {},
     {"no common period"},
     0.5},
    // Two tones 5 Hz apart: a run holds the second only in part (its phase moves through
    // the run), so the runs do not hold the envelope, and its extremes are the figures.
    {"two_tones_1000_1005",
     off_air(0.5,
             [](Am& a) {
                 a.shape = Shape::two_tones;
                 a.tones = {{1005, 0.3}};
             }),
     "cs16",
     0,
     "with no common period",
     {},
     "",
     80.0,
     80.0},
    // Something beside the tone rides on the envelope, which runs of the tone's cycles do
    // not hold: 20 % hum (a run of 10 ms is one period of it), and a tone of 3 kHz cut flat
    // at 0 whose harmonics the channel passes beyond the third. The extremes, as received.
    {"hum_20_percent_48kS",
     off_air(0.6,
             [](Am& a) {
                 a.rate = 48000;
                 a.seconds = 3;
                 a.hum_depth = 0.2;
                 a.seed = 2;
             }),
     "cs16",
     0,
     "",
     {},
     "",
     79.3,
     80.0,
     {"read from"}},
    {"overmodulated_3kHz_cut_flat",
     off_air(1.5,
             [](Am& a) {
                 a.rate = 240e3;
                 a.seconds = 2;
                 a.shape = Shape::overmodulated;
                 a.tone_hz = 3000;
                 a.channel_cnr_db.reset();
                 a.cnr_db = 50;
                 a.seed = 2;
             }),
     "cs16",
     1.0,
     "",
     {},
     "",
     130.0,
     100.0,
     {"read from"}},
    {"fading_6dB_speech_22dB",
     fading(0.8, 22,
            [](Am& a) {
                a.rate = 48000;
                a.carrier_hz = 5000;
                a.seconds = 8;
                a.shape = Shape::speech;
                a.fade_db = 6;
                a.fade_hz = 0.25;
            }),
     "cs16",
     0,
     "E-MAX and E-MIN are of the rest",
     {},
     "",
     {},
     {},
     {"reaches 0 (overmodulation)"}},
    // Selective fading: the carrier fades 8 dB, its sidebands do not, so the tone's depth as
    // received grows from 60 to 150 % in the fade. Those stretches are far beyond what their
    // noise reaches: they are read, not left out as noise.
    {"selective_fade_deepens_the_tone",
     off_air(0.6,
             [](Am& a) {
                 a.fade_db = 8;
                 a.fade_hz = 0.2;
                 a.fade_carrier_only = true;
                 a.rate = 240000;
                 a.seconds = 10;
             }),
     "cs16",
     0,
     "",
     {},
     "",
     100 * 0.6 / std::pow(10, -8.0 / 20),
     100.0,
     {"of the rest"}},
    // Driven past 100 % and cut flat at 0: E-CAR is the envelope's mean, and a note says
    // what the peak is against the carrier the rest of the cycle stands on.
    {"cut_flat_at_0", off_air(1.3, [](Am& a) { a.shape = Shape::overmodulated; }), "cs16", 0.5,
     "against that carrier"},
    {"folding_1kHz_8bit", folding(1000), "cu8", 1.0, "folds through 0"},
    {"folding_5kHz_8bit", folding(5000), "cu8", 1.0, "folds through 0"},
    {"tone_on_the_band_edge", at_edge, "cs16", 0.25},
    {"tone_on_the_band_edge_given", at_edge, "cs16", 0.25, "",
     given(std::nullopt, std::nullopt, 10000)},
    {"real_if_near_0Hz", real_if_near_zero, "wav16", 0.25, "the channel is 9990 Hz wide"},
    {"carrier_given_at_its_mirror", mirrored, "cu8", 0, "",
     given(std::nullopt, -30000, std::nullopt), "mirror of the carrier at 30000 Hz"},
    {"carrier_given_where_only_junk_stands", clean_at_30kHz, "cs16", 0, "",
     given(std::nullopt, -30000, std::nullopt), "the strongest carrier stands at 30000 Hz"},
    {"tone_given_where_none_stands", off_air(0.3), "cf32", 0, "",
     given(std::nullopt, std::nullopt, 400), "has no 400 Hz tone standing in its envelope"},
    {"tone_given_where_none_stands_noise_free", clean_at_30kHz, "cs16", 0, "",
     given(std::nullopt, std::nullopt, 400), "has no 400 Hz tone standing in its envelope"},
    {"tone_given_a_little_off_the_one_there", off_air(0.5), "cs16", 0.25, "is followed to",
     given(std::nullopt, std::nullopt, 997)},
    {"dc_spike_stronger_than_the_carrier", spike_over_carrier, "cu8", 1.0},
    {"dc_spike_3_times_the_carrier_8bit_little_noise", spike_thrice_carrier_quiet, "cu8", 0},
    {"dc_spike_3_times_the_carrier_16bit", spike_thrice_carrier, "cs16", 0.25},
    // A line on the upper sideband: the envelope stays symmetric, the methods part.
    {"methods_disagree", line_on_a_sideband, "cf32", 0.5, "more apart than their uncertainty"},
};

void PrintTo(const OffAir& c, std::ostream* os) {
    *os << c.name;
}

class OffTheAir : public testing::TestWithParam<OffAir> {};

TEST_P(OffTheAir, ReadsTheTruthOrSaysWhy) {
    const OffAir& c = GetParam();
    Scratch scratch;
    const bool wav = c.format[0] == 'w';
    const std::string path = scratch.path(std::string("a.") + (wav ? "wav" : c.format));
    gen::write(c.am, c.format, path);
    signal::Recording rec =
        signal::open_recording({path, "", wav ? std::nullopt : std::optional<double>(c.am.rate)});
    const auto run = [&] {
        return signal::measure(*rec.samples, c.settings,
                               [](std::uint64_t, std::optional<std::uint64_t>) {});
    };
    if (*c.refusal) {
        try {
            run();
            ADD_FAILURE() << "no refusal";
        } catch (const signal::BadInput& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        return;
    }
    const signal::Measurement m = run();
    const signal::EnvelopeFigures& e = m.envelope;
    const double positive = (e.e_max - e.e_car) / e.e_car * 100;
    const double negative = (e.e_car - e.e_min) / e.e_car * 100;
    const double want_positive = c.positive.value_or(c.am.positive_percent());
    const double want_negative = c.negative.value_or(std::min(100.0, c.am.negative_percent()));
    EXPECT_NEAR(positive, want_positive, c.tolerance > 0 ? c.tolerance : m.positive_uncertainty);
    EXPECT_NEAR(negative, want_negative, c.tolerance > 0 ? c.tolerance : m.negative_uncertainty);
    if (*c.note) {
        EXPECT_TRUE(has_note(m, c.note)) << testing::PrintToString(m.notes);
    }
    for (const char* text : c.not_notes)
        EXPECT_FALSE(has_note(m, text)) << testing::PrintToString(m.notes);
    if (c.most_uncertainty > 0) {
        EXPECT_LT(m.positive_uncertainty, c.most_uncertainty);
        EXPECT_LT(m.negative_uncertainty, c.most_uncertainty);
    }
    if (c.am.shape == Shape::two_tones) {
        EXPECT_EQ(m.tones_hz.size(), 2u);
        // The strongest tone's own sidebands, or none where they cannot be parted.
        if (m.sidebands) {
            EXPECT_NEAR(m.sidebands->lsb_dbc, 20 * std::log10(c.am.depth / 2), 0.2);
            EXPECT_NEAR(m.sidebands->usb_dbc, 20 * std::log10(c.am.depth / 2), 0.2);
        } else {
            EXPECT_TRUE(has_note(m, "the sideband figures are left out"));
        }
    }
    // Phase modulation puts the tone's harmonics in the in-phase part: they are its own, no
    // second tone.
    if (c.am.shape == Shape::tone && c.am.ipm_rad > 0 && c.am.tones.empty()) {
        EXPECT_EQ(m.tones_hz.size(), 1u) << testing::PrintToString(m.tones_hz);
    }
    if (c.am.shape == Shape::tone && c.am.carrier_hz == 1000 && m.sidebands) {
        EXPECT_NEAR(m.sidebands->lsb_dbc, 20 * std::log10(c.am.depth / 2), 0.2);
        EXPECT_NEAR(m.sidebands->usb_dbc, 20 * std::log10(c.am.depth / 2), 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, OffTheAir, testing::ValuesIn(off_air_cases),
                         [](const testing::TestParamInfo<OffAir>& i) { return i.param.name; });

// A tone on the default band's edge is found every time, and read right.
TEST(OffTheAir, AToneOnTheBandsEdgeIsFoundWhateverTheNoise) {
    Scratch scratch;
    for (int seed = 1; seed <= seeds; ++seed) {
        Am am = steady(0.8, 30);
        am.rate = 100e3;
        am.carrier_hz = 25e3;
        am.tone_hz = 10000;
        am.seed = static_cast<std::uint64_t>(seed);
        const Figures f = measured(scratch, am, "cs16");
        ASSERT_TRUE(f.m.tone_hz) << "seed " << seed;
        EXPECT_NEAR(*f.m.tone_hz, 10000, 1) << "seed " << seed;
        EXPECT_NEAR(f.positive, 80, 0.5) << "seed " << seed;
    }
}

// A carrier whose level changes, or that is there for part of the recording only: the
// depth is taken against the carrier as it stands, the levels and the C/N where it stands,
// and a note says what the level did. Each recording is made of parts, one after another.
struct Changing {
    const char* name;
    std::vector<Am> parts;
    const char* note;
    double e_car = 0;  // where it stands; 0: not looked at
    unsigned threads = 1;
};

Am part(double seconds, const std::function<void(Am&)>& change) {
    Am am;
    am.rate = 240e3;
    am.seconds = seconds;
    am.depth = 0.8;
    am.cnr_db = 45;
    change(am);
    return am;
}
const Am silence = part(2, [](Am& a) {
    a.amplitude = 0;
    a.cnr_db = 50;
    a.seed = 5;
});
const Am carrier_3s = part(3, [](Am& a) {
    a.cnr_db.reset();
    a.channel_cnr_db = 40;
    a.seed = 6;
});

const Changing changing_cases[] = {
    {"coming_up_over_1_5s",
     {part(4, [](Am& a) { a.rise_s = 1.5; })},
     "the carrier's level moves by"},
    {"gain_step_6dB_up",
     {part(2, [](Am& a) { a.amplitude = 0.2; }), part(2, [](Am& a) { a.seed = 2; })},
     "moves by 6.0 dB"},
    {"gain_step_6dB_down",
     {part(2, [](Am&) {}), part(2,
                                [](Am& a) {
                                    a.amplitude = 0.2;
                                    a.seed = 2;
                                })},
     "moves by 6.0 dB"},
    {"silence_before", {silence, carrier_3s}, "no carrier in the first 2.0 s", 0.4},
    {"noise_before",
     {part(2,
           [](Am& a) {
               a.amplitude = 0.0001;
               a.cnr_db = -40;
               a.seed = 5;
           }),
      carrier_3s},
     "no carrier in the first 2.0 s",
     0.4},
    {"silence_after", {carrier_3s, silence}, "no carrier for 1.9 s (from 3.1 s to 5.0 s)", 0.4},
    // Long enough to be measured in pieces on threads: the gaps' edges fall between them.
    {"silence_around_in_pieces",
     {part(2.5,
           [](Am& a) {
               a.rate = 2.4e6;
               a.amplitude = 0;
           }),
      part(3,
           [](Am& a) {
               a.rate = 2.4e6;
               a.cnr_db.reset();
               a.channel_cnr_db = 40;
           }),
      part(2.5,
           [](Am& a) {
               a.rate = 2.4e6;
               a.amplitude = 0;
           })},
     "no carrier for 2.5 s (from 5.5 s to 8.0 s)",
     0.4,
     6},
};

void PrintTo(const Changing& c, std::ostream* os) {
    *os << c.name;
}

class CarrierLevel : public testing::TestWithParam<Changing> {};

TEST_P(CarrierLevel, TheDepthAgainstTheCarrierAsItStands) {
    const Changing& c = GetParam();
    Scratch scratch;
    const std::string path = scratch.path("a.cs16");
    std::uint64_t first = 0;
    for (Am am : c.parts) {
        am.first = first;
        gen::write(am, "cs16", path);
        first += am.count();
    }
    signal::Recording rec = signal::open_recording({path, "", c.parts[0].rate});
    const signal::Measurement m =
        signal::measure(*rec.samples, {std::nullopt, std::nullopt, std::nullopt, c.threads},
                        [](std::uint64_t, std::optional<std::uint64_t>) {});
    const signal::EnvelopeFigures& e = m.envelope;
    EXPECT_NEAR((e.e_max - e.e_car) / e.e_car * 100, 80, 0.25);
    EXPECT_NEAR((e.e_car - e.e_min) / e.e_car * 100, 80, 0.25);
    EXPECT_LT(m.positive_uncertainty, 0.25);
    EXPECT_TRUE(has_note(m, c.note)) << testing::PrintToString(m.notes);
    EXPECT_FALSE(has_note(m, "overmodulation")) << testing::PrintToString(m.notes);
    // A carrier that stops has not moved: the noise where it is gone has no frequency.
    EXPECT_FALSE(has_note(m, "jumped")) << testing::PrintToString(m.notes);
    EXPECT_FALSE(has_note(m, "moved")) << testing::PrintToString(m.notes);
    if (c.e_car > 0) {
        EXPECT_NEAR(e.e_car, c.e_car, 0.002);
        ASSERT_TRUE(m.cn_db);
        EXPECT_NEAR(*m.cn_db, 40, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, CarrierLevel, testing::ValuesIn(changing_cases),
                         [](const testing::TestParamInfo<Changing>& i) { return i.param.name; });

// A recording with no carrier anywhere says what it holds, over all of it.
TEST(CarrierLevel, NoneAnywhereIsSaidOfTheWhole) {
    Scratch scratch;
    const std::string path = scratch.path("a.cs16");
    Am noise = silence;
    noise.amplitude = 0.0001;
    noise.cnr_db = -40;
    std::uint64_t first = 0;
    for (Am am : {silence, noise}) {
        am.first = first;
        gen::write(am, "cs16", path);
        first += am.count();
    }
    signal::Recording rec = signal::open_recording({path, "", 240e3});
    try {
        signal::measure(*rec.samples, {}, [](std::uint64_t, std::optional<std::uint64_t>) {});
        ADD_FAILURE() << "no refusal";
    } catch (const signal::BadInput& e) {
        const std::string why = e.what();
        EXPECT_EQ(why.find("every sample the same"), std::string::npos) << why;
        EXPECT_NE(why.find("looked for in all of its 4.0 s"), std::string::npos) << why;
    }
}

// A scope trace of an envelope already detected, with the noise of the whole band it was
// recorded in: averaged over the tone's cycles as a channel's in-phase part is, each
// figure within the uncertainty it comes with, and the C/N what the trace holds.
TEST(DetectedEnvelope, AveragedOverItsCyclesWithItsUncertainty) {
    Scratch scratch;
    for (const double cnr : {60.0, 40.0, 30.0, 20.0}) {
        Am am;
        am.rate = 1e6;
        am.seconds = 0.02;
        am.real = true;
        am.carrier_hz = 100e3;
        am.depth = 0.6;
        am.cnr_db = cnr;
        const std::string path = scratch.path("env.csv");
        gen::write(am, "envelope", path);
        signal::Recording rec = signal::open_recording({path, "", std::nullopt});
        ASSERT_TRUE(rec.detected_envelope);
        const signal::DetectedEnvelope d = signal::measure_detected(*rec.samples, std::nullopt);
        const signal::EnvelopeFigures& e = d.envelope;
        ASSERT_TRUE(d.positive_uncertainty && d.negative_uncertainty && d.cn_db) << cnr;
        EXPECT_NEAR((e.e_max - e.e_car) / e.e_car * 100, 60, *d.positive_uncertainty) << cnr;
        EXPECT_NEAR((e.e_car - e.e_min) / e.e_car * 100, 60, *d.negative_uncertainty) << cnr;
        EXPECT_LT(*d.positive_uncertainty, cnr >= 30 ? 0.25 : 1.0) << cnr;
        EXPECT_NEAR(*d.cn_db, cnr, 1) << cnr;
    }
}

// A recording read as a pipe gives it: once, in reads of a pipe's size, its length unknown.
class Piped : public signal::SampleSource {
  public:
    explicit Piped(signal::SampleSource& from) : from_(from) {
        info_ = from.info();
        info_.total.reset();
    }
    std::size_t read(signal::Sample* out, std::size_t max) override {
        const std::size_t n = from_.read(out, std::min<std::size_t>(max, 8192));
        seen_ = from_.seen();
        return n;
    }
    void watch(int) override {}

  private:
    signal::SampleSource& from_;
};

// The carrier's phase block by block, the cycles and their segments: pieces of a
// recording measured on threads give what one pass gives, noise and all. Also where no one
// average holds (a fading carrier, a tone that wows, the noise's peaks cut at full scale):
// the runs of the tone's cycles and what full scale cut are the same however it was cut.
struct InPieces {
    const char* name;
    Am am;
    double truth;
    double tolerance;
};

Am in_pieces_fading() {
    Am am;
    am.depth = 0.9;
    am.channel_cnr_db = 25;
    am.rate = 2.4e6;
    am.seconds = 4;
    am.fade_db = 10;
    am.wow_hz = 1;
    return am;
}

const InPieces in_pieces_cases[] = {
    {"steady",
     [] {
         Am am;
         am.depth = 0.7;
         am.channel_cnr_db = 25;
         am.seconds = 8;  // 9.6 M samples: pieces of their own, and segments across them
         am.tone_hz = 1234.5;
         return am;
     }(),
     70, 0.1},
    {"fading_and_wowing", in_pieces_fading(), 90, 0.6},
};

void PrintTo(const InPieces& c, std::ostream* os) {
    *os << c.name;
}

class Pieces : public testing::TestWithParam<InPieces> {};

TEST_P(Pieces, OnThreadsGiveWhatOnePassGives) {
    const InPieces& c = GetParam();
    const Am& am = c.am;
    Scratch scratch;
    const Figures one = measured(scratch, am, "cu8", 1);
    EXPECT_NEAR(one.positive, c.truth, c.tolerance);
    for (const unsigned threads : {2u, 4u, 6u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, a file");
        const Figures many = measured(scratch, am, "cu8", threads);
        EXPECT_NEAR(many.positive, one.positive, 1e-6);
        EXPECT_NEAR(many.negative, one.negative, 1e-6);
        EXPECT_NEAR(many.m.positive_uncertainty, one.m.positive_uncertainty, 1e-6);
        EXPECT_NEAR(many.m.negative_uncertainty, one.m.negative_uncertainty, 1e-6);
        EXPECT_NEAR(*many.m.cn_db, *one.m.cn_db, 1e-6);
    }
    // Through a pipe, in pieces cut where no thread count says: the very same figures on
    // any number of threads, and those of the file within the pieces' rounding.
    std::optional<Figures> piped_on_one;
    for (const unsigned threads : {1u, 2u, 4u, 6u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, a pipe");
        signal::Recording rec = signal::open_recording({scratch.path("a.cu8"), "", am.rate});
        Piped pipe(*rec.samples);
        Figures f;
        f.m = signal::measure(pipe, {std::nullopt, std::nullopt, std::nullopt, threads},
                              [](std::uint64_t, std::optional<std::uint64_t>) {});
        const signal::EnvelopeFigures& e = f.m.envelope;
        f.positive = (e.e_max - e.e_car) / e.e_car * 100;
        f.negative = (e.e_car - e.e_min) / e.e_car * 100;
        EXPECT_EQ(f.m.samples, one.m.samples);
        EXPECT_NEAR(f.positive, one.positive, 1e-6);
        EXPECT_NEAR(f.negative, one.negative, 1e-6);
        EXPECT_NEAR(f.m.positive_uncertainty, one.m.positive_uncertainty, 1e-6);
        EXPECT_NEAR(f.m.negative_uncertainty, one.m.negative_uncertainty, 1e-6);
        if (!piped_on_one) {
            piped_on_one = f;
            continue;
        }
        EXPECT_EQ(f.positive, piped_on_one->positive);
        EXPECT_EQ(f.negative, piped_on_one->negative);
        EXPECT_EQ(f.m.positive_uncertainty, piped_on_one->m.positive_uncertainty);
        EXPECT_EQ(f.m.negative_uncertainty, piped_on_one->m.negative_uncertainty);
        EXPECT_EQ(f.m.cn_db, piped_on_one->m.cn_db);
        EXPECT_EQ(f.m.carrier_drift_hz, piped_on_one->m.carrier_drift_hz);
        EXPECT_EQ(f.m.notes, piped_on_one->m.notes);
        ASSERT_EQ(f.m.sidebands.has_value(), piped_on_one->m.sidebands.has_value());
        if (f.m.sidebands) {
            EXPECT_EQ(f.m.sidebands->lsb_dbc, piped_on_one->m.sidebands->lsb_dbc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Pieces, testing::ValuesIn(in_pieces_cases),
                         [](const testing::TestParamInfo<InPieces>& i) { return i.param.name; });

}  // namespace
}  // namespace tvx::test
