// A tone that is not one steady tone: drifting or wowing, with hum beside it, keyed, its
// level raised while recording, or only a few cycles of it. The coherent average keeps
// only what repeats with one steady tone, so it must not be taken for the envelope there:
// the figures come from the envelope's extremes, and a note says what was seen. A tone
// that moves the carrier's phase as well is averaged in both parts. Each recording's truth
// is its envelope's highest and lowest points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "signal/measure.h"
#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using gen::Am;

struct Unsteady {
    const char* name;
    Am am;
    const char* format;
    double positive, negative;  // the truth, in per cent; from_the_am: what the Am says
    double tolerance;           // beyond the uncertainty given, in points
    const char* note;
};

// An 80 % tone at 50 dB C/N in the channel, as a 48 kHz receiver records it.
Am tone(const std::function<void(Am&)>& change) {
    Am am;
    am.rate = 48000;
    am.carrier_hz = 5000;
    am.depth = 0.8;
    am.channel_cnr_db = 50;
    change(am);
    return am;
}

constexpr double from_the_am = -1;

const Unsteady cases[] = {
    {"drifting_1000_to_1001Hz_over_10s", tone([](Am& a) {
         a.seconds = 10;
         a.drift_hz = 1;
     }),
     "cs16", 80, 80, 0.5, "the tone's frequency wanders by 1 Hz"},
    // A sweep smears its line into what reads as two near tones: it is one, moving.
    {"swept_1000_to_1050Hz_over_3s", tone([](Am& a) {
         a.seconds = 3;
         a.drift_hz = 50;
     }),
     "cs16", 80, 80, 0.5, "one tone, moving from 1001 Hz to 1016 Hz"},
    {"wow_3Hz_either_way", tone([](Am& a) {
         a.seconds = 6;
         a.wow_hz = 3;
     }),
     "cs16", 80, 80, 0.5, "the tone's frequency wanders by 6 Hz"},
    // 60 % of 1 kHz and 20 % of hum, twice the mains of 50.1 Hz: their crests meet, and they
    // have no common period short against the recording.
    {"hum_20pc_at_100Hz", tone([](Am& a) {
         a.seconds = 3;
         a.depth = 0.6;
         a.hum_depth = 0.2;
         a.hum_hz = 100.2;
     }),
     "cs16", 80, 80, 0.5, "the 100 Hz one a line of the mains: hum?"},
    {"keyed_1s_on_0.5s_off", tone([](Am& a) {
         a.seconds = 6;
         a.on_s = 1;
         a.off_s = 0.5;
     }),
     "cs16", 80, 80, 0.5, "the tone is present only 6"},
    // Keyed unshaped, in mid-cycle: each edge a step of the envelope, which rings in the
    // channel's filter as a click does, but is the modulation's own.
    {"keyed_unshaped_0.3s_on_1.2s_off", tone([](Am& a) {
         a.seconds = 6;
         a.on_s = 0.3;
         a.off_s = 1.2;
         a.key_edge_s = 0;
     }),
     "cs16", 80, 80, 0.5, "7 abrupt changes of the envelope itself"},
    {"raised_from_40_to_80pc", tone([](Am& a) {
         a.seconds = 6;
         a.depth = 0.4;
         a.depth_end = 0.8;
     }),
     "cs16", 80, 80, 0.5, "the tone's depth against the carrier changes"},
    // Incidental phase modulation: the envelope is the tone's, the in-phase part alone A cos phi.
    {"phase_modulated_0.3rad_by_the_tone", tone([](Am& a) {
         a.seconds = 3;
         a.ipm_rad = 0.3;
     }),
     "cs16", 80, 80, 0.1, "the carrier's phase swings 0.30 rad"},
    // AM stereo, the tone on the left channel alone: the envelope is 1 + L, the difference
    // signal turns the phase by up to 1.3 rad in the trough. (The carrier stands off a
    // multiple of the tone: no sideband on 0 Hz.)
    {"am_stereo_left_channel_only", tone([](Am& a) {
         a.seconds = 3;
         a.carrier_hz = 6150;
         a.stereo_left = true;
     }),
     "cs16", 80, 80, 0.1, "AM stereo"},
    // The same at 5000 Hz, a multiple of the tone: its fifth lower line stands on 0 Hz, where
    // the receiver's DC offset is taken away, and its twin does not say how much of it is
    // the station's as it does for AM.
    {"am_stereo_a_line_on_0Hz", tone([](Am& a) {
         a.seconds = 3;
         a.stereo_left = true;
     }),
     "cs16", 80, 80, 0.1, "the receiver's 0 Hz falls on a line of the station's"},
    // Speech on the left channel of an AM stereo station: the quadrature part holds the
    // difference signal, the envelope stays 1 + L.
    {"am_stereo_speech_left_only", tone([](Am& a) {
         a.seconds = 4;
         a.carrier_hz = 6150;
         a.shape = Am::Shape::speech;
         a.stereo_left = true;
     }),
     "cs16", from_the_am, from_the_am, 0.5, "E-MAX, E-CAR and E-MIN are of the magnitude"},
    // A receiver that loses 1037 samples (21.6 ms) every 0.7 s: the tone's phase jumps at
    // each gap, the carrier's a little.
    {"samples_lost_every_0.7s", tone([](Am& a) {
         a.seconds = 6;
         a.drop_every_s = 0.7;
         a.drop_samples = 1037;
     }),
     "cs16", 80, 80, 0.5, "the tone's phase jumps 8 times (at about 0.7 s"},
    // Programme with a few one-sample clicks (static crashes, ignition), at random phases.
    {"programme_with_clicks", tone([](Am& a) {
         a.seconds = 4;
         a.shape = Am::Shape::speech;
         a.channel_cnr_db = 45;
         a.clicks_per_s = 3;
     }),
     "cs16", from_the_am, from_the_am, 0.5, "isolated impulses (clicks)"},
    // Speech under a slow 6 dB fade: a crest at the top of a fade is of its own moment.
    {"speech_fading_6dB_every_4s", tone([](Am& a) {
         a.seconds = 8;
         a.shape = Am::Shape::speech;
         a.fade_db = 6;
         a.fade_hz = 0.25;
     }),
     "cs16", from_the_am, from_the_am, 0.5, "each against the carrier as it stands at its moment"},
    // A scope's screen of 1.5 cycles.
    {"scope_trace_of_1.5_cycles",
     [] {
         Am a;
         a.rate = 1e6;
         a.seconds = 0.0015;
         a.real = true;
         a.depth = 0.8;
         a.cnr_db = 50;
         return a;
     }(),
     "scope", 80, 80, 0.5, "too few to average"},
};

void PrintTo(const Unsteady& c, std::ostream* os) {
    *os << c.name;
}

class UnsteadyTone : public testing::TestWithParam<Unsteady> {};

TEST_P(UnsteadyTone, ReadsTheEnvelopeAndSaysWhatItSaw) {
    const Unsteady& c = GetParam();
    Scratch scratch;
    const bool scope = std::string(c.format) == "scope";
    const std::string path = scratch.path(scope ? "a.csv" : std::string("a.") + c.format);
    gen::write(c.am, c.format, path);
    signal::Recording rec =
        signal::open_recording({path, "", scope ? std::nullopt : std::optional<double>(c.am.rate)});
    const signal::Measurement m =
        signal::measure(*rec.samples, {}, [](std::uint64_t, std::optional<std::uint64_t>) {});
    const signal::EnvelopeFigures& e = m.envelope;
    const double positive = c.positive == from_the_am ? c.am.positive_percent() : c.positive;
    const double negative = c.negative == from_the_am ? c.am.negative_percent() : c.negative;
    EXPECT_NEAR((e.e_max - e.e_car) / e.e_car * 100, positive,
                m.positive_uncertainty + c.tolerance);
    EXPECT_NEAR((e.e_car - e.e_min) / e.e_car * 100, negative,
                m.negative_uncertainty + c.tolerance);
    EXPECT_FALSE(m.folds) << "nothing here reaches 0";
    // The uncertainty of the extremes, not the averaged cycle's few hundredths.
    EXPECT_LT(m.positive_uncertainty, c.am.clicks_per_s > 0 ? 6 : 3);
    // The C/N is the channel's noise, not what the modulation puts in the quadrature part.
    if (c.am.channel_cnr_db && c.am.clicks_per_s == 0) {
        ASSERT_TRUE(m.cn_db.has_value());
        EXPECT_NEAR(*m.cn_db, *c.am.channel_cnr_db, 3);
    }
    std::string notes;
    for (const std::string& n : m.notes) notes += n + "\n";
    EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    // Impulses are said only where there are some.
    if (c.am.clicks_per_s == 0) {
        EXPECT_EQ(notes.find("isolated impulses"), std::string::npos) << notes;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, UnsteadyTone, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Unsteady>& i) {
                             std::string name = i.param.name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace tvx::test
