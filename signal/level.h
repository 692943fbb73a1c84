// The carrier's level through the recording, chunk by chunk of the channel's turned
// samples: where it stands at all (the chunk's in-phase mean standing out of its power:
// silence and noise have none) and how strong it is. What is kept stays small however
// long the recording: past a few thousand entries, neighbours are merged.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

struct LevelFigures {
    std::uint64_t samples = 0, standing = 0;  // channel samples looked at, and with a carrier
    // The stretches without a carrier, in channel samples [first, end), in their order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    double in_phase = 0;  // the mean in-phase part over what stands
    // The lowest and highest level over stretches of about half a second where it stands
    // throughout (0 where there are none).
    double lowest = 0, highest = 0;
};

class LevelTrack {
  public:
    static constexpr std::uint64_t chunk = 4096;
    // Whether a chunk holds a carrier, from its turned samples (all there are of it).
    static bool stands(const Sample* z, std::size_t n);
    // samples of chunk c owned, standing of them where the carrier stands, and the sum of
    // their in-phase part.
    // absent: the chunk itself holds none (else it is only left out as a gap's edge).
    void add(std::uint64_t c, std::uint64_t samples, bool standing, bool absent, double in_phase);
    void merge(const LevelTrack& later);
    // rate: the channel's, over which stretches of the level are taken.
    LevelFigures figures(double rate) const;

  private:
    struct Entry {
        std::uint64_t samples = 0, standing = 0, absent = 0;
        double sum = 0;
    };
    void coarsen();
    unsigned shift_ = 0;  // each entry holds 2^shift_ chunks
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace tvx::signal
