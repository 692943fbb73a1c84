// The band cut into channels by one FFT for all of them: the recording's overlapping
// blocks are transformed once (overlap-save), and each channel takes the bins around its
// own place, weighs them by the shared low-pass and transforms those few back. That moves
// it down, filters it and decimates it at once, so that a hundred channels cost the one
// large transform and a hundred small ones.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "signal/fft.h"
#include "signal/samples.h"

namespace tvx::signal {

struct BankPlan {
    double rate = 0;          // of the recording
    int factor = 1;           // the decimation, a power of two
    std::size_t size = 0;     // of the large transform
    std::size_t hop = 0;      // new samples in each block, a multiple of factor
    std::size_t outputs = 0;  // of the small transforms: size / factor
    std::vector<float> taps;  // the low-pass, at the recording's rate
    // The low-pass over the bins a channel keeps, bin 0 first, then up, then the lowest
    // (below 0) up to the last; scaled for the inverse transform.
    std::vector<Sample> response;
    // The outputs left out at the start, until the filter is full of the recording.
    std::uint64_t skipped = 0;
    double bin_hz() const { return rate / static_cast<double>(size); }
    double out_rate() const { return rate / factor; }
    // The channel outputs of the first n samples of the recording.
    std::uint64_t outputs_of(std::uint64_t n) const;
};

// A channel wide enough for measure's own channel of bandwidth Hz each side and for the
// looks it takes around it (twice the default channel), flat to a third of its rate.
BankPlan plan_bank(double rate, double bandwidth);

// One block of the recording, split into real and imaginary parts, then its spectrum.
struct BankBlock {
    std::vector<float> re, im;
    std::uint64_t number = 0;  // from 0, one for each hop
    std::size_t valid = 0;     // of its hop's new samples, fewer in the last
    bool spectrum = false;
};
// The block's spectrum in place, by a transform of the plan's size.
void to_spectrum(BankBlock& block, SplitFft& fft);

// Gathers the recording into blocks and transforms each; or, with spectra false, leaves
// that to the channels' threads, so that the transforms run on several at once.
class BankInput {
  public:
    explicit BankInput(const BankPlan& plan, bool spectra = true);
    // Hands on each block the samples complete.
    template <class Sink>
    void push(const Sample* x, std::size_t n, Sink&& sink) {
        while (n > 0) {
            const std::size_t take = std::min(n, plan_.size - filled_);
            float* re = next_.re.data() + filled_;
            float* im = next_.im.data() + filled_;
            for (std::size_t i = 0; i < take; ++i) {
                re[i] = x[i].real();
                im[i] = x[i].imag();
            }
            filled_ += take;
            x += take;
            n -= take;
            if (filled_ == plan_.size) sink(transform(plan_.hop));
        }
    }
    // The blocks push would hand on for these samples, their spectra taken on every core
    // (a recording's start, which every channel wants at once); push goes on after them.
    std::vector<BankBlock> push_all(const Sample* x, std::size_t n);
    // The last, partial block (none where nothing is left), its missing samples 0.
    template <class Sink>
    void finish(Sink&& sink) {
        const std::size_t left = filled_ - (plan_.size - plan_.hop);
        if (left == 0) return;
        std::fill(next_.re.begin() + static_cast<std::ptrdiff_t>(filled_), next_.re.end(), 0.0f);
        std::fill(next_.im.begin() + static_cast<std::ptrdiff_t>(filled_), next_.im.end(), 0.0f);
        sink(transform(left));
    }

  private:
    BankBlock transform(std::size_t valid);
    const BankPlan& plan_;
    // The block being filled, its samples written once, where they stay.
    BankBlock next_;
    std::size_t filled_;
    bool spectra_;
    SplitFft fft_;
};

// One channel: the recording moved down by a whole number of bins, filtered and decimated.
class BankChannel {
  public:
    // bin: the bin moved to 0 Hz; gain: 2 for a real recording, whose carrier is half at
    // each sign.
    BankChannel(const BankPlan& plan, std::ptrdiff_t bin, float gain);
    // What the receiver adds to every sample (its DC offset), taken away from here on.
    void take_away(Sample dc) { dc_ = dc; }
    double shift_hz() const { return static_cast<double>(signed_bin_) * plan_.bin_hz(); }
    // Appends the block's outputs, bar those left out at the start. Blocks come in order.
    void take(const BankBlock& block, std::vector<Sample>& out);

  private:
    const BankPlan& plan_;
    std::ptrdiff_t signed_bin_;
    std::size_t bin_;  // wrapped into 0 .. size - 1
    float gain_;
    Sample dc_{0, 0};
    std::vector<float> re_, im_;
    SplitFft fft_;
};

}  // namespace tvx::signal
