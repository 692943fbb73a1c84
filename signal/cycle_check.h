// Whether the averaged cycle explains the envelope it was averaged from. The average keeps
// only what repeats with the tone, as one steady tone: a tone that drifts or wows smears out
// of it, hum and a tone that comes and goes or changes its level are averaged away, and a
// few cycles give no period at all. Short blocks of the in-phase part are laid against the
// averaged cycle: where their crests or troughs go beyond it by more than the noise (the
// quadrature part's own swing in the same block) the figures must come from the envelope's
// extremes instead, and the blocks say what was seen (the tone's level, frequency, or a
// component beside it).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "signal/cycle.h"
#include "signal/samples.h"

namespace tvx::signal {

struct CycleVerdict {
    std::string note;         // what was seen, for the user
    bool few_cycles = false;  // too short for a period: the scope's way, half way between
    bool gaps = false;        // the tone's phase jumps: samples lost, not a tone that moves
};

class CycleCheck {
  public:
    // Fewer whole cycles than this give no period to trust.
    static constexpr std::uint64_t least_cycles = 8;

    explicit CycleCheck(const CycleSettings& settings);
    void set_range(std::uint64_t begin, std::uint64_t end);
    // The turned channel samples first, first + 1, ... (where the carrier stands).
    void push(const Sample* z, std::size_t n, std::uint64_t first);
    // Adds what another piece of the recording found.
    void merge(const CycleCheck& later);
    // Nothing where the averaged cycle explains the envelope. The blocks that hold a click
    // (channel samples, in order) are left out: the average is not troubled by them.
    std::optional<CycleVerdict> verdict(const CycleFigures& c,
                                        const std::vector<std::uint64_t>& clicks) const;

  private:
    struct Block {
        std::uint64_t n = 0;
        double i = 0, q = 0;
        float i_max = -1e30f, i_min = 1e30f, q_max = -1e30f, q_min = 1e30f;
        // The in-phase part against the tone, in each quarter of the block (short enough
        // for a tone some hertz off not to smear), and against each of the hum's lines
        // with what its mean alone would leave there.
        std::array<std::complex<double>, 4> tone, tone_mean;
        std::vector<std::complex<double>> mains, mains_mean;
        void add(const Block& other);
    };

    double rate_, tone_hz_, length_;  // a block's length, in samples (whole periods)
    std::vector<double> mains_hz_;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX;
    std::map<std::uint64_t, Block> blocks_;
};

}  // namespace tvx::signal
