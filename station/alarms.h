// The station's watchdog over the monitor's 10 ms slices: the two lamps' flashes counted
// per UTC minute, the carrier's shift against its reference, and the alarms, each raised
// when its condition has held its on time and cleared when it has been gone its off time.
// A pure state machine: the caller gives each slice and the wall clock, so that tests run
// it on a virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/monitor_channel.h"

namespace tvx::station {

// The five alarms set by --alarm, then the log's own (a log that cannot be written).
enum class Alarm { overmodulation, low_modulation, carrier_loss, no_signal, carrier_shift, log };
inline constexpr int alarm_count = 6;
inline constexpr int settable_alarms = 5;

const char* alarm_name(Alarm a);  // as the options, the log and the hook name them
std::optional<Alarm> alarm_by_name(std::string_view name);
inline Alarm alarm_at(int k) {
    return static_cast<Alarm>(k);
}
inline int index_of(Alarm a) {
    return static_cast<int>(a);
}

struct AlarmSetting {
    double threshold = 0;  // flashes a minute, percent, or none (carrier-loss, no-signal)
    double on_s = 0, off_s = 0;
};

// What a stamp's UTC tells. A recording that names its start: when the signal was on the
// air. A live stream: when it came. A file that names no start: only when this run read it
// (the wall clock at the run's start plus the signal time), which the lines and the alarms
// leave out and the log marks, since a report needs a time base to put its minutes on.
enum class ClockKind { recording, stream, run };
const char* clock_name(ClockKind k);  // as the log names it
// Whether what the user reads of the run (the rows, the alarm lines, the JSON events) shows
// the UTC: not for a file that names no start.
inline bool shows_utc(ClockKind k) {
    return k != ClockKind::run;
}

struct WatchSettings {
    double negative_flash = 99.5;  // percent: the negative lamp at or past it
    double positive_flash = 125;   // percent: the positive lamp at or past it
    std::array<AlarmSetting, settable_alarms> alarms = defaults();
    std::optional<double> carrier_reference_dbfs;
    // When the recording began, where it says: its UTC is that plus the signal time.
    std::optional<double> start_utc;
    ClockKind clock = ClockKind::stream;

    static std::array<AlarmSetting, settable_alarms> defaults();
};

// NAME[:THRESHOLD[:ON[:OFF]]] into the settings; an empty field keeps what is there. False
// with the reason for a name or number that is not one, or a value out of its range.
bool apply_alarm_option(const std::string& text, WatchSettings& settings, std::string& why);
// The lamps' thresholds within their ranges (80 to 100, 100 to 150).
bool check_flash_thresholds(const WatchSettings& settings, std::string& why);

// The one clock every stamp of the watchdog reads (the lines' rows, the alarms, the log):
// the signal's own time base, so that stamps never run backwards and a report over the log
// finds the time a run covered. A recording that says when it began: that plus the signal
// time. Otherwise the signal time from the wall clock when the first samples came: a file,
// or a pipe faster than real time, runs ahead of the wall clock by its own time; a stream
// that falls behind it (a pause, samples lost) is set forward to it again, never back.
class SampleClock {
  public:
    explicit SampleClock(std::optional<double> start_utc = {}) : start_(start_utc) {}
    // Samples up to signal time read_s had come by wall_s: a live stream's slices are made
    // a little after their samples came, so its clock is set from what was read, not from
    // when a slice was made of it.
    void read(double read_s, double wall_s);
    double at(double signal_s, double wall_s);
    // For what happens on the wall clock (no samples come, the log fails): never before
    // the last stamp, and for a recording that says when it began, its own time.
    double now(double wall_s);

  private:
    std::optional<double> start_;
    std::optional<double> anchor_;       // UTC at signal time 0
    std::optional<double> last_;         // the last stamp given
    std::optional<double> read_anchor_;  // what the last read tells of it
};

struct AlarmState {
    bool raised = false;
    double since_utc = 0;  // when it was last raised or cleared; 0: never
    double value = 0;      // the figure its threshold is held against, when it changed
};

// An alarm raised or cleared.
struct Change {
    Alarm alarm = Alarm::overmodulation;
    bool raised = false;
    double value = 0;
    double utc = 0;
    double signal_s = 0;  // the signal's own time; for no-signal and the log, the last slice's
};

struct MinuteFlashes {
    double minute_utc = 0;  // its first second
    int negative = 0, positive = 0;
};

// What the screen, the lines, the log and the metrics read.
struct Status {
    std::array<AlarmState, alarm_count> alarms{};
    MinuteFlashes minute;       // the UTC minute of the last interval, so far
    MinuteFlashes last_minute;  // the minute before it, whole
    std::uint64_t negative_flashes = 0, positive_flashes = 0;  // since the start
    bool negative_lit = false, positive_lit = false;           // in the last slice
    std::optional<double> carrier_shift_pct;  // against the reference, over the last second
    std::optional<double> reference_dbfs;
    std::string reference_source;  // "given", "quiet", "first minute"; empty: none yet
    double utc = 0;                // of the last slice
    double signal_s = 0;
    ClockKind clock = ClockKind::stream;  // what utc tells

    bool raised(Alarm a) const { return alarms[static_cast<std::size_t>(a)].raised; }
    std::vector<std::string> raised_names() const;
};

// A lamp held lit counts a flash again each time it has stayed lit this long, as a
// flasher lights again after its hold: sustained overmodulation is many flashes, not one.
inline constexpr double lamp_hold_s = 0.5;

// An interval's own counts, for its line.
struct IntervalCounts {
    int negative_flashes = 0, positive_flashes = 0;
    double carrier_s = 0;  // of its signal, the part with a carrier
    // Of its signal, the part with each lamp lit (at 100 % negative, past 125 % positive).
    double negative_lit_s = 0, positive_lit_s = 0;
};

class Watch {
  public:
    explicit Watch(const WatchSettings& settings);
    // Each slice in the stream's order; wall_s is the wall clock when its samples came.
    void take(const signal::Slice& s, double wall_s, std::vector<Change>& changes);
    // The wall clock while no samples come (at least once a second): for no-signal.
    void idle(double wall_s, std::vector<Change>& changes);
    // The log could or could not be written.
    void log_written(bool ok, double wall_s, std::vector<Change>& changes);
    // The stamp of something that happens now on the wall clock, on the signal's clock.
    double now_utc(double wall_s) { return clock_.now(wall_s); }
    // The stream was read up to this signal time by this wall time.
    void read_to(double signal_s, double wall_s) { clock_.read(signal_s, wall_s); }
    // An interval of the lines ends with the last slice taken: its flashes count in the
    // UTC minute it ends in, so that every reader of the counts sees the same minutes.
    IntervalCounts close_interval();
    const Status& status() const { return status_; }
    const WatchSettings& settings() const { return settings_; }

  private:
    struct Hold {
        std::optional<double> since;  // when the condition last turned against the state
    };
    void hold(Alarm a, bool condition, double t, double started, double value, double utc,
              double signal_s, std::vector<Change>& changes);
    void set(Alarm a, bool raised, double value, double utc, double signal_s,
             std::vector<Change>& changes);
    void carrier_level(const signal::Slice& s);

    WatchSettings settings_;
    Status status_;
    std::array<Hold, alarm_count> holds_{};
    SampleClock clock_;
    // Flashes within the last minute of signal, for overmodulation.
    std::deque<double> negative_times_, positive_times_;
    double negative_counted_ = 0, positive_counted_ = 0;  // the last flash counted
    IntervalCounts interval_;
    // The carrier's amplitude over the last second, and the reference's search.
    std::deque<double> last_second_;
    double last_second_sum_ = 0;
    int quiet_run_ = 0;
    double quiet_sum_ = 0;
    int first_count_ = 0;
    double first_sum_ = 0;
    // no-signal, on the wall clock.
    std::optional<double> last_data_wall_, flow_since_wall_;
};

}  // namespace tvx::station
