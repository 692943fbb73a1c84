// The live monitor on the console: two bar meters, NEGATIVE PEAK and POSITIVE PEAK, from 0
// to 150 %, with a peak-hold mark and their figures; the two lamps with their counts; the
// carrier; the envelope of the last 20 ms; and the keys Q, Esc, Space, R and S.
#pragma once

#include <string>

#include "monitor/feed.h"

namespace tvx::monitor {

struct Source {
    std::string name;  // printable already
    std::string format;
    double rate = 0;
    double hold_s = 2;
};

// Until Q or Esc, or the stream's end and a key after it. At most 10 frames a second; it
// sleeps in between.
void monitor_screen(Feed& feed, const Source& source);

inline constexpr int frame_ms = 100;
inline constexpr std::int64_t no_signal_ms = 2000;
inline constexpr double trace_s = 0.02;

}  // namespace tvx::monitor
