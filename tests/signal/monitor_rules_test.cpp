// The monitor's own rules, below the screen and the lines: the fold from slices to what is
// shown, the lamps at their edges, and the feed that the screen reads a stream through.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "monitor/fold.h"
#include "monitor/meters.h"
#include "monitor/stream_feed.h"
#include "signal/monitor_channel.h"
#include "tests/signal/memory_source.h"

namespace tvx::test {
namespace {

using monitor::Frame;
using monitor::LampLimits;

signal::Slice slice(double positive, double negative, double end_s = 0.01) {
    signal::Slice s;
    s.end_s = end_s;
    s.carrier = true;
    s.positive = s.positive_typical = positive;
    s.negative = s.negative_typical = negative;
    s.e_car = 0.25;
    return s;
}

TEST(MonitorFold, AFrameKeepsTheHighestCrestAndTheDeepestTroughOfItsSlices) {
    // A short overmodulation between steady slices, first, in the middle and last.
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        Frame f;
        for (int k = 0; k < 3; ++k) {
            f.add(k == at ? slice(131, 99.8, 0.01 * (k + 1)) : slice(60, 58, 0.01 * (k + 1)));
        }
        EXPECT_EQ(f.slices, 3);
        EXPECT_DOUBLE_EQ(f.positive, 131);
        EXPECT_DOUBLE_EQ(f.negative, 99.8);
        EXPECT_DOUBLE_EQ(f.signal_s, 0.03);
        EXPECT_TRUE(f.positive_lamp(LampLimits{}));
        EXPECT_TRUE(f.negative_lamp(LampLimits{}));
        // Frames fold into a run as slices fold into a frame.
        Frame run;
        run.add(Frame{});
        run.add(f);
        run.add(Frame{});
        EXPECT_DOUBLE_EQ(run.positive, 131);
    }
}

TEST(MonitorFold, TheLampsAtTheirEdges) {
    struct Case {
        double positive, negative;
        bool positive_lit, negative_lit;
    };
    const Case cases[] = {
        {125, 99.4, false, false},
        {125.01, 99.5, true, true},
        {124.99, 99.49, false, false},
        {200, 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.positive << " / " << c.negative);
        Frame f;
        f.add(slice(c.positive, c.negative));
        EXPECT_EQ(f.positive_lamp(LampLimits{}), c.positive_lit);
        EXPECT_EQ(f.negative_lamp(LampLimits{}), c.negative_lit);
        // The screen's lamps follow the same limits.
        monitor::Meters m(2);
        m.take(f, 1000);
        EXPECT_EQ(m.positive_lamp.lit(1000), c.positive_lit);
        EXPECT_EQ(m.negative_lamp.lit(1000), c.negative_lit);
    }
}

TEST(MonitorFold, NoCarrierAndASettlingReferenceLightNothing) {
    Frame f;
    signal::Slice none;
    none.end_s = 0.01;
    f.add(none);
    EXPECT_FALSE(f.carrier);
    signal::Slice settling = slice(231, 100, 0.02);
    settling.settling = true;
    f.add(settling);
    EXPECT_FALSE(f.carrier);
    EXPECT_TRUE(f.settling);
    EXPECT_FALSE(f.positive_lamp(LampLimits{}));
    EXPECT_FALSE(f.negative_lamp(LampLimits{}));
    monitor::Meters m(2);
    m.take(f, 1000);
    EXPECT_FALSE(m.positive_lamp.lit(1000));
    EXPECT_EQ(m.positive.peak, 0);
    // A steady slice after it counts.
    f.add(slice(50, 50, 0.03));
    EXPECT_TRUE(f.carrier);
    EXPECT_DOUBLE_EQ(f.positive, 50);
    EXPECT_EQ(f.slices, 3);
}

TEST(MonitorFold, TheAverageBesideThePeakWithItsUncertainty) {
    Frame f;
    const double crests[] = {50.2, 49.8, 50.4, 49.6, 50.0};
    for (const double c : crests) f.add(slice(c, 50));
    EXPECT_DOUBLE_EQ(f.positive, 50.4);
    EXPECT_NEAR(f.positive_average.value_or(0), 50, 1e-12);
    // sd 0.316 over 5 slices: 1.96 * 0.316 / sqrt(5), and what the method leaves beside
    // noise (0.02), as measure adds it.
    EXPECT_NEAR(f.positive_uncertainty.value_or(0), 0.277 + 0.02, 0.001);
    EXPECT_NEAR(f.negative_uncertainty.value_or(1), 0.02, 1e-9);
    Frame one;
    one.add(slice(50, 50));
    EXPECT_EQ(one.positive_average, 50);
    EXPECT_FALSE(one.positive_uncertainty);
}

// A carrier whose level each 10 ms slice is given, at 100 kHz of a 1.2 MHz stream, with a
// 1 kHz tone of this depth on it.
std::vector<signal::Slice> slices_of(const std::vector<double>& levels, double depth) {
    constexpr double rate = 1.2e6;
    const std::size_t per_slice = 12000;
    std::vector<signal::Sample> x;
    for (std::size_t k = 0; k < levels.size(); ++k)
        for (std::size_t i = 0; i < per_slice; ++i) {
            const double n = static_cast<double>(k * per_slice + i);
            const double tone = 1 + depth * std::cos(2 * M_PI * 1000 * n / rate);
            x.push_back(
                std::polar(static_cast<float>(levels[k] * tone),
                           static_cast<float>(2 * M_PI * std::fmod(100e3 * n / rate, 1.0))));
        }
    MemorySource source(std::move(x), rate);
    signal::MonitorChannel channel(source.info(), 10000, std::nullopt);
    std::vector<signal::Slice> out;
    while (channel.read(source, out) > 0) {
    }
    return out;
}

// The carrier is the envelope's mean over the last 100 ms: a level that goes 0.2, 0.22,
// 0.2, ... reads 4.76 % either way against their mean 0.21, not about 0 against each
// slice's own.
TEST(MonitorChannel, TheCarrierIsTheMeanOfTheLast100ms) {
    std::vector<double> levels;
    for (int k = 0; k < 60; ++k) levels.push_back(k % 2 ? 0.22 : 0.2);
    const std::vector<signal::Slice> s = slices_of(levels, 0);
    ASSERT_EQ(s.size(), 60u);
    for (std::size_t k = 30; k < 60; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(s[k].carrier);
        EXPECT_FALSE(s[k].settling);
        EXPECT_NEAR(s[k].e_car, 0.21, 0.0005);
        // 4.76 % and the filter's ringing at each step of level.
        const double side = k % 2 ? s[k].positive : s[k].negative;
        EXPECT_GT(side, 100 * 0.01 / 0.21);
        EXPECT_LT(side, 6);
    }
}

// A slice under a tenth of the carrier has none; ten such and the carrier is looked for
// again, with the samples that follow: none is lost, and a carrier elsewhere is found.
TEST(MonitorChannel, ALostCarrierAndTheSamplesAfterIt) {
    std::vector<double> levels(40, 0.3);
    for (int k = 0; k < 5; ++k) levels.push_back(0.029);  // under a tenth: lost
    for (int k = 0; k < 10; ++k) levels.push_back(0.3);
    for (int k = 0; k < 5; ++k) levels.push_back(0.035);  // over it: a carrier, settling
    for (int k = 0; k < 10; ++k) levels.push_back(0.3);
    std::vector<signal::Slice> s = slices_of(levels, 0.3);
    ASSERT_EQ(s.size(), levels.size());
    for (std::size_t k = 41; k < 45; ++k) EXPECT_FALSE(s[k].carrier || s[k].settling) << k;
    EXPECT_TRUE(s[56].carrier && s[56].settling);  // the level jumped
    for (std::size_t k = 56; k < 60; ++k) EXPECT_TRUE(s[k].carrier) << k;
    EXPECT_TRUE(s[38].carrier && !s[38].settling);
    EXPECT_TRUE(s[69].carrier && !s[69].settling);
    EXPECT_NEAR(s[69].positive, 30, 1);
    // Gone for 200 ms: the carrier is looked for again in what follows, and every slice
    // of it counts.
    levels.assign(30, 0.3);
    levels.resize(50, 0);
    levels.resize(100, 0.3);
    s = slices_of(levels, 0.3);
    ASSERT_EQ(s.size(), 100u);
    EXPECT_DOUBLE_EQ(s.back().end_s, 1.0);
    EXPECT_FALSE(s[45].carrier);
    EXPECT_TRUE(s[99].carrier && !s[99].settling);
    EXPECT_NEAR(s[99].negative, 30, 1);
}

TEST(MonitorLamps, TheMinutesCountKeepsAFlashForSixtySeconds) {
    monitor::Lamp lamp;
    lamp.trigger(1000);
    lamp.trigger(1200);  // still lit: the same flash
    lamp.trigger(2000);
    EXPECT_EQ(lamp.total, 2);
    EXPECT_EQ(lamp.last_minute(60999), 2);
    EXPECT_EQ(lamp.last_minute(61000), 1);
    EXPECT_EQ(lamp.last_minute(61999), 1);
    EXPECT_EQ(lamp.last_minute(62000), 0);
    EXPECT_EQ(lamp.total, 2);
}

// What the screen is fed and what the lines print come through the same fold: a stream
// shorter than the carrier's search, read to its end, gives the same frame both ways.
TEST(MonitorFeed, TheScreensFeedKeepsTheStreamsEnd) {
    gen::Am am;
    am.depth = 0.5;
    const std::size_t n = static_cast<std::size_t>(am.rate * 0.05);
    MemorySource lines_source(am, n), screen_source(am, n);
    signal::MonitorChannel channel(lines_source.info(), 10000, std::nullopt);
    Frame lines;
    std::vector<signal::Slice> slices;
    for (;;) {
        slices.clear();
        const std::size_t got = channel.read(lines_source, slices);
        for (const signal::Slice& s : slices) lines.add(s);
        if (got == 0) break;
    }
    monitor::StreamFeed feed(screen_source, {}, 10000);
    ASSERT_TRUE(feed.wait_ended(10000));
    const monitor::Arrivals a = feed.take(0);
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.frame.slices, lines.slices);
    EXPECT_EQ(a.frame.slices, 5);
    EXPECT_TRUE(a.frame.carrier);
    EXPECT_DOUBLE_EQ(a.frame.positive, lines.positive);
    EXPECT_NEAR(a.frame.positive, 50, 1);
    EXPECT_DOUBLE_EQ(a.frame.signal_s, 0.05);
}

}  // namespace
}  // namespace tvx::test
