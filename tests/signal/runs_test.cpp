// The runs of a tone's cycles on their own, on turned samples made here: a carrier that
// fades under a tone whose phase wanders reads the tone's depth, with an uncertainty that
// holds it; a tone keyed on and off reads its depth where it is on, not its mean, and a
// run a click falls in is left out; hum beside the tone is said, not held; and a recording
// cut into pieces (at places no run's edge is) and merged gives what one pass gives.
#include "signal/runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace tvx::test {
namespace {

using signal::Sample;
constexpr double rate = 24000;
constexpr double pi = std::numbers::pi;

struct Made {
    const char* name;
    double depth;
    double fade_db;  // at 0.5 Hz, the carrier and its sidebands together
    double wow_hz;   // the tone's frequency swinging this far at 0.5 Hz
    bool keyed;      // on 0.5 s, off 0.2 s
    double noise;    // rms of each part, against the carrier at its top
    bool agrees;     // the runs read one depth
    double within;   // points from the truth
    double seconds = 3;
};

std::vector<Sample> turned(const Made& c, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, static_cast<float>(c.noise));
    std::vector<Sample> z(static_cast<std::size_t>(seconds * rate));
    const double low = std::pow(10, -c.fade_db / 20);
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double level = 1 - (1 - low) * (1 - std::cos(2 * pi * 0.5 * t)) / 2;
        const double phase = 2 * pi * 1000 * t + c.wow_hz / 0.5 * std::sin(2 * pi * 0.5 * t);
        const double m = c.keyed && std::fmod(t, 0.7) >= 0.5 ? 0 : c.depth;
        z[i] = Sample(static_cast<float>(level * (1 + m * std::cos(phase))) + normal(random),
                      normal(random));
    }
    return z;
}

signal::CycleSettings settings() {
    signal::CycleSettings s;
    s.rate = rate;
    s.period_hz = 1000;
    s.tones = {1};
    s.harmonics = 10;
    s.bandwidth = 10000;
    s.noise_hz = 20000;
    return s;
}

const Made cases[] = {
    {"fading_10dB_wowing_1Hz", 0.9, 10, 1, false, 0.02, true, 0.5},
    {"fading_10dB_wowing_1Hz_little_noise", 0.9, 10, 1, false, 0.0005, true, 0.05},
    {"steady_quiet", 0.5, 0, 0, false, 0.0005, true, 0.05},
    {"keyed", 0.8, 0, 0, true, 0.01, false, 0.5},
    // Thousands of bursts' runs: the highest of them stand well above the rest by their
    // noise alone, and all near the top are read together.
    {"keyed_long_in_noise", 0.8, 0, 0, true, 0.03, false, 0.3, 30},
};

void PrintTo(const Made& c, std::ostream* os) {
    *os << c.name;
}

class Runs : public testing::TestWithParam<Made> {};

TEST_P(Runs, ReadTheDepthAgainstTheCarrierAtEachMoment) {
    const Made& c = GetParam();
    const std::vector<Sample> z = turned(c, c.seconds, 7);
    signal::RunPeaks one(settings());
    one.push(z.data(), z.size(), 0);
    const std::optional<signal::RunFigures> f = one.figures();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->positive_agrees, c.agrees);
    EXPECT_EQ(f->negative_agrees, c.agrees);
    EXPECT_NEAR(f->positive, 100 * c.depth, c.within);
    EXPECT_NEAR(f->negative, 100 * c.depth, c.within);
    EXPECT_NEAR(f->positive, 100 * c.depth, f->positive_uncertainty + 0.05);
    EXPECT_NEAR(f->negative, 100 * c.depth, f->negative_uncertainty + 0.05);
    EXPECT_LT(f->positive_uncertainty, 3 * c.within);
    EXPECT_GT(f->runs, 290u);
    // What the runs leave out beside their fits is noise (a keyed tone's edges aside).
    EXPECT_LT(f->unfit, f->runs / 10);

    // In three pieces, cut inside runs and fed in blocks of odd sizes, merged in order.
    const std::uint64_t cuts[] = {0, 12345, 40001, z.size()};
    std::vector<signal::RunPeaks> pieces;
    for (int p = 0; p < 3; ++p) {
        pieces.emplace_back(settings());
        pieces.back().set_range(cuts[p], cuts[p + 1]);
        for (std::uint64_t at = cuts[p] > 300 ? cuts[p] - 300 : 0;
             at < cuts[p + 1] + 300 && at < z.size(); at += 997) {
            const std::uint64_t n = std::min<std::uint64_t>(997, z.size() - at);
            pieces.back().push(z.data() + at, n, at);
        }
    }
    for (int p = 1; p < 3; ++p) pieces[0].merge(pieces[static_cast<std::size_t>(p)]);
    const std::optional<signal::RunFigures> merged = pieces[0].figures();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->runs, f->runs);
    EXPECT_NEAR(merged->positive, f->positive, 1e-9);
    EXPECT_NEAR(merged->negative, f->negative, 1e-9);
    EXPECT_NEAR(merged->positive_uncertainty, f->positive_uncertainty, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Made, Runs, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Made>& i) { return i.param.name; });

// An impulse rides on the crest of the run it falls in; told where it is, that run is left
// out and the rest read the tone.
TEST(Runs, ARunThatHoldsAClickIsLeftOut) {
    const Made& keyed = cases[3];
    std::vector<Sample> z = turned(keyed, 3, 3);
    constexpr std::uint64_t click = 20016;  // while the tone is on, at a crest
    z[click] += 6.0f;
    signal::RunPeaks r(settings());
    r.push(z.data(), z.size(), 0);
    const std::optional<signal::RunFigures> with = r.figures();
    const std::optional<signal::RunFigures> without = r.figures({click});
    ASSERT_TRUE(with && without);
    EXPECT_GT(with->positive, 85);
    EXPECT_EQ(without->left_out, 1u);
    EXPECT_NEAR(without->positive, 80, 0.5);
}

// Hum beside the tone is no harmonic of it, and a run of 10 ms is one period of it: the
// runs read the tone alone, and say that their samples reach beyond what they hold.
TEST(Runs, HumBesideTheToneIsSaidNotHeld) {
    std::vector<Sample> z = turned(cases[2], 3, 5);
    for (std::size_t i = 0; i < z.size(); ++i)
        z[i] += static_cast<float>(0.2 * std::cos(2 * pi * 100 * static_cast<double>(i) / rate));
    signal::RunPeaks r(settings());
    r.push(z.data(), z.size(), 0);
    const std::optional<signal::RunFigures> f = r.figures();
    ASSERT_TRUE(f);
    EXPECT_GT(f->unfit, f->runs / 2);
}

// Too few runs give no figures: the caller falls back to the envelope's raw extremes.
TEST(Runs, TooShortGivesNone) {
    const std::vector<Sample> z = turned(cases[2], 0.05, 1);
    signal::RunPeaks r(settings());
    r.push(z.data(), z.size(), 0);
    EXPECT_FALSE(r.figures());
}

}  // namespace
}  // namespace tvx::test
