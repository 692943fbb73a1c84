// The monitor's meters and lamps, on the screen's clock: the peak of the last frame, a
// peak-hold mark, and the two lamps held lit long enough to be seen, with their counts.
#pragma once

#include <cstdint>
#include <deque>

#include "monitor/feed.h"

namespace tvx::monitor {

// The carrier pinched off, and the crest past the limit; noise keeps a pinched carrier
// from reading 100 % exactly, so 99.5 % counts.
inline constexpr double negative_lamp_percent = 99.5;
inline constexpr double positive_lamp_percent = 125;
inline constexpr std::int64_t lamp_held_ms = 500;
inline constexpr std::int64_t lamp_count_ms = 60000;

struct Meter {
    double peak = 0;  // of the last frame
    double hold = 0;
    std::int64_t hold_since = 0;
};

struct Lamp {
    std::int64_t lit_until = -1;
    std::deque<std::int64_t> lit_at;  // within the last minute
    int total = 0;                    // in the whole run
    bool lit(std::int64_t now) const { return now < lit_until; }
    void trigger(std::int64_t now);
    int last_minute(std::int64_t now);
};

class Meters {
  public:
    explicit Meters(double hold_s);
    // A frame that brought slices: with a carrier the meters take its peaks, without one
    // they fall to 0.
    void take(const Frame& frame, std::int64_t now);
    // R: the holds and the last minute's counts start again.
    void reset(std::int64_t now);

    Meter negative, positive;
    Lamp negative_lamp, positive_lamp;
    double run_negative = 0, run_positive = 0;  // the whole run's peaks

  private:
    void update(Meter& m, double peak, std::int64_t now) const;
    std::int64_t hold_ms_;
};

}  // namespace tvx::monitor
