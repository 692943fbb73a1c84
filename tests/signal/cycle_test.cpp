// The synchronous detector and the cycle average on their own: what they give does not
// depend on how the samples come (at once, in blocks of any size, in pieces), and they
// follow a carrier a little off 0 Hz and an envelope of known shape exactly.
#include "signal/cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "signal/level.h"
#include "signal/synchronous.h"

namespace tvx::test {
namespace {

using signal::Sample;
constexpr double two_pi = 2 * std::numbers::pi;
constexpr double rate = 40000;

// An AM channel: the carrier off 0 Hz by offset_hz, at a phase, with an asymmetric cycle.
std::vector<Sample> channel(std::size_t n, double offset_hz, double tone_hz, double phase = 1.3) {
    std::vector<Sample> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double th = two_pi * tone_hz * t + 0.4;
        const double envelope = 0.5 * (1 + 0.7 * std::cos(th) + 0.04 * std::cos(2 * th));
        y[i] = Sample(std::polar(envelope, two_pi * offset_hz * t + phase));
    }
    return y;
}

std::vector<Sample> turned(const std::vector<Sample>& y, std::uint64_t first,
                           const std::function<std::size_t()>& block) {
    signal::Synchronous s(first);
    std::vector<Sample> out;
    for (std::size_t at = first; at < y.size();) {
        const std::size_t n = std::min(block(), y.size() - at);
        s.push(y.data() + at, n, out);
        at += n;
    }
    s.finish(out);
    return out;
}

TEST(Synchronous, TheSameSamplesHoweverTheyComeAndFromAnyPiece) {
    const std::vector<Sample> y = channel(50000, 2.5, 1000);
    const std::vector<Sample> whole = turned(y, 0, [] { return std::size_t{1} << 30; });
    ASSERT_EQ(whole.size(), y.size());
    std::mt19937 random(7);
    const std::vector<Sample> blocks =
        turned(y, 0, [&] { return std::size_t{1} + random() % 5000; });
    ASSERT_EQ(blocks.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(blocks[i], whole[i]) << i;
    // A piece from sample 21234 on, given what it needs before.
    const std::uint64_t from = 21234, first = signal::Synchronous::first_needed(from);
    signal::Synchronous piece(first);
    const std::uint64_t got_from = piece.next_output();
    std::vector<Sample> out;
    piece.push(y.data() + first, y.size() - first, out);
    piece.finish(out);
    ASSERT_LE(got_from, from);
    for (std::uint64_t i = from; i < y.size(); ++i) ASSERT_EQ(out[i - got_from], whole[i]) << i;
}

TEST(Synchronous, FollowsACarrierOff0HzOntoTheRealAxis) {
    const std::vector<Sample> y = channel(80000, 2.5, 1000);
    const std::vector<Sample> z = turned(y, 0, [] { return std::size_t{4096}; });
    double worst = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(z[i].imag())));
        ASSERT_NEAR(z[i].real(), std::abs(y[i]), 1e-3) << i;
    }
    EXPECT_LT(worst, 2e-3);  // of 0.8: 2.5 Hz off turns 0.8 rad a block
}

// A tuner warming up (the carrier drifting 40 Hz a second off where it was found) and one
// retuned (a jump of 150 Hz): the turn follows both, and pieces still give one pass's samples.
TEST(Synchronous, FollowsACarrierThatDriftsOrJumps) {
    const auto moved = [](double drift_hz_s, double jump_hz) {
        std::vector<Sample> y = channel(160000, 3, 1000);
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double cycles = drift_hz_s * t * t / 2 + (t > 2 ? jump_hz * (t - 2) : 0);
            y[i] *= std::polar(1.0f, static_cast<float>(two_pi * (cycles - std::floor(cycles))));
        }
        return y;
    };
    for (const auto& [drift, jump] : {std::pair{40.0, 0.0}, std::pair{0.0, 150.0}}) {
        const std::vector<Sample> y = moved(drift, jump);
        const std::vector<Sample> z = turned(y, 0, [] { return std::size_t{4096}; });
        ASSERT_EQ(z.size(), y.size());
        for (std::size_t i = 0; i < z.size(); ++i) {
            // Where the jump falls inside a block, that block's phase is between the two; at
            // the recording's ends it is carried on from the nearest blocks.
            if (jump > 0 && std::abs(static_cast<double>(i) - 2 * rate) < 2 * 2048) continue;
            if (i < 2048 || i + 2048 >= z.size()) continue;
            ASSERT_NEAR(z[i].real(), std::abs(y[i]), 2e-3) << drift << " " << jump << " " << i;
            ASSERT_LT(std::fabs(z[i].imag()), 5e-3) << drift << " " << jump << " " << i;
        }
        const std::uint64_t from = 61234, first = signal::Synchronous::first_needed(from);
        signal::Synchronous piece(first);
        const std::uint64_t got_from = piece.next_output();
        std::vector<Sample> out;
        piece.push(y.data() + first, y.size() - first, out);
        piece.finish(out);
        for (std::uint64_t i = from; i < y.size(); ++i) ASSERT_EQ(out[i - got_from], z[i]) << i;
    }
}

signal::CycleSettings tone_settings(double tone_hz) {
    signal::CycleSettings s;
    s.rate = rate;
    s.period_hz = tone_hz;
    s.tones = {1};
    s.harmonics = 9;
    s.bandwidth = 10000;
    s.noise_hz = 20000;
    return s;
}

signal::CycleFigures averaged(const std::vector<Sample>& z, double tone_hz,
                              const std::vector<std::uint64_t>& cuts) {
    std::optional<signal::CycleAverage> all;
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
        signal::CycleAverage piece(tone_settings(tone_hz));
        piece.set_range(cuts[p], p + 2 == cuts.size() ? UINT64_MAX : cuts[p + 1]);
        // Each piece is given from a little before its range to a little after it.
        const std::uint64_t from = cuts[p] > 100 ? cuts[p] - 100 : 0;
        const std::uint64_t needed = piece.needed_until();
        const std::uint64_t to =
            needed == UINT64_MAX ? z.size() : std::min<std::uint64_t>(z.size(), needed + 100);
        piece.push(z.data() + from, to - from, from);
        if (all)
            all->merge(piece);
        else
            all = piece;
    }
    return *all->figures();
}

TEST(CycleAverage, TheCyclesShapeExactlyInOnePassOrInPieces) {
    const double tone = 1234.5;  // no whole number of samples a cycle
    // Turned already: the carrier on the real axis. 2.5 s: segments across the pieces.
    const std::vector<Sample> y = channel(100000, 0, tone, 0);
    const signal::CycleFigures one = averaged(y, tone, {0, 100000});
    // 1 + 0.7 cos + 0.04 cos 2: the crest at 1.74, the trough at 0.34 (at cos = -1).
    EXPECT_NEAR(one.e_car, 0.5, 1e-4);
    EXPECT_NEAR(one.e_max, 0.5 * 1.74, 1e-4);
    EXPECT_NEAR(one.e_min, 0.5 * 0.34, 1e-4);
    const signal::CycleFigures pieces = averaged(y, tone, {0, 17777, 40001, 77000, 100000});
    EXPECT_NEAR(pieces.e_max, one.e_max, 1e-9);
    EXPECT_NEAR(pieces.e_min, one.e_min, 1e-9);
    EXPECT_NEAR(pieces.e_car, one.e_car, 1e-9);
    EXPECT_EQ(pieces.cycles, one.cycles);
}

// The tone's phase at a sample is that of its number alone: the same samples pushed in
// blocks of any sizes give the very same figures, wherever a block starts.
TEST(CycleAverage, TheSameFiguresToTheBitInBlocksOfAnySize) {
    const double tone = 1234.5;
    const std::vector<Sample> y = channel(60000, 0, tone, 0);
    const auto in_blocks = [&](std::size_t size) {
        signal::CycleAverage a(tone_settings(tone));
        for (std::size_t at = 0; at < y.size(); at += size)
            a.push(y.data() + at, std::min(size, y.size() - at), at);
        return *a.figures();
    };
    const signal::CycleFigures one = in_blocks(y.size());
    for (const std::size_t size : {4096u, 1000u, 333u, 77u}) {
        SCOPED_TRACE(size);
        const signal::CycleFigures f = in_blocks(size);
        EXPECT_EQ(f.e_max, one.e_max);
        EXPECT_EQ(f.e_min, one.e_min);
        EXPECT_EQ(f.e_car, one.e_car);
        EXPECT_EQ(f.distortion, one.distortion);
        EXPECT_EQ(f.positive_sd, one.positive_sd);
    }
}

// A carrier, then none (noise alone), then a carrier 6 dB weaker: each chunk is told as
// it is, and a track kept in pieces, long enough to be merged coarser, gives what one does.
TEST(LevelTrack, TheGapsAndTheLevelWhateverThePieces) {
    constexpr std::uint64_t chunk = signal::LevelTrack::chunk;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.01f);
    const auto chunk_of = [&](float level) {
        std::vector<Sample> z(chunk);
        for (Sample& v : z) v = Sample(level + noise(random), noise(random));
        return z;
    };
    EXPECT_TRUE(signal::LevelTrack::stands(chunk_of(0.4f).data(), chunk));
    EXPECT_FALSE(signal::LevelTrack::stands(chunk_of(0).data(), chunk));
    const std::vector<Sample> silent(chunk);
    EXPECT_FALSE(signal::LevelTrack::stands(silent.data(), chunk));
    // 6000 chunks: past what one track holds chunk by chunk (the first piece too).
    const auto level_of = [](std::uint64_t c) { return c < 2000 ? 0.4 : c < 3000 ? 0 : 0.2; };
    signal::LevelTrack one, first, second;
    for (std::uint64_t c = 0; c < 6000; ++c) {
        const double level = level_of(c);
        const double sum = level * static_cast<double>(chunk);
        one.add(c, chunk, level > 0, level == 0, sum);
        (c < 4500 ? first : second).add(c, chunk, level > 0, level == 0, sum);
    }
    first.merge(second);
    for (const signal::LevelFigures& f : {one.figures(rate), first.figures(rate)}) {
        EXPECT_EQ(f.samples, 6000 * chunk);
        EXPECT_EQ(f.standing, 5000 * chunk);
        ASSERT_EQ(f.gaps.size(), 1u);
        EXPECT_EQ(f.gaps[0].first, 2000 * chunk);
        EXPECT_EQ(f.gaps[0].second, 3000 * chunk);
        EXPECT_NEAR(f.highest, 0.4, 1e-12);
        EXPECT_NEAR(f.lowest, 0.2, 1e-12);
        EXPECT_NEAR(f.in_phase, (2000 * 0.4 + 3000 * 0.2) / 5000, 1e-12);
    }
}

}  // namespace
}  // namespace tvx::test
