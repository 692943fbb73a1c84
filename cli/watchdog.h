// The monitor as a station's watchdog, beside its lines or its screen: the settings from
// --config and the options, the station fed each slice and each interval (folded as the
// lines fold theirs), its alarms printed as lines of their own, and its state for the
// screen and for the lines' fields.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/signal_options.h"
#include "monitor/feed.h"
#include "monitor/fold.h"
#include "monitor/stream_feed.h"
#include "station/station.h"

namespace tvx::cli {

// --config first, then the options over it; false with the reason for a wrong use.
bool watchdog_settings(const SignalOptions& o, const std::string& label,
                       station::StationSettings& s, std::string& why);

// The lamps' limits the meters show, from the watchdog's thresholds.
monitor::LampLimits lamp_limits(const station::WatchSettings& s);

class Watchdog {
  public:
    // lines: alarms are printed on standard output as they change (JSON with json), notes
    // on standard error; otherwise (the screen) the notes wait for the screen to go.
    // listen, if given, hears the station's state at each alarm raised or cleared (from the
    // monitor's thread or the station's ticker, with the station's lock held).
    using Listener = std::function<void(const station::Status&)>;
    Watchdog(station::StationSettings settings, bool lines, bool json, int per_interval,
             Listener listen = {});
    ~Watchdog();
    void take(const signal::Slice& s);
    void read_to(double signal_s) { station_->read_to(signal_s); }
    void close_interval();  // the last interval, however short
    // Samples mended as damage, into the log.
    void damage(const std::string& what, std::uint64_t samples) { station_->damage(what, samples); }
    // That, and the station stopped; the records the log could not take are said. Returns
    // how many.
    std::uint64_t finish();
    // The UTC of the last interval's end, on the clock of the alarms and the log.
    double utc();
    // The interval the lines print now: its flashes and the alarms raised.
    std::vector<Field> fields();
    void decorate(monitor::Arrivals& a);
    // SIGHUP reopens the log where no terminal is attached (logrotate without copytruncate
    // sends it); elsewhere it ends the monitor as before.
    void reopen_on_hangup();
    // The station's state now; from the monitor's thread, until finish.
    station::Status status() const { return station_->status(); }

  private:
    void note(const std::string& n);
    void close(const monitor::Frame& f);
    bool lines_, json_;
    int per_interval_;
    std::mutex lock_;  // the held notes and the last interval's counts
    std::vector<std::string> held_notes_;
    station::IntervalCounts counts_;
    station::Status status_;
    monitor::Frame interval_;
    std::unique_ptr<station::Station> station_;
};

}  // namespace tvx::cli
