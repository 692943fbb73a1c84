// The monitor's meters and lamps, on the screen's clock: the peak of the last frame, a
// peak-hold mark, and the two lamps held lit long enough to be seen, with their counts.
#pragma once

#include <cstdint>
#include <deque>

#include "monitor/feed.h"

namespace tvx::monitor {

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
    explicit Meters(double hold_s, LampLimits limits = {});
    // A frame that brought slices: with a carrier the meters take its peaks, without one
    // they fall to 0; while the carrier's reference settles they stay as they are.
    void take(const Frame& frame, std::int64_t now);
    // R: the holds and the last minute's counts start again.
    void reset(std::int64_t now);

    Meter negative, positive;
    Lamp negative_lamp, positive_lamp;
    double run_negative = 0, run_positive = 0;  // the whole run's peaks

  private:
    void update(Meter& m, double peak, std::int64_t now) const;
    std::int64_t hold_ms_;
    LampLimits limits_;
};

}  // namespace tvx::monitor
