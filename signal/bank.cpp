#include "signal/bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

#include "signal/filter.h"
#include "signal/plan.h"
#include "signal/tasks.h"

namespace tvx::signal {

namespace {

// Outputs of each small transform: few enough that a channel's share of the work stays
// small, many enough that the filter's overlap is a small part of each block.
constexpr std::size_t channel_outputs = 512;
// The channel's rate against the widest of measure's channel and its looks around it: the
// band is flat to a third of the rate, 2.5 times the reach.
constexpr double rate_to_reach = 7.5;
// The decimation at the most: a block of the recording stays a few MB at any rate.
constexpr int largest_factor = 256;
constexpr double stop_attenuation_db = 80;

}  // namespace

std::uint64_t BankPlan::outputs_of(std::uint64_t n) const {
    const auto d = static_cast<std::uint64_t>(factor);
    const std::uint64_t all = (n + d - 1) / d;
    return all > skipped ? all - skipped : 0;
}

BankPlan plan_bank(double rate, double bandwidth) {
    BankPlan p;
    p.rate = rate;
    const double reach = std::max(bandwidth, default_bandwidth);
    while (p.factor < largest_factor && rate / (2 * p.factor) >= rate_to_reach * reach)
        p.factor *= 2;
    p.outputs = channel_outputs;
    p.size = channel_outputs * static_cast<std::size_t>(p.factor);
    std::vector<float>& taps = p.taps;
    taps = {1.0f};
    if (p.factor > 1) {
        // Flat over the middle two thirds of the channel's band, gone at its edges: the
        // bins beyond are not kept, so nothing folds back into it.
        const double out = p.out_rate();
        taps = low_pass(rate, out / 3, out / 2, stop_attenuation_db);
    }
    const auto d = static_cast<std::size_t>(p.factor);
    const std::size_t overlap = (taps.size() - 1 + d - 1) / d * d;
    p.hop = p.size - overlap;
    p.skipped = overlap / d;
    // The taps' spectrum on the large transform's bins, for the bins a channel keeps.
    std::vector<float> re(p.size, 0.0f), im(p.size, 0.0f);
    std::copy(taps.begin(), taps.end(), re.begin());
    SplitFft fft(p.size);
    fft.forward(re, im);
    p.response.resize(p.outputs);
    const auto scale = static_cast<float>(1.0 / static_cast<double>(p.size));
    for (std::size_t j = 0; j < p.outputs; ++j) {
        const std::size_t k = j < p.outputs / 2 ? j : p.size - (p.outputs - j);
        p.response[j] = Sample(re[k], im[k]) * scale;
    }
    return p;
}

void to_spectrum(BankBlock& block, SplitFft& fft) {
    if (block.spectrum) return;
    fft.forward(block.re, block.im);
    block.spectrum = true;
}

BankInput::BankInput(const BankPlan& plan, bool spectra)
    : plan_(plan),
      next_{std::vector<float>(plan.size, 0.0f), std::vector<float>(plan.size, 0.0f), 0, 0, false},
      filled_(plan.size - plan.hop),
      spectra_(spectra),
      fft_(spectra ? plan.size : 2) {}

BankBlock BankInput::transform(std::size_t valid) {
    BankBlock b = std::move(next_);
    b.valid = valid;
    // The next block starts with this one's last samples, which the filter looks back on.
    const auto kept = static_cast<std::ptrdiff_t>(plan_.size - plan_.hop);
    next_ = BankBlock{std::vector<float>(plan_.size), std::vector<float>(plan_.size), b.number + 1,
                      0, false};
    std::copy(b.re.end() - kept, b.re.end(), next_.re.begin());
    std::copy(b.im.end() - kept, b.im.end(), next_.im.begin());
    filled_ = static_cast<std::size_t>(kept);
    if (spectra_) to_spectrum(b, fft_);
    return b;
}

std::vector<BankBlock> BankInput::push_all(const Sample* x, std::size_t n) {
    // What push would see: the samples held, then these; block j is size of them from
    // j hops on.
    const std::size_t size = plan_.size, hop = plan_.hop, held = filled_;
    const std::size_t count = (held + n - (size - hop)) / hop;
    std::vector<BankBlock> blocks(count);
    const auto sample = [&](std::size_t at, float& re, float& im) {
        if (at < held) {
            re = next_.re[at];
            im = next_.im[at];
        } else {
            re = x[at - held].real();
            im = x[at - held].imag();
        }
    };
    const std::size_t parts = std::min<std::size_t>(threads_to_use(0), count);
    run_parts(parts, [&](std::size_t k) {
        std::optional<SplitFft> fft;
        for (std::size_t j = k; j < count; j += parts) {
            BankBlock& b = blocks[j];
            b.re.resize(size);
            b.im.resize(size);
            for (std::size_t i = 0; i < size; ++i) sample(j * hop + i, b.re[i], b.im[i]);
            b.number = next_.number + j;
            b.valid = hop;
            if (!fft) fft.emplace(size);
            to_spectrum(b, *fft);
        }
    });
    // Held on: what the blocks leave over, the last one's overlap first.
    BankBlock rest{std::vector<float>(size), std::vector<float>(size), next_.number + count, 0,
                   false};
    const std::size_t from = count * hop;
    for (std::size_t at = from; at < held + n; ++at)
        sample(at, rest.re[at - from], rest.im[at - from]);
    next_ = std::move(rest);
    filled_ = held + n - from;
    return blocks;
}

BankChannel::BankChannel(const BankPlan& plan, std::ptrdiff_t bin, float gain)
    : plan_(plan),
      signed_bin_(bin),
      bin_(static_cast<std::size_t>(
          (bin % static_cast<std::ptrdiff_t>(plan.size) + static_cast<std::ptrdiff_t>(plan.size)) %
          static_cast<std::ptrdiff_t>(plan.size))),
      gain_(gain),
      re_(plan.outputs),
      im_(plan.outputs),
      fft_(plan.outputs) {}

void BankChannel::take(const BankBlock& block, std::vector<Sample>& out) {
    const std::size_t n = plan_.size, m = plan_.outputs;
    // The inverse transform is the forward one with the real and imaginary parts swapped
    // on the way in and out.
    // The products written out: std::complex's own looks for infinities in each, which
    // keeps the loop from running four at a time. Finite values give the same bits.
    // In runs of bins in a row, so that the loop runs several at a time: the channel's bins
    // from its 0 Hz up, then those below it, each run cut where the spectrum wraps.
    const auto products = [&](std::size_t j, std::size_t k, std::size_t count) {
        const float* re = block.re.data() + k;
        const float* im = block.im.data() + k;
        const Sample* response = plan_.response.data() + j;
        for (std::size_t i = 0; i < count; ++i) {
            const float a = re[i], b = im[i];
            const float c = response[i].real(), d = response[i].imag();
            re_[j + i] = (a * d + b * c) * gain_;
            im_[j + i] = (a * c - b * d) * gain_;
        }
    };
    for (const auto& [from, to, first] :
         {std::tuple{std::size_t{0}, m / 2, bin_}, std::tuple{m / 2, m, (bin_ + n - m / 2) % n}}) {
        const std::size_t before_wrap = std::min(to - from, n - first);
        products(from, first, before_wrap);
        products(from + before_wrap, 0, to - from - before_wrap);
    }
    // The receiver's DC offset is the same in every sample: all of it is in bin 0.
    const std::size_t zero = (n - bin_) % n;
    const std::size_t dc_at = zero < m / 2 ? zero : zero >= n - m / 2 ? m - (n - zero) : m;
    if (dc_at < m && dc_ != Sample(0, 0)) {
        const Sample v = dc_ * static_cast<float>(n) * plan_.response[dc_at] * gain_;
        re_[dc_at] -= v.imag();
        im_[dc_at] -= v.real();
    }
    fft_.forward(re_, im_);
    // Bins moved down are the samples moved down within the block: the block's start
    // sample, far along the recording, turns the shift by a phase of its own.
    const std::uint64_t d = static_cast<std::uint64_t>(plan_.factor);
    const std::uint64_t overlap = n - plan_.hop;
    const std::uint64_t start = (block.number % n * (plan_.hop % n) + n - overlap) % n;
    const double turn =
        -2 * std::numbers::pi * static_cast<double>(bin_ * start % n) / static_cast<double>(n);
    const auto phase = std::polar(1.0f, static_cast<float>(turn));
    const std::uint64_t first = block.number * (plan_.hop / d);  // the outputs' number
    const std::uint64_t valid = (block.valid + d - 1) / d;
    const std::uint64_t from = first < plan_.skipped ? std::min(valid, plan_.skipped - first) : 0;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(valid - from));
    const float c = phase.real(), e = phase.imag();
    for (std::uint64_t i = from; i < valid; ++i) {
        const std::size_t j = static_cast<std::size_t>(overlap / d + i);
        const float a = im_[j], b = re_[j];
        out[at + static_cast<std::size_t>(i - from)] = Sample(a * c - b * e, a * e + b * c);
    }
}

}  // namespace tvx::signal
