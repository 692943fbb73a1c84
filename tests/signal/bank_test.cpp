// The channelizer against the plain sum it stands for: each channel's outputs are the
// recording less its DC offset, moved down by the channel's shift, through the low-pass,
// every factor-th sample, whatever the blocks' sizes and however far along the recording.
#include "signal/bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tvx::test {
namespace {

using signal::Sample;

std::vector<Sample> band(double rate, std::size_t n) {
    // Tones across the band, one far out of every channel below, noise and a DC offset.
    const double tones[][2] = {
        {-151e3, 0.2}, {9e3, 0.3}, {12.3e3, 0.1}, {33e3, 0.05}, {190e3, 0.4}};
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    std::vector<Sample> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::complex<double> v(0.03, -0.02);
        for (const auto& t : tones)
            v +=
                t[1] * std::polar(1.0, 2 * std::numbers::pi * t[0] * static_cast<double>(i) / rate);
        x[i] = Sample(static_cast<float>(v.real()) + noise(random),
                      static_cast<float>(v.imag()) + noise(random));
    }
    return x;
}

TEST(Bank, EachChannelIsTheRecordingMovedDownFilteredAndDecimated) {
    const double rate = 480e3;
    const signal::BankPlan plan = signal::plan_bank(rate, 4500);
    ASSERT_EQ(plan.factor, 4);  // 120 kS/s: a channel of 10 kHz and the looks around it
    const std::size_t n = 5 * plan.size + 123;
    const std::vector<Sample> x = band(rate, n);
    const Sample dc(0.03f, -0.02f);
    for (const std::ptrdiff_t bin : {std::ptrdiff_t{0}, std::ptrdiff_t{39}, std::ptrdiff_t{-300}}) {
        SCOPED_TRACE(bin);
        signal::BankInput input(plan);
        signal::BankChannel channel(plan, bin, 1.0f);
        channel.take_away(dc);
        std::vector<Sample> got;
        const auto sink = [&](const signal::BankBlock& b) { channel.take(b, got); };
        for (std::size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 4099 + 1)
            input.push(x.data() + at, std::min(step, n - at), sink);
        input.finish(sink);
        ASSERT_EQ(got.size(), plan.outputs_of(n));
        const double f0 = channel.shift_hz();
        EXPECT_DOUBLE_EQ(f0, static_cast<double>(bin) * rate / static_cast<double>(plan.size));
        double worst = 0;
        for (std::size_t o = 0; o < got.size(); o += 7) {
            const std::size_t g = (o + plan.skipped) * plan.factor;
            std::complex<double> want = 0;
            for (std::size_t i = 0; i < plan.taps.size() && i <= g; ++i)
                want +=
                    static_cast<double>(plan.taps[i]) * std::complex<double>(x[g - i] - dc) *
                    std::polar(1.0, -2 * std::numbers::pi * f0 * static_cast<double>(g - i) / rate);
            worst = std::max(worst, std::abs(std::complex<double>(got[o]) - want));
        }
        EXPECT_LT(worst, 2e-4);  // of a band of about 1
    }
}

TEST(Bank, KeepsItsBandFlatAndLeavesTheRestOut) {
    const double rate = 2.4e6;
    const signal::BankPlan plan = signal::plan_bank(rate, 4500);
    EXPECT_EQ(plan.factor, 32);  // 75 kS/s, flat to 25 kHz
    const std::size_t n = 20 * plan.size;
    for (const auto& [hz, gain] :
         {std::pair{0.0, 1.0}, {20e3, 1.0}, {-24e3, 1.0}, {40e3, 0.0}, {-300e3, 0.0}}) {
        SCOPED_TRACE(hz);
        std::vector<Sample> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = std::polar(
                0.5f, static_cast<float>(2 * std::numbers::pi *
                                         std::fmod(hz * static_cast<double>(i) / rate, 1.0)));
        signal::BankInput input(plan);
        signal::BankChannel channel(plan, 0, 2.0f);
        std::vector<Sample> got;
        const auto sink = [&](const signal::BankBlock& b) { channel.take(b, got); };
        input.push(x.data(), n, sink);
        input.finish(sink);
        double low = 1e9, high = 0;
        for (const Sample v : got) {
            low = std::min<double>(low, std::abs(v));
            high = std::max<double>(high, std::abs(v));
        }
        if (gain > 0) {
            EXPECT_NEAR(low, 1.0, 1e-3);
            EXPECT_NEAR(high, 1.0, 1e-3);
        } else {
            EXPECT_LT(high, 1e-4);  // 80 dB down
        }
    }
}

// The start cut into blocks on every core at once is what one block after another gives,
// to the bit, and the blocks after it follow on as if it had been pushed.
TEST(Bank, TheStartsBlocksAllAtOnceAreTheBlocksOneByOne) {
    const double rate = 480e3;
    const signal::BankPlan plan = signal::plan_bank(rate, 4500);
    const std::vector<Sample> x = band(rate, 9 * plan.size + 77);
    const std::size_t before = 1000, start = 6 * plan.size + 5;
    std::vector<signal::BankBlock> one_by_one, at_once;
    const auto into = [](std::vector<signal::BankBlock>& to) {
        return [&to](signal::BankBlock&& b) { to.push_back(std::move(b)); };
    };
    signal::BankInput a(plan), b(plan);
    a.push(x.data(), x.size(), into(one_by_one));
    a.finish(into(one_by_one));
    b.push(x.data(), before, into(at_once));
    for (signal::BankBlock& block : b.push_all(x.data() + before, start))
        at_once.push_back(std::move(block));
    b.push(x.data() + before + start, x.size() - before - start, into(at_once));
    b.finish(into(at_once));
    ASSERT_EQ(at_once.size(), one_by_one.size());
    for (std::size_t i = 0; i < at_once.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at_once[i].number, one_by_one[i].number);
        EXPECT_EQ(at_once[i].valid, one_by_one[i].valid);
        EXPECT_TRUE(at_once[i].spectrum);
        EXPECT_TRUE(at_once[i].re == one_by_one[i].re && at_once[i].im == one_by_one[i].im);
    }
}

}  // namespace
}  // namespace tvx::test
