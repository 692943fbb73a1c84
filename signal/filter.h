// The two pieces of the channel: an oscillator that moves the carrier to 0 Hz and a
// decimating low-pass. Both know the absolute number of each sample, so that pieces of a
// recording processed apart give the very samples one pass over it would.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace tvx::signal {

// Linear-phase low-pass taps by the Kaiser window: flat to pass Hz, at least attenuation_db
// down from stop Hz on, at the given rate; an odd number of them, summing to 1.
std::vector<float> low_pass(double rate, double pass, double stop, double attenuation_db);
// How many taps low_pass gives for them, known before any is allocated.
double low_pass_size(double rate, double pass, double stop, double attenuation_db);

// Multiplies samples by exp(-j 2 pi f n / rate), n the absolute number of each sample; the
// phase is kept in double precision from block to block, so it never drifts.
class Oscillator {
  public:
    Oscillator(double rate, double hz);
    // re and im in place: samples first, first + 1, ...
    void shift(float* re, float* im, std::size_t n, std::uint64_t first);
    // The same in one pass from samples, dc taken from each first: to re and im.
    void shift_from(const std::complex<float>* in, std::complex<float> dc, float* re, float* im,
                    std::size_t n, std::uint64_t first) const;
    struct Steps {
        std::vector<float> re, im;  // exp(-j 2 pi f k / rate), k < block
    };

  private:
    template <std::size_t stride>
    void turn(const float* in_re, const float* in_im, float dc_re, float dc_im, float* re,
              float* im, std::size_t n, std::uint64_t first) const;
    static constexpr std::size_t block = 4096;
    double cycles_per_sample_;
    std::shared_ptr<const Steps> steps_;
};

// Keeps every factor-th output of the FIR, at the inputs n >= taps - 1 with
// (n - (taps - 1)) a multiple of factor: output j comes from input j * factor + taps - 1.
class Decimator {
  public:
    // first: the absolute number of the first input it will be given.
    Decimator(std::vector<float> taps, int factor, std::uint64_t first);
    // Appends the outputs that the new inputs complete.
    void push(const float* re, const float* im, std::size_t n, std::vector<float>& out_re,
              std::vector<float>& out_im);
    // The same without a copy: room for n inputs, which the caller fills, then process.
    struct Room {
        float* re;
        float* im;
        std::uint64_t first;  // the absolute number of the first of them
    };
    Room room(std::size_t n);
    void process(std::vector<float>& out_re, std::vector<float>& out_im);
    // The number of the next output it will give.
    std::uint64_t next_output() const;
    std::size_t taps() const { return taps_.size(); }
    int factor() const { return factor_; }

  private:
    std::vector<float> taps_;
    int factor_;
    std::uint64_t next_in_;       // the absolute number of the next input
    std::uint64_t next_out_;      // the input at which the next output falls
    std::vector<float> re_, im_;  // the last taps - 1 inputs, then the new ones
    std::size_t kept_ = 0;        // how many of them are the last ones
};

// Puts factor - 1 samples between each two: output j * factor + p is made from the inputs
// up to j, by the taps designed at the higher rate. The first taps / factor - 1 inputs
// start it, and give no output.
class Interpolator {
  public:
    // first: the absolute number of the first input it will be given.
    Interpolator(const std::vector<float>& taps, int factor, std::uint64_t first);
    void push(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out);
    // The number of the next output it will give.
    std::uint64_t next_output() const {
        return std::max(next_in_, first_ + phase_taps_ - 1) * static_cast<std::uint64_t>(factor_);
    }
    int factor() const { return factor_; }
    std::size_t span() const { return phase_taps_ - 1; }  // inputs before the first output

  private:
    int factor_;
    std::size_t phase_taps_;
    std::vector<std::vector<float>> phases_;  // taps of output phase p, the newest input first
    std::vector<float> side_by_side_;         // the same, tap t of every phase together
    std::uint64_t next_in_;
    std::uint64_t first_;
    std::vector<std::complex<float>> history_;  // the last phase_taps_ - 1 inputs
};

}  // namespace tvx::signal
