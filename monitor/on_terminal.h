// The monitor's screen on the real terminal, fed by a stream.
#pragma once

#include <string>

#include "monitor/stream_feed.h"
#include "signal/monitor_channel.h"
#include "signal/samples.h"

namespace tvx::monitor {

// Until the user leaves. The keys come from the terminal even when the stream is standard
// input. Returns the exit status: 1 when no carrier ever came.
// tap: each slice, on the stream's thread; view: adds what the watchdog knows (its alarms,
// the carrier shift) to what the screen is given; limits: the lamps'; damage: each stretch
// of damage mended, on the stream's thread; reads: the signal time each read reaches, there.
int run_on_terminal(signal::SampleSource& source, const signal::MonitorSettings& settings,
                    double hold_s, const std::string& shown_name, SliceTap tap = {},
                    ArrivalsView view = {}, LampLimits limits = {}, DamageTap damage = {},
                    ReadTap reads = {});

}  // namespace tvx::monitor
