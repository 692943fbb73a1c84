// Synchronous detection: the channel's samples turned so that the carrier lies on the real
// axis, the in-phase part then the envelope and the quadrature part, on a pure AM signal,
// noise alone. The carrier's phase is the angle of the channel's sum over each block and
// the half blocks either side, taken between the blocks' middles as a straight line, so
// that a carrier a little off 0 Hz is followed. Blocks start on multiples of their size
// counted from the channel's first sample: pieces of a recording turned apart give the
// samples one pass gives.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

class Synchronous {
  public:
    static constexpr std::uint64_t block = 2048;
    static constexpr std::uint64_t overlap = block / 2;  // each side of a block

    // first: the number of the first channel sample it will be given.
    explicit Synchronous(std::uint64_t first);
    // Takes samples first, first + 1, ... and appends the turned samples of every block
    // whose phase is known, from next_output() on.
    void push(const Sample* y, std::size_t n, std::vector<Sample>& out);
    // At the end of the recording: the blocks left, their sums cut short by the end.
    void finish(std::vector<Sample>& out);
    std::uint64_t next_output() const { return next_block_ * block; }

    // The first channel sample a piece must give to be turned from sample s on, and the
    // sample before which it must have them all to be turned up to e.
    static std::uint64_t first_needed(std::uint64_t s);
    static std::uint64_t needed_until(std::uint64_t e);

  private:
    // Block k's window (its samples and the overlaps, within what there is), its middle,
    // and the sum over it.
    std::pair<std::uint64_t, std::uint64_t> window(std::uint64_t k) const;
    double centre(std::uint64_t k) const;
    std::complex<double> sum_of(std::uint64_t k) const;
    std::complex<double> sum(std::uint64_t k);  // the same, summed once for each window
    double phase_at(std::uint64_t n) const;
    void emit(std::vector<Sample>& out);

    std::uint64_t first_;       // of the samples kept
    std::uint64_t next_block_;  // the next to give
    std::uint64_t end_ = 0;     // one past the last sample given to it
    bool finished_ = false;
    std::deque<Sample> kept_;
    // The sums' angles of blocks next_block_ - 1, next_block_, next_block_ + 1, unwrapped.
    std::vector<double> angles_;
    std::uint64_t angles_first_ = 0;
    struct Summed {
        std::uint64_t k = UINT64_MAX, from = 0, to = 0;
        std::complex<double> sum;
    };
    Summed summed_[3];  // block k's at k % 3
};

}  // namespace tvx::signal
