// Samples a reader mended (damage, not signal: a float that is not a number, or one far
// beyond the rest of the stream): the slices they reach give no figures, since the channel's
// filters spread one sample over a few milliseconds, and the user hears of each stretch of
// them, counted. The monitor goes on; only a stream that ends or cannot be read ends it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "signal/monitor_channel.h"
#include "signal/samples.h"

namespace tvx::monitor {

class DamageGuard {
  public:
    explicit DamageGuard(double rate) : rate_(rate) {}
    // After each read: what the source mended, each stretch with what to tell of it on
    // standard error (the first stretches each, then that only their count is kept).
    struct Stretch {
        signal::Damage damage;
        std::vector<std::string> notes;
    };
    std::vector<Stretch> take(signal::SampleSource& source);
    // A slice the damage reaches is marked damaged, with its figures left out.
    void mark(signal::Slice& s);
    std::uint64_t samples() const { return samples_; }  // mended in all
    std::uint64_t slices() const { return slices_; }    // left out

  private:
    double rate_;
    std::deque<std::pair<double, double>> spans_;  // signal time, first to last sample
    std::uint64_t samples_ = 0, slices_ = 0, stretches_ = 0;
};

// "sample 20000 is 1e+06, ...: 3 samples to sample 20100, left out of the figures"
std::string damage_text(const signal::Damage& d);

}  // namespace tvx::monitor
