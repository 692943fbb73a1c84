// How far the figures of measure can be trusted off the air: recordings of known depth
// with noise in the channel, over many noise seeds, at every bit depth; and the uncertainty
// each figure comes with, against the spread those seeds show. In-process, on short
// recordings at a modest rate, so that hundreds of them take seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

[[maybe_unused]] bool has_note(const signal::Measurement& m, const std::string& text) {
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

// The carrier's phase block by block, the cycles and their segments: pieces of a
// recording measured on threads give what one pass gives, noise and all.
TEST(Pieces, OnThreadsGiveWhatOnePassGives) {
    Scratch scratch;
    Am am;
    am.depth = 0.7;
    am.channel_cnr_db = 25;
    am.seconds = 8;  // 9.6 M samples: pieces of their own, and segments across them
    am.tone_hz = 1234.5;
    const Figures one = measured(scratch, am, "cu8", 1);
    const Figures many = measured(scratch, am, "cu8", 6);
    EXPECT_NEAR(many.positive, one.positive, 1e-6);
    EXPECT_NEAR(many.negative, one.negative, 1e-6);
    EXPECT_NEAR(many.m.positive_uncertainty, one.m.positive_uncertainty, 1e-6);
    EXPECT_NEAR(*many.m.cn_db, *one.m.cn_db, 1e-6);
    EXPECT_NEAR(one.positive, 70, 0.1);
}

}  // namespace
}  // namespace tvx::test
