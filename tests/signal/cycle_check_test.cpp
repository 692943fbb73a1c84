// The check of the averaged cycle and the click guard, each on its own, on turned samples
// made here: a recording cut into pieces and merged gives what one pass gives (the pieces
// run on threads); a steady tone in noise is explained, the same tone keyed is not; a
// click is found whatever its phase, and noise alone holds none.
#include "signal/cycle_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "signal/clicks.h"
#include "signal/cycle.h"

namespace tvx::test {
namespace {

using signal::Sample;
constexpr double rate = 24000;
constexpr double pi = std::numbers::pi;

// The in-phase part 1 + m cos of a 1 kHz tone (m 0 while keyed off), noise in both parts.
std::vector<Sample> turned(double seconds, double noise, bool keyed, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, static_cast<float>(noise));
    std::vector<Sample> z(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double m = keyed && std::fmod(t, 1.5) >= 1 ? 0 : 0.8;
        z[i] = Sample(static_cast<float>(1 + m * std::cos(2 * pi * 1000 * t)) + normal(random),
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
    s.noise_hz = rate;
    return s;
}

// The cycle averaged and checked, in pieces cut at the given samples and merged.
std::optional<signal::CycleVerdict> verdict(const std::vector<Sample>& z,
                                            const std::vector<std::uint64_t>& cuts) {
    std::vector<std::uint64_t> edges = {0};
    edges.insert(edges.end(), cuts.begin(), cuts.end());
    edges.push_back(z.size());
    std::optional<signal::CycleAverage> average;
    std::optional<signal::CycleCheck> check;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        signal::CycleAverage a(settings());
        signal::CycleCheck c(settings());
        a.set_range(edges[k], edges[k + 1]);
        c.set_range(edges[k], edges[k + 1]);
        // Each piece is given what it needs past its end, as the channel gives it.
        const std::uint64_t to = std::min<std::uint64_t>(z.size(), a.needed_until());
        a.push(z.data() + edges[k], to - edges[k], edges[k]);
        c.push(z.data() + edges[k], to - edges[k], edges[k]);
        if (!average) {
            average.emplace(a);
            check.emplace(c);
        } else {
            average->merge(a);
            check->merge(c);
        }
    }
    return check->verdict(*average->figures(), {});
}

TEST(CycleCheck, ASteadyToneInNoiseIsExplainedAKeyedOneIsNotInPiecesOrWhole) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        // 20 dB C/N in a 10 kHz channel: the in-phase noise 0.05 of the carrier.
        const std::vector<Sample> steady = turned(3, 0.05, false, seed);
        EXPECT_FALSE(verdict(steady, {})) << verdict(steady, {})->note;
        EXPECT_FALSE(verdict(steady, {12345, 40001}));
    }
    const std::vector<Sample> keyed = turned(6, 0.01, true, 1);
    const std::optional<signal::CycleVerdict> whole = verdict(keyed, {});
    ASSERT_TRUE(whole);
    EXPECT_NE(whole->note.find("present only 6"), std::string::npos) << whole->note;
    const std::optional<signal::CycleVerdict> pieces = verdict(keyed, {30011, 77777, 100000});
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->note, whole->note);
}

// The clicks found, and the extremes away from them, in pieces cut at the given samples.
signal::Clicks clicks(const std::vector<Sample>& z, const std::vector<std::uint64_t>& cuts) {
    std::vector<std::uint64_t> edges = {0};
    edges.insert(edges.end(), cuts.begin(), cuts.end());
    edges.push_back(z.size());
    signal::ClickGuard all(1);
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        signal::ClickGuard g(1);
        g.set_range(edges[k], edges[k + 1]);
        // A piece starts a little before what it owns, as its channel does.
        const std::uint64_t from = edges[k] > 4 ? edges[k] - 4 : 0;
        const std::uint64_t to = std::min<std::uint64_t>(z.size(), edges[k + 1] + 4);
        g.push(z.data() + from, to - from, from);
        std::vector<float> in_phase;
        for (std::uint64_t i = from; i < to; ++i) in_phase.push_back(z[i].real());
        g.push_fine(in_phase.data(), in_phase.size(), from);
        all.merge(g);
    }
    return all.clicks();
}

TEST(ClickGuard, AClickAtAnyPhaseIsFoundAndNoiseHoldsNone) {
    const std::vector<Sample> clean = turned(1, 0.002, false, 3);
    EXPECT_EQ(clicks(clean, {}).count, 0u);
    for (const double phase : {0.0, pi / 2, pi, 2.0}) {
        std::vector<Sample> z = clean;
        // Spread by the channel over a few samples.
        for (int k = -2; k <= 2; ++k)
            z[5000 + k] +=
                std::polar(static_cast<float>(0.9 / (1 + k * k)), static_cast<float>(phase));
        z[17000] += std::polar(0.9f, static_cast<float>(phase + 1));
        const signal::Clicks whole = clicks(z, {});
        EXPECT_EQ(whole.count, 2u) << phase;
        ASSERT_TRUE(whole.e_max);
        ASSERT_TRUE(whole.e_min);
        // The tone's own crest and trough, 1.8 and 0.2, with the noise on them.
        EXPECT_NEAR(*whole.e_max, 1.8, 0.01) << phase;
        EXPECT_NEAR(*whole.e_min, 0.2, 0.01) << phase;
        const signal::Clicks pieces = clicks(z, {4999, 12000});
        EXPECT_EQ(pieces.count, whole.count);
        EXPECT_EQ(*pieces.e_max, *whole.e_max);
        EXPECT_EQ(*pieces.e_min, *whole.e_min);
    }
}

}  // namespace
}  // namespace tvx::test
