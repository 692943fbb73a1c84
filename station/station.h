// The watchdog around a running monitor: the alarms' state machine, the log and the hook
// together, with a clock of their own. The monitor gives each slice and each interval's
// figures; a ticker thread looks at the wall clock a few times a second for what runs on
// it (no-signal, the hook's time limit, the log moved away). Every call takes one lock, so
// that the lines the station prints never interleave with the monitor's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/alarms.h"
#include "station/hook.h"
#include "station/log.h"

namespace tvx::station {

struct StationSettings {
    WatchSettings watch;
    std::string name;  // the station, in the log, the hook's environment and the metrics
    std::optional<std::string> log_path, hook;
    bool quiet_hook = false;  // the hook's output to /dev/null, not standard error
};

// An interval's figures as the monitor folds them.
struct IntervalFigures {
    double signal_s = 0;  // at its end
    double seconds = 0;   // of signal in it
    bool carrier = false;
    double positive = 0, negative = 0;
    double carrier_dbfs = 0, carrier_hz = 0;
    std::optional<double> tone_hz;
};

// The log's lines, the same for the monitor's --json lines where they carry the station's;
// shown: the line for the user, without the UTC where the clock is only the run's.
std::string interval_line(const IntervalFigures& f, const IntervalCounts& counts,
                          const Status& status, const WatchSettings& settings,
                          const std::string& name);
std::string change_line(const Change& c, const Status& status, const std::string& name,
                        bool shown = false);

class Station {
  public:
    // print gets the lines of alarms raised and cleared; note what the user must hear of
    // (a log that cannot be written, a hook that failed), once a change. Both are called
    // with the station's lock held, from the monitor's thread or the ticker.
    using Print = std::function<void(const Change&, const Status&)>;
    using Note = std::function<void(const std::string&)>;
    Station(StationSettings settings, Print print, Note note,
            std::function<double()> clock = nullptr);
    ~Station();  // stops the ticker, waits for the hooks still running (up to their limit)
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // A thread that calls tick every 0.2 s of the wall clock.
    void start_ticker();
    void take(const signal::Slice& s);
    // The stream has been read up to this signal time (for a live stream's clock).
    void read_to(double signal_s);
    // The interval's line for the log, written before this returns; `lines` (called with
    // the lock held) prints the monitor's own line with the counts, if given.
    void interval(const IntervalFigures& f,
                  const std::function<void(const IntervalCounts&, const Status&)>& lines = {});
    // Samples mended as damage, for the log (at the last slice's time: the samples'
    // numbers say where they stand): what the first was, and how many.
    void damage(const std::string& what, std::uint64_t samples);
    // Records the log could not take (a full disk, a folder gone): the run's record lacks
    // them, which the monitor says at its end.
    std::uint64_t lost_records() const;
    // What runs on the wall clock: no-signal, the hooks, the log's place once a second.
    void tick();
    // Set from a signal handler: the log is opened again at the next tick.
    std::atomic<bool>& reopen_flag() { return reopen_asked_; }
    Status status() const;
    const StationSettings& settings() const { return settings_; }

  private:
    void handle(std::vector<Change>& changes, double wall);
    void write_log(const std::string& line, double wall);
    void run_hook(const Change& c, double wall);

    StationSettings settings_;
    Print print_;
    Note note_;
    std::function<double()> clock_;
    mutable std::mutex lock_;
    Watch watch_;
    std::unique_ptr<LogFile> log_;
    std::unique_ptr<Hooks> hooks_;
    double last_check_ = 0;
    std::string last_log_error_;
    std::uint64_t lost_ = 0;
    std::atomic<bool> reopen_asked_{false};
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread ticker_;
};

}  // namespace tvx::station
