// The UTC time of each interval's end, so that a log can be matched to a transmitter's: a
// recording that says when it began gives that start plus the signal time; a live stream
// the clock when its last sample was read; a file that says nothing, none.
#pragma once

#include <functional>
#include <optional>

#include "signal/samples.h"

namespace tvx::monitor {

// Seconds since 1970, UTC; the system's unless a test gives its own.
using WallClock = std::function<double()>;
double system_utc_s();

class WallTime {
  public:
    WallTime(const signal::SourceInfo& info, WallClock clock);
    // Just after a read that brought samples: a live stream's slices from it end now.
    void read();
    std::optional<double> at(double signal_s) const;

  private:
    std::optional<double> start_s_;
    bool live_;
    WallClock clock_;
    std::optional<double> last_read_;
};

}  // namespace tvx::monitor
