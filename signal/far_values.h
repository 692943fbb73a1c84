// A float recording has no full scale, but one value far beyond everything else in it (a
// float sink after a divide by almost 0, a block written over) is damage as NaN and Inf
// are: measured, it hides the carrier or swamps the figures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
    // Where the reader mends damage, the value is mended and told of instead, and so is
    // one found among samples already handed on (before the level was known), unmended.
    void check(Sample* x, std::size_t n, std::uint64_t index);
    // For a reader of a part of the same recording: the level, where it is known.
    FarValues for_part() const;

    // Damage is mended, not thrown for (SampleSource::mend_damage).
    void mend() { mend_ = true; }
    // A part of x[i] (numbered index) is not a number or infinite: thrown for with the
    // ending given, or mended.
    void not_finite(Sample* x, std::size_t i, std::uint64_t index, float value, const char* ending);
    // After each read of n samples into x: the last one stands in for a damaged first.
    void read_done(const Sample* x, std::size_t n) {
        if (n > 0) before_ = x[n - 1];
    }
    std::vector<Damage> take_damage() { return std::exchange(damage_, {}); }

  private:
    float bound() const;
    static float median_from(const float* parts, std::size_t n);
    // x (where given): the samples, parts[0] being x[at].
    void hold_to_level(const float* parts, std::size_t n, std::uint64_t index, Sample* x,
                       std::size_t at);
    std::string far_text(std::uint64_t index, float value) const;
    // Mends x[i] (where x is given) and tells of it.
    void mended(Sample* x, std::size_t i, std::uint64_t index, const std::string& what);
    float level_ = 0;           // 0: not known yet
    std::vector<float> first_;  // the first samples' parts furthest from 0, for the level
    std::uint64_t first_index_ = 0;
    bool mend_ = false;
    Sample before_{};
    std::vector<Damage> damage_;
};

}  // namespace tvx::signal
