// A float recording has no full scale, but one value far beyond everything else in it (a
// float sink after a divide by almost 0, a block written over) is damage as NaN and Inf
// are: measured, it hides the carrier or swamps the figures.
#pragma once

#include <cstdint>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

class FarValues {
  public:
    // The samples numbered from index on, each read once and in order. Throws BadInput
    // naming the first that stands far beyond the recording's level: past a bound of its
    // own, or, once the first samples have told the level, 60 dB past it and past the
    // level of the samples that follow it (a level that rises so far holds there). Samples
    // before the level is known are held to it then.
    void check(const Sample* x, std::size_t n, std::uint64_t index);
    // For a reader of a part of the same recording: the level, where it is known.
    FarValues for_part() const;

  private:
    float bound() const;
    static float median_from(const float* parts, std::size_t n);
    void hold_to_level(const float* parts, std::size_t n, std::uint64_t index);
    [[noreturn]] void throw_far(std::uint64_t index, float value) const;
    float level_ = 0;           // 0: not known yet
    std::vector<float> first_;  // the first samples' parts furthest from 0, for the level
    std::uint64_t first_index_ = 0;
};

}  // namespace tvx::signal
