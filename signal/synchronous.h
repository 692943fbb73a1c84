// Synchronous detection: the channel's samples turned so that the carrier lies on the real
// axis, the in-phase part then the envelope and the quadrature part, on a pure AM signal,
// noise alone. The carrier's phase is the angle of the channel's sum over each block and
// the half blocks either side, taken between the blocks' middles as a straight line. A
// carrier that drifts (a tuner warming up) stands off 0 Hz by more than a block's sum can
// hold, so each block's frequency is read first, from the phase steps of short sums over
// growing lags, and the block's sum is taken with that frequency turned away; the step from
// one block's phase to the next is then the one that frequency predicts. Blocks start on
// multiples of their size counted from the channel's first sample: pieces of a recording
// turned apart give the samples one pass gives.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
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
    // The widest carrier offset (radians a sample) that a block's frequency is read within.
    static double reach();

    // The carrier's frequency (radians a sample, against the channel's 0 Hz) of each block
    // given since the last take_frequencies(), by block number.
    std::vector<std::pair<std::uint64_t, double>> take_frequencies();

  private:
    // Block k's window (its samples and the overlaps, within what there is), its middle,
    // and the sum over it.
    std::pair<std::uint64_t, std::uint64_t> window(std::uint64_t k) const;
    double centre(std::uint64_t k) const;
    struct Summed {
        std::uint64_t k = UINT64_MAX, from = 0, to = 0;
        std::complex<double> sum;  // with the block's frequency turned away about its middle
        double frequency = 0;      // radians a sample
    };
    Summed sum_of(std::uint64_t k) const;
    const Summed& sum(std::uint64_t k);  // the same, summed once for each window
    void emit(std::vector<Sample>& out);

    std::uint64_t first_;       // of the samples kept
    std::uint64_t next_block_;  // the next to give
    std::uint64_t end_ = 0;     // one past the last sample given to it
    bool finished_ = false;
    std::deque<Sample> kept_;
    Summed summed_[3];  // block k's at k % 3
    std::vector<std::pair<std::uint64_t, double>> frequencies_;
    mutable std::vector<std::complex<double>> runs_;  // scratch of sum_of
    mutable std::vector<double> middles_;
};

// How far the carrier moved: the blocks' frequencies averaged over spans of a fixed number
// of blocks (on fixed multiples, so that pieces merged give what one pass gives).
class CarrierDrift {
  public:
    static constexpr std::uint64_t span = 16;  // blocks
    void add(const std::vector<std::pair<std::uint64_t, double>>& frequencies);
    void merge(const CarrierDrift& other);
    void keep_last(std::size_t spans);
    // A stretch without a carrier, in channel samples [first, end): what the blocks read in
    // it and beside it is noise's frequency, not the carrier's.
    void leave_out(std::uint64_t first, std::uint64_t end);
    struct Moved {
        double first = 0, last = 0, lowest = 0, highest = 0;  // Hz against the channel's 0 Hz
        double largest_step = 0;                              // Hz, over two spans
    };
    // Over the spans that hold at least half their blocks; none where there are not two.
    std::optional<Moved> moved(double rate) const;
    // The frequency of the last span that holds half its blocks, Hz against the channel's
    // 0 Hz.
    std::optional<double> latest(double rate) const;
    // How far the carrier stood from where it stood before channel sample first to where it
    // stands after end, Hz (the spans either side of the stretch, beyond those it touches);
    // none without a span that holds half its blocks on each side.
    std::optional<double> step_across(std::uint64_t first, std::uint64_t end, double rate) const;

  private:
    std::map<std::uint64_t, std::pair<double, std::uint64_t>> spans_;  // sum and count
};

// What a carrier's phase that wanders (a receiver's phase noise, incidental FM) adds to the
// quadrature part beside the channel's noise: the turn follows only its slowest part, and
// the rest stands in the quadrature part's spectrum under low_hz, far above the noise
// there; a neighbour or a programme in the channel stands higher up. From segments on fixed
// multiples (a piece takes those that start in what it owns), each wholly where the carrier
// stands.
class PhaseWander {
  public:
    static constexpr std::uint64_t segment = 4096;
    PhaseWander(double rate, double low_hz, double high_hz);
    void push(const Sample* z, std::size_t n, std::uint64_t first, std::uint64_t begin,
              std::uint64_t end);
    void merge(const PhaseWander& other);
    // The variance it adds to the quadrature part (full scale squared), the noise's share
    // under low_hz taken away; none from fewer than 8 segments.
    std::optional<double> variance() const;
    // What the quadrature part holds under low_hz beside the noise, as it stands there (full
    // scale squared); none from fewer than 8 segments.
    std::optional<double> slow_variance() const;
    // The channel's noise in the quadrature part beside the wander and the lines: its
    // density (full scale squared a hertz, as the channel's noise bandwidth counts it) from
    // the spectrum's median between low_hz and high_hz; none from fewer than 8 segments.
    std::optional<double> floor_per_hz() const;

  private:
    // The median bin's power above low_hz, as the mean of a bin of noise, summed over the
    // segments.
    double floor_power() const;
    double rate_;
    std::size_t low_, high_;     // bins
    std::vector<double> power_;  // summed over the segments
    double i_sum_ = 0, ii_sum_ = 0;
    std::uint64_t samples_ = 0, segments_ = 0;
};

// The note for a carrier that moved over the recording, from carrier_hz where it was found;
// none where it stayed within a hertz. reach_hz: Synchronous::reach() in the channel's Hz.
// lost_at_jump: the turn lost the carrier's phase where it jumped, and caught it again.
std::optional<std::string> drift_note(const CarrierDrift::Moved& moved, double carrier_hz,
                                      double reach_hz, bool lost_at_jump = false);

}  // namespace tvx::signal
