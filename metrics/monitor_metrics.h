// The monitor's figures as a Prometheus page: the stream's thread puts in each slice and
// each interval as the lines and the screen fold them; the endpoint's threads read the page
// and the stream's health at any moment, without ever holding the stream up.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/fold.h"
#include "signal/monitor_channel.h"

namespace tvx::metrics {

class MonitorMetrics {
  public:
    using Clock = std::chrono::steady_clock;
    // No signal for this long by the wall clock, and /healthz says so.
    static constexpr double silent_s = 10;

    // name: the label of every series; window_s: the span of the peak gauges.
    MonitorMetrics(std::string name, double window_s, std::string version,
                   Clock::time_point now = Clock::now());

    // The stream's thread: each slice as it comes (its seconds, the time it came), each
    // interval as it ends (the gauges).
    void add_slice(const signal::Slice& s, Clock::time_point now = Clock::now());
    void add_interval(const monitor::Frame& f);
    // The watchdog's state: its flashes (a lamp lighting at its threshold, and again each
    // half second it stays lit), its alarms by name, raised or not, and its carrier shift.
    // The counters are 0 until then.
    struct Watch {
        std::uint64_t negative_flashes = 0, positive_flashes = 0;
        std::vector<std::pair<std::string, bool>> alarms;
        std::optional<double> carrier_shift_percent;
    };
    void set_watch(Watch w);

    // Any thread.
    std::string page() const;
    bool healthy(Clock::time_point now = Clock::now()) const;
    std::string unhealthy_text(Clock::time_point now = Clock::now()) const;

  private:
    struct Peak {
        double end_s, positive, negative;
    };

    mutable std::mutex lock_;
    const std::string name_, version_;
    const double window_s_;
    std::optional<monitor::Frame> last_;  // the last interval
    std::deque<Peak> window_;             // intervals with a carrier within the window
    double signal_s_ = 0;
    std::uint64_t no_carrier_us_ = 0;
    Clock::time_point last_signal_;
    std::optional<Watch> watch_;
};

}  // namespace tvx::metrics
