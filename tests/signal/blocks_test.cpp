// The blocks of the channel each on its own: the same input in one block and in blocks of
// random sizes gives the very same output (a history kept one sample short shows here
// and in no figure over millions of samples); the channel's response measured against
// what it promises; the oscillator's phase across blocks and pieces; the readers' levels.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "signal/channel.h"
#include "signal/envelope.h"
#include "signal/filter.h"
#include "signal/raw_reader.h"
#include "signal/sidebands.h"
#include "signal/uncertainty.h"

namespace tvx::test {
namespace {

using signal::Sample;

std::vector<Sample> noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, 0.3f);
    std::vector<Sample> x(n);
    for (Sample& s : x) s = Sample(normal(random), normal(random));
    return x;
}

// Block sizes from 1 to most, the same for a seed.
std::vector<std::size_t> random_blocks(std::size_t total, std::size_t most, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, most);
    std::vector<std::size_t> blocks;
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(total - done, size(random));
        blocks.push_back(n);
        done += n;
    }
    return blocks;
}

std::vector<Sample> decimated(const std::vector<Sample>& x,
                              const std::vector<std::size_t>& blocks) {
    signal::Decimator d(signal::low_pass(48000, 3000, 6000, 80), 4, 0);
    std::vector<float> re, im, out_re, out_im;
    std::size_t at = 0;
    for (const std::size_t n : blocks) {
        re.clear();
        im.clear();
        for (std::size_t i = at; i < at + n; ++i) {
            re.push_back(x[i].real());
            im.push_back(x[i].imag());
        }
        d.push(re.data(), im.data(), n, out_re, out_im);
        at += n;
    }
    std::vector<Sample> out;
    for (std::size_t i = 0; i < out_re.size(); ++i) out.emplace_back(out_re[i], out_im[i]);
    return out;
}

std::vector<Sample> interpolated(const std::vector<Sample>& x,
                                 const std::vector<std::size_t>& blocks) {
    signal::Interpolator up(signal::low_pass(4 * 12000, 3000, 6000, 80), 4, 0);
    std::vector<Sample> out;
    std::size_t at = 0;
    for (const std::size_t n : blocks) {
        up.push(x.data() + at, n, out);
        at += n;
    }
    return out;
}

TEST(Blocks, TheDecimatorAndTheInterpolatorGiveTheSameInAnyBlocks) {
    const std::vector<Sample> x = noise(20000, 7);
    const std::vector<Sample> whole = decimated(x, {x.size()});
    ASSERT_EQ(whole.size(), (x.size() - signal::low_pass(48000, 3000, 6000, 80).size()) / 4 + 1);
    const std::vector<Sample> up = interpolated(x, {x.size()});
    ASSERT_GT(up.size(), 4 * x.size() - 400);
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        for (const std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
            EXPECT_EQ(decimated(x, random_blocks(x.size(), most, seed)), whole) << most;
            EXPECT_EQ(interpolated(x, random_blocks(x.size(), most, seed)), up) << most;
        }
    }
}

// A tone at the carrier plus f, through the whole channel: its level out against in.
double channel_gain_db(double f) {
    constexpr double rate = 1.2e6, carrier = 100e3, bandwidth = 10e3;
    const signal::ChannelPlan plan = signal::plan_channel(rate, carrier, bandwidth, false);
    signal::Channel channel(plan, 0);
    const std::size_t n = 240000;
    std::vector<Sample> x(n), out;
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::polar(1.0f, static_cast<float>(
                                    2 * std::numbers::pi *
                                    std::fmod((carrier + f) * static_cast<double>(i) / rate, 1.0)));
    channel.push(x.data(), n, out);
    // After the filters have filled.
    double power = 0;
    const std::size_t from = out.size() / 2;
    for (std::size_t i = from; i < out.size(); ++i) power += std::norm(out[i]);
    return 10 * std::log10(power / static_cast<double>(out.size() - from));
}

// The crests of many pieces merged (an endless stream's) are thinned to a bounded list, and
// each kept one still weighs for the crests it stands for. A piece's crests are all its
// number; the ten long pieces hold fewer of them than the sixty short ones after them.
TEST(Blocks, TheCrestsOfManyPiecesMergedStayFewAndWeighAsTheyDid) {
    constexpr double period = 4;
    std::optional<signal::EnvelopeStats> all;
    std::uint64_t at = 0, cycles = 0;
    for (int k = 0; k < 70; ++k) {
        const std::uint64_t n = k < 10 ? 40000 : 8000;
        signal::EnvelopeStats piece(period);
        piece.set_range(at * 4, (at + n) * 4);
        std::vector<float> e;
        for (std::uint64_t c = 0; c < n; ++c)
            e.insert(e.end(), {0.5f, 1.0f + static_cast<float>(k), 0.5f, 0.4f});
        piece.push(e.data(), e.size(), at * 4);
        at += n;
        cycles += n;
        if (all)
            all->merge(piece);
        else
            all = piece;
    }
    const signal::EnvelopeFigures f = all->figures();
    EXPECT_EQ(f.cycles, cycles);
    // Half of all the cycles lie at or below the fifth short piece, numbered 14.
    EXPECT_NEAR(f.e_max, 1.0 + 14, 1);
}

TEST(Blocks, TheChannelIsFlatInItsBandAnd80DbDownFromTwiceIt) {
    double lowest = 0, highest = -1000;
    for (const double f : {0.0, -1000.0, 2500.0, -5000.0, 7000.0, -9000.0, 10000.0}) {
        const double g = channel_gain_db(f);
        lowest = std::min(lowest, g);
        highest = std::max(highest, g);
    }
    EXPECT_LT(highest - lowest, 0.05) << "ripple in the band";
    EXPECT_NEAR(highest, 0, 0.05);
    for (const double f : {20e3, -20e3, 25e3, -40e3, 80e3, 250e3, -450e3}) {
        SCOPED_TRACE(f);
        EXPECT_LT(channel_gain_db(f), -80);
    }
}

TEST(Blocks, TheOscillatorsPhaseRunsOnAcrossBlocksAndPieces) {
    constexpr double rate = 2.4e6, hz = 123456.789;
    // Far into a long recording, where a phase kept in float would have drifted.
    const std::uint64_t start = std::uint64_t{1} << 36;
    const std::size_t n = 30000;
    for (const unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        signal::Oscillator one(rate, hz), pieces(rate, hz);
        std::vector<float> re(n, 1), im(n, 0);
        one.shift(re.data(), im.data(), n, start);
        std::vector<float> re2(n, 1), im2(n, 0);
        std::size_t at = 0;
        for (const std::size_t b : random_blocks(n, 5000, seed)) {
            // Each block by an oscillator of its own, as a piece on a thread has.
            signal::Oscillator own(rate, hz);
            (seed == 1 ? pieces : own).shift(re2.data() + at, im2.data() + at, b, start + at);
            at += b;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double cycles = std::fmod(hz / rate * static_cast<double>(start + i), 1.0);
            const std::complex<double> expected = std::polar(1.0, -2 * std::numbers::pi * cycles);
            ASSERT_NEAR(re[i], expected.real(), 1e-5) << i;
            ASSERT_NEAR(im[i], expected.imag(), 1e-5) << i;
            ASSERT_NEAR(re2[i], expected.real(), 1e-5) << i;
            ASSERT_NEAR(im2[i], expected.imag(), 1e-5) << i;
        }
    }
}

// Each raw format's level of known bytes and what counts as clipped: full scale is where
// the converter's codes end, 8-bit signed by 128 and unsigned about 127.5.
TEST(Blocks, EachRawFormatsLevelsAndClippedSamples) {
    struct Case {
        const char* format;
        std::vector<unsigned char> bytes;  // two samples
        Sample first, second;
        std::uint64_t clipped;
    };
    const Case cases[] = {
        {"cu8", {255, 0, 128, 127}, {1, -1}, {0.5f / 127.5f, -0.5f / 127.5f}, 1},
        {"cu8",
         {254, 1, 191, 64},
         {126.5f / 127.5f, -126.5f / 127.5f},
         {63.5f / 127.5f, -63.5f / 127.5f},
         0},
        {"cs8", {0x80, 0x7f, 64, 0xc0}, {-1, 127.0f / 128}, {0.5f, -0.5f}, 1},
        {"cs8", {0x81, 0x7e, 1, 0}, {-127.0f / 128, 126.0f / 128}, {1.0f / 128, 0}, 0},
        {"cs16",
         {0x00, 0x80, 0xff, 0x7f, 0x00, 0x40, 0x00, 0xc0},
         {-1, 32767.0f / 32768},
         {0.5f, -0.5f},
         1},
        {"cf32",
         {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0, 0xbf},
         {1, 0},
         {0.5f, -0.5f},
         1},
        // A float has no full scale: only a value cut to exactly 1 counts, not one above.
        {"cf32",
         {0, 0, 0, 0x40, 0, 0, 0x40, 0xc0, 0, 0, 0x80, 0xbf, 0, 0, 0, 0x3f},
         {2, -3},
         {-1, 0.5f},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << int(c.bytes[0]));
        Sample out[2];
        signal::Seen seen;
        signal::decode(*signal::raw_format_layout(c.format), c.bytes.data(), 2, out, 0, seen);
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(out[1], c.second);
        EXPECT_EQ(seen.clipped, c.clipped);
        EXPECT_EQ(seen.samples, 2u);
    }
}

// The dB method where the noise is strong beside weak sidebands: the noise under each
// sideband's bins is taken away, or it reads them high.
TEST(Blocks, TheSidebandsInDbAtLowCarrierToNoise) {
    constexpr double rate = 40000, tone = 1000;
    std::mt19937 random(3);
    for (const double sideband_dbc : {-30.0, -40.0}) {
        SCOPED_TRACE(sideband_dbc);
        const double a = std::pow(10, sideband_dbc / 20);
        // 30 dB carrier to noise over the whole channel.
        std::normal_distribution<double> normal(0, std::sqrt(0.001 / 2));
        const std::size_t n = 4 * static_cast<std::size_t>(rate);
        std::vector<Sample> y(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = 2 * std::numbers::pi * tone * static_cast<double>(i) / rate;
            const std::complex<double> s = 1.0 + a * std::polar(1.0, t) + a * std::polar(1.0, -t);
            y[i] = Sample(static_cast<float>(s.real() + normal(random)),
                          static_cast<float>(s.imag() + normal(random)));
        }
        signal::SidebandStats stats(rate, tone);
        stats.push(y.data(), y.size(), 0);
        const std::optional<signal::SidebandLevels> l = stats.levels();
        ASSERT_TRUE(l);
        EXPECT_NEAR(l->lsb_dbc, sideband_dbc, 0.3);
        EXPECT_NEAR(l->usb_dbc, sideband_dbc, 0.3);
    }
}

// What an 8-bit receiver's steps add: only in 8 bits, only where the noise is under a step
// (a noise-free carrier at -8 dBFS adds three times its step's rms against the carrier, as
// a crest takes the steps' error where it falls), and the share of samples at full scale
// that is worth the clipping note, at its edge.
TEST(Blocks, TheStepsUncertaintyAndTheClippingNote) {
    signal::SourceInfo eight, sixteen;
    eight.eight_bit = true;
    const double step = 1 / 127.5, car = 0.4;
    const std::optional<double> quiet = signal::step_uncertainty(eight, 240e3, 20e3, 0, car);
    ASSERT_TRUE(quiet);
    EXPECT_NEAR(*quiet, 3 * 100 * step / std::sqrt(12.0) / car, 1e-9);
    EXPECT_FALSE(signal::step_uncertainty(sixteen, 240e3, 20e3, 0, car));
    // Noise of a step's size in each sample hides the steps.
    EXPECT_FALSE(signal::step_uncertainty(eight, 240e3, 20e3, step * step * 20e3 / 240e3, car));
    EXPECT_NEAR(signal::figure_uncertainty(0.1), 1.96 * 0.1 + 0.02, 1e-12);
    EXPECT_FALSE(signal::clipping_note(9, 10000));
    const std::optional<std::string> clipped = signal::clipping_note(10, 10000);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(*clipped, "0.10 % of the samples at full scale: the peaks read low");
    EXPECT_FALSE(signal::clipping_note(0, 0));
}

}  // namespace
}  // namespace tvx::test
