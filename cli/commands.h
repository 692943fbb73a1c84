// What the command line's commands share beyond the arithmetic: the usage for a wrong use,
// and the commands that read recordings and streams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/signal_options.h"
#include "signal/recording.h"

namespace tvx::cli {

// Says why, prints the usage on standard error, and gives the status of a wrong use.
int usage_error(const std::string& reason);

// Runs what reads a recording and turns its errors into the command line's: a wrong use
// with the usage (status 2), a recording that cannot give figures named with what is
// wrong (status 1).
int with_recording_errors(const std::string& shown_name, const std::function<int()>& run,
                          int unreadable_status = status_refused);

// Opens the recording; a rate it names itself that no channel fits is refused as the
// file's fault (BadInput), not as a wrong use.
signal::Recording open_checked(const signal::Request& request);

// tovrix measure FILE: the methods' figures from a recording.
int run_measure(const std::string& name, const SignalOptions& options, bool json);

// tovrix mask FILE: the emission mask's verdict from a recording or an analyser's trace.
int run_mask(const std::string& name, const SignalOptions& options, bool json);

// tovrix scan FILE: every AM station in a recording, each measured as measure would.
int run_scan(const std::string& name, const SignalOptions& options, bool json);

// tovrix report LOG...: the monitor's logs judged against the limits, status 0 to 4.
int run_report(const std::vector<const char*>& logs, const SignalOptions& options, bool json);

// tovrix monitor FILE: a live stream's peaks, on the screen or a line an interval.
int run_monitor(const std::string& name, const SignalOptions& options, bool json);

}  // namespace tvx::cli
