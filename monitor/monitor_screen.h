// The live monitor on the console, laid out in rows 1 to 23 and the command line, so that
// it fits a terminal of 80x24 (row 24 stays empty: a terminal of 24 lines shows the command
// line there). Two bar meters, NEGATIVE PEAK and POSITIVE PEAK, from 0 to 150 %, with a
// peak-hold mark and their figures; the two lamps with their counts; the carrier; the
// averaged reading and the carrier shift; each alarm's state; the envelope of the last
// 20 ms; and the keys Q, Esc, Space, R, S, H and ?.
#pragma once

#include <string>

#include "monitor/feed.h"

namespace tvx::monitor {

struct Source {
    std::string name;  // printable already
    std::string format;
    double rate = 0;
    double hold_s = 2;
    LampLimits limits;  // where the lamps light
};

// What the run showed, for the shell's screen once the monitor has given it back.
struct Summary {
    double signal_s = 0;
    bool carrier = false;  // in any frame
    double positive = 0, negative = 0;
    int negative_lamps = 0, positive_lamps = 0;
};

// Until Q or Esc, or the stream's end and a key after it. At most 10 frames a second; it
// sleeps in between.
Summary monitor_screen(Feed& feed, const Source& source);

// The summary as the line the shell shows.
std::string summary_line(const Summary& s);

inline constexpr int frame_ms = 100;
inline constexpr std::int64_t no_signal_ms = 2000;
inline constexpr double trace_s = 0.02;

}  // namespace tvx::monitor
