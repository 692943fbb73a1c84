// A pipe measured on several threads: the channel's samples reach the consumer in order,
// each numbered, the same as one pass over the recording gives, whatever the reads' sizes
// and the number of threads; an error in a read goes on.
#include "signal/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "signal/channel.h"
#include "tests/signal/memory_source.h"

namespace tvx::test {
namespace {

TEST(Stream, TheChannelsSamplesInOrderAsOnePassGivesThem) {
    gen::Am am;
    am.depth = 0.5;
    const std::size_t n = 1'500'000;  // blocks of the reading ahead and a part of one
    const signal::ChannelPlan plan = signal::plan_channel(am.rate, am.carrier_hz, 10e3, false);
    MemorySource whole(am, n);
    std::vector<signal::Sample> one_pass;
    signal::Channel channel(plan, 0);
    channel.push(whole.samples().data(), whole.samples().size(), one_pass);
    ASSERT_GT(one_pass.size(), 1000u);
    for (const unsigned threads : {1u, 2u, 5u}) {
        for (const std::size_t prefix : {std::size_t{0}, std::size_t{300'001}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, prefix " << prefix);
            MemorySource source(am, n);
            std::vector<signal::Sample> start(prefix);
            ASSERT_EQ(source.read(start.data(), prefix), prefix);
            std::size_t read = 0;
            source.block = [&] { return ++read % 7 == 0 ? 1 : 40'000; };  // as a pipe gives
            std::vector<signal::Sample> got;
            std::atomic<std::uint64_t> done{0};
            signal::run_stream(
                source, start, plan, threads,
                [&](const std::vector<signal::Sample>& out, std::uint64_t first) {
                    ASSERT_EQ(first, got.size());
                    got.insert(got.end(), out.begin(), out.end());
                },
                done);
            EXPECT_EQ(done, n);
            ASSERT_EQ(got.size(), one_pass.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_LT(std::abs(got[i] - one_pass[i]), 1e-6f * std::abs(one_pass[i]) + 1e-9f)
                    << i;
        }
    }
}

// Cut into pieces: each is given the very samples of one pass it asks for around what it
// owns, the last owns all to the end, and what they found is taken in their order.
TEST(Stream, PiecesGetWhatTheyNeedAndAreTakenInOrder) {
    gen::Am am;
    const std::size_t n = 1'500'000;
    const signal::ChannelPlan plan = signal::plan_channel(am.rate, am.carrier_hz, 10e3, false);
    MemorySource whole(am, n);
    std::vector<signal::Sample> one_pass;
    signal::Channel channel(plan, 0);
    channel.push(whole.samples().data(), whole.samples().size(), one_pass);
    const std::uint64_t total = one_pass.size();
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        MemorySource source(am, n);
        source.block = [] { return 30'000; };
        signal::StreamPieces cut;
        cut.owned = 3000;
        cut.needs = [](std::uint64_t b, std::uint64_t e) {
            return std::pair{b > 700 ? b - 700 : 0, e == UINT64_MAX ? e : e + 1100};
        };
        std::mutex lock;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> owned(total / 3000 + 1);
        std::vector<std::size_t> taken;
        cut.measure = [&](std::size_t index, std::uint64_t b, std::uint64_t e,
                          const std::vector<signal::Sample>& x, std::uint64_t first, bool at_end) {
            const auto [from, until] = cut.needs(b, e);
            EXPECT_EQ(first, from);
            EXPECT_EQ(first + x.size(), std::min(until, total));
            EXPECT_EQ(at_end, until > total);
            for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], one_pass[first + i]) << i;
            const std::lock_guard<std::mutex> hold(lock);
            owned.at(index) = {b, e};
        };
        cut.take = [&](std::size_t index) { taken.push_back(index); };
        std::atomic<std::uint64_t> done{0};
        signal::run_stream(source, {}, plan, threads, cut, done);
        ASSERT_EQ(taken.size(), owned.size());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i], i);
            EXPECT_EQ(owned[i].first, i * 3000);
            EXPECT_EQ(owned[i].second, i + 1 < taken.size() ? (i + 1) * 3000 : UINT64_MAX);
        }
    }
}

// A carrier alone, made as it is read, at a receiver's low rate: minutes of it cost the
// test no memory of its own.
class Carrier : public signal::SampleSource {
  public:
    explicit Carrier(std::uint64_t n) : left_(n) {
        info_.format = "cf32";
        info_.rate = 48'000;
    }
    std::size_t read(signal::Sample* out, std::size_t max) override {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(left_, std::min<std::size_t>(max, 4096)));  // a pipe's reads
        for (std::size_t i = 0; i < n; ++i, ++at_)
            out[i] = std::polar(1.0f, static_cast<float>(2 * M_PI * 4000.0 / 48'000.0 *
                                                         static_cast<double>(at_ % 12)));
        left_ -= n;
        seen_.samples += n;
        return n;
    }
    void watch(int) override {}

  private:
    std::uint64_t left_, at_ = 0;
};

// An endless stream at a low rate, where a channel sample takes few inputs, holds a few
// megabytes of channel samples, as at a high rate: its pieces, in flight on every thread,
// are not cut to the inputs' count of a file's piece (2 M channel samples, 16 MB each).
TEST(Stream, ALowRatePipeHoldsAFewMegabytes) {
    const signal::ChannelPlan plan = signal::plan_channel(48'000, 4000, 10e3, false);
    ASSERT_LE(plan.factor(), 4);
    for (const unsigned threads : {1u, 6u}) {
        SCOPED_TRACE(threads);
        Carrier source(12'000'000);  // about 4 minutes
        signal::StreamPieces cut;
        cut.owned = signal::pipe_piece_outputs(std::uint64_t{1} << 22,
                                               static_cast<std::uint64_t>(plan.factor()), 4096);
        // As a piece of the envelope's asks: some chunks each side of what it owns.
        cut.needs = [](std::uint64_t b, std::uint64_t e) {
            return std::pair{b > 8192 ? b - 8192 : 0, e == UINT64_MAX ? e : e + 13'000};
        };
        std::uint64_t measured = 0;
        cut.measure = [&](std::size_t, std::uint64_t, std::uint64_t,
                          const std::vector<signal::Sample>&, std::uint64_t, bool) {};
        cut.take = [&](std::size_t) { ++measured; };
        std::uint64_t most = 0;
        cut.most_bytes = &most;
        std::atomic<std::uint64_t> done{0};
        signal::run_stream(source, {}, plan, threads, cut, done);
        EXPECT_EQ(done, 12'000'000u);
        EXPECT_GT(measured, 1u);
        EXPECT_LT(most, std::uint64_t{16} << 20) << most;
    }
}

class Failing : public MemorySource {
  public:
    using MemorySource::MemorySource;
    std::size_t read(signal::Sample* out, std::size_t max) override {
        if (seen_.samples > 400'000) throw signal::BadInput("cannot read: broken");
        return MemorySource::read(out, std::min<std::size_t>(max, 10'000));
    }
};

TEST(Stream, AnErrorInAReadGoesOn) {
    gen::Am am;
    const signal::ChannelPlan plan = signal::plan_channel(am.rate, am.carrier_hz, 10e3, false);
    Failing source(am, 1'000'000);
    std::atomic<std::uint64_t> done{0};
    EXPECT_THROW(
        signal::run_stream(
            source, {}, plan, 4, [](const std::vector<signal::Sample>&, std::uint64_t) {}, done),
        signal::BadInput);
    // Cut into pieces, also an error in a piece, while others wait to be taken after it.
    for (const bool in_piece : {false, true}) {
        SCOPED_TRACE(in_piece);
        Failing again(am, 1'000'000);
        signal::StreamPieces cut;
        cut.owned = 500;
        cut.needs = [](std::uint64_t b, std::uint64_t e) { return std::pair{b, e}; };
        cut.measure = [&](std::size_t index, std::uint64_t, std::uint64_t,
                          const std::vector<signal::Sample>&, std::uint64_t, bool) {
            if (in_piece && index == 3) throw signal::BadInput("cannot measure: broken");
        };
        cut.take = [](std::size_t) {};
        EXPECT_THROW(signal::run_stream(again, {}, plan, 4, cut, done), signal::BadInput);
    }
}

}  // namespace
}  // namespace tvx::test
