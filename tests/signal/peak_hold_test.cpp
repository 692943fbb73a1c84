// The peak-hold spectrum on its own: a line reads its level wherever it falls between the
// bins, the resolution is its width at -3 dB, and a recording held in pieces on threads
// gives what one piece gives.
#include "signal/peak_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

constexpr double rate = 480000;

// A line of the generator's alone, as the readers would give it.
std::vector<signal::Sample> line(double hz, double amplitude, std::size_t n, bool real = false) {
    gen::Am am;
    am.rate = rate;
    am.carrier_hz = hz;
    am.amplitude = amplitude;
    am.shape = gen::Am::Shape::none;
    am.real = real;
    std::vector<std::complex<double>> x;
    gen::generate(am, 0, n, x);
    return {x.begin(), x.end()};
}

signal::Spectrum held(const signal::PeakHoldPlan& plan, const std::vector<signal::Sample>& x) {
    signal::PeakHold hold(plan);
    hold.push(x.data(), x.size());
    return signal::spectrum_of(plan, hold);
}

double highest_near(const signal::Spectrum& s, double hz, double within) {
    double best = -1e9;
    for (std::size_t i = s.bin_at(hz - within); i < s.hz.size() && s.hz[i] <= hz + within; ++i)
        best = std::max(best, s.peak_db[i]);
    return best;
}

TEST(PeakHold, TheSplitFftIsTheDft) {
    // A few lines and a step, at sizes with an even and an odd number of stages.
    for (const std::size_t n : {2u, 8u, 64u, 512u, 4096u}) {
        SCOPED_TRACE(n);
        std::vector<float> re(n), im(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = static_cast<float>(std::cos(0.3 * static_cast<double>(i)) + (i < n / 3));
            im[i] = static_cast<float>(std::sin(1.7 * static_cast<double>(i)) - 0.25);
        }
        std::vector<std::complex<double>> dft(n);
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < n; ++i)
                dft[k] += std::complex<double>(re[i], im[i]) *
                          std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i % n) /
                                              static_cast<double>(n));
        signal::SplitFft fft(n);
        fft.forward(re, im);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(re[k], dft[k].real(), 1e-5 * static_cast<double>(n)) << k;
            ASSERT_NEAR(im[k], dft[k].imag(), 1e-5 * static_cast<double>(n)) << k;
        }
    }
    EXPECT_THROW(signal::SplitFft(48), std::invalid_argument);
}

TEST(PeakHold, ALineBetweenBinsReadsItsLevelWithinHalfADecibel) {
    struct Case {
        double rbw;
        bool real;
    };
    for (const Case c : {Case{300, false}, Case{300, true}, Case{1000, false}}) {
        const signal::PeakHoldPlan plan = signal::plan_peak_hold(rate, c.rbw, c.real);
        for (double share = 0; share < 1; share += 0.125) {
            SCOPED_TRACE(::testing::Message()
                         << c.rbw << " Hz, real " << c.real << ", " << share << " of a bin off");
            const double hz = 50e3 + share * plan.bin_hz();
            const signal::Spectrum s = held(plan, line(hz, 0.1, plan.window * 3, c.real));
            EXPECT_NEAR(highest_near(s, hz, c.rbw), -20, 0.5);
        }
    }
}

TEST(PeakHold, TheResolutionIsTheWidthAtMinus3dB) {
    for (const double rbw : {300.0, 1000.0}) {
        SCOPED_TRACE(rbw);
        const signal::PeakHoldPlan plan = signal::plan_peak_hold(rate, rbw, false);
        // One bin's response as a line moves away from it, found where it falls 3 dB.
        const double centre = 800 * plan.bin_hz();
        const double step = rbw / 200;
        double half = 0;
        for (double off = 0; off < rbw; off += step) {
            const signal::Spectrum s = held(plan, line(centre + off, 0.5, plan.window));
            if (s.peak_db[s.bin_at(centre)] < 20 * std::log10(0.5) - 3) {
                half = off - step / 2;
                break;
            }
        }
        EXPECT_NEAR(2 * half, rbw, rbw * 0.03);
    }
}

TEST(PeakHold, PiecesOnThreadsHoldWhatOneReadingHolds) {
    Scratch scratch;
    gen::Am am;
    am.rate = rate;
    am.shape = gen::Am::Shape::programme;
    am.depth = 0.85;
    am.amplitude = 0.5;
    am.cnr_db = 50;
    am.repeat = 18;  // a second written over and over: enough for pieces of their own
    gen::write(am, "cs16", scratch.path("long.cs16"));
    const signal::PeakHoldPlan plan = signal::plan_peak_hold(rate, 300, false);
    const auto hold = [&](unsigned threads) {
        signal::Recording rec = signal::open_recording({scratch.path("long.cs16"), "", rate});
        return signal::hold_recording(*rec.samples, plan, {}, threads, [](auto, auto) {});
    };
    const signal::Spectrum one = hold(1), apart = hold(6);
    EXPECT_EQ(one.frames, apart.frames);
    EXPECT_EQ(one.samples, apart.samples);
    EXPECT_EQ(one.peak_db, apart.peak_db);
    for (std::size_t i = 0; i < one.mean_db.size(); ++i)
        ASSERT_NEAR(one.mean_db[i], apart.mean_db[i], 1e-6) << i;
}

TEST(PeakHold, ARecordingShorterThanAFrameIsRefused) {
    Scratch scratch;
    gen::Am am;
    am.rate = rate;
    am.seconds = 0.002;
    gen::write(am, "cf32", scratch.path("short.cf32"));
    const signal::PeakHoldPlan plan = signal::plan_peak_hold(rate, 300, false);
    signal::Recording rec = signal::open_recording({scratch.path("short.cf32"), "", rate});
    EXPECT_THROW(signal::hold_recording(*rec.samples, plan, {}, 1, [](auto, auto) {}),
                 signal::BadInput);
    EXPECT_THROW(signal::plan_peak_hold(1000, 300, false), signal::WrongUse);
}

}  // namespace
}  // namespace tvx::test
