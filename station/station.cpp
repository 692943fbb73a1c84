/*
 * Turns the monitor's slices and interval figures into JSON log lines, printed alarm lines and
 * hook runs. Calls from the monitor and the ticker's tick take lock_ and hand their input to
 * watch_; the changes it gives back go through handle, which prints, logs and runs the hook for
 * each. The private helpers never lock, so their caller must hold lock_, except in the constructor
 * and in the destructor once the ticker has been joined. A failed log write or hook start can
 * itself bring further lines and alarms.
 */
#include "station/station.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "station/utc.h"

namespace tvx::station {

namespace {

using Json = nlohmann::ordered_json;

constexpr auto tick_every = std::chrono::milliseconds(200);
constexpr double check_every_s = 1;  // the log's place, as tail -F looks

// Figures as a meter shows them: hundredths.
Json hundredths(double v) {
    return std::round(v * 100) / 100;
}

// The log's records keep their stamp in any case (a report puts its minutes on it) and say
// what it tells; what the user reads of a file that names no start shows none.
Json head(const char* event, std::optional<double> utc, ClockKind clock, double signal_s,
          const std::string& name) {
    // The JSON type keeps insertion order, so each record opens with the same five keys. A missing
    // UTC is written as null, not left out.
    Json j;
    j["event"] = event;
    j["utc"] = utc ? Json(utc_text(*utc)) : Json();
    j["clock"] = clock_name(clock);
    j["name"] = name;
    j["time"] = std::round(signal_s * 1000) / 1000;
    return j;
}

// An indent of -1 keeps the record on one line. A name or failure text that is not valid UTF-8
// gets replacement characters; the default handler would throw and the record would be lost.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string interval_line(const IntervalFigures& f, const IntervalCounts& counts, const Status& st,
                          const WatchSettings& settings, const std::string& name) {
    Json j = head("interval", st.utc, st.clock, f.signal_s, name);
    j["seconds"] = std::round(f.seconds * 1000) / 1000;
    j["carrier_s"] = std::round(counts.carrier_s * 1000) / 1000;
    // Without a carrier the figure is null, so its default 0 is not read as a measured 0. The
    // flash counts and lit times below are written either way.
    const auto maybe = [&](const char* key, double v) {
        j[key] = f.carrier ? hundredths(v) : Json();
    };
    maybe("positive", f.positive);
    maybe("negative", f.negative);
    maybe("carrier_dbfs", f.carrier_dbfs);
    j["carrier_hz"] = f.carrier ? Json(std::round(f.carrier_hz * 10) / 10) : Json();
    j["tone_hz"] = f.carrier && f.tone_hz ? Json(std::round(*f.tone_hz * 10) / 10) : Json();
    j["carrier_shift"] = st.carrier_shift_pct ? hundredths(*st.carrier_shift_pct) : Json();
    j["negative_flashes"] = counts.negative_flashes;
    j["positive_flashes"] = counts.positive_flashes;
    j["negative_lit_s"] = std::round(counts.negative_lit_s * 1000) / 1000;
    j["positive_lit_s"] = std::round(counts.positive_lit_s * 1000) / 1000;
    j["minute_negative_flashes"] = st.minute.negative;
    j["minute_positive_flashes"] = st.minute.positive;
    j["negative_flash"] = settings.negative_flash;
    j["positive_flash"] = settings.positive_flash;
    j["reference"] = st.reference_source.empty() ? Json() : Json(st.reference_source);
    j["reference_dbfs"] = st.reference_dbfs ? hundredths(*st.reference_dbfs) : Json();
    j["alarms"] = st.raised_names();
    return dump(j);
}

std::string change_line(const Change& c, const Status& st, const std::string& name, bool shown) {
    Json j = head("alarm", shown && !shows_utc(st.clock) ? std::nullopt : std::optional(c.utc),
                  st.clock, c.signal_s, name);
    j["alarm"] = alarm_name(c.alarm);
    j["state"] = c.raised ? "raised" : "cleared";
    j["value"] = hundredths(c.value);
    if (c.alarm == Alarm::carrier_shift) {
        j["reference"] = st.reference_source;
        j["reference_dbfs"] = st.reference_dbfs ? hundredths(*st.reference_dbfs) : Json();
    }
    j["alarms"] = st.raised_names();
    return dump(j);
}

namespace {

// utc is the moment the failure is recorded, while the record's time is the signal time of the
// alarm that ran the hook; the two can lie apart.
std::string failure_line(const HookFailure& f, double utc, ClockKind clock,
                         const std::string& name) {
    Json j = head("hook", utc, clock, f.change.signal_s, name);
    j["alarm"] = alarm_name(f.change.alarm);
    j["state"] = f.change.raised ? "raised" : "cleared";
    j["failure"] = f.why;
    return dump(j);
}

}  // namespace

Station::Station(StationSettings settings, Print print, Note note, std::function<double()> clock)
    : settings_(std::move(settings)),
      print_(std::move(print)),
      note_(std::move(note)),
      clock_(clock ? std::move(clock) : std::function<double()>(wall_now)),
      watch_(settings_.watch) {
    // Made before the log is opened: a log that fails at once raises its alarm below, and run_hook
    // does nothing while hooks_ is null.
    if (settings_.hook)
        hooks_ =
            std::make_unique<Hooks>(*settings_.hook, settings_.name, 10.0, settings_.quiet_hook);
    if (settings_.log_path) {
        log_ = std::make_unique<LogFile>(*settings_.log_path);
        const std::string n = log_->take_note();
        if (!n.empty()) note_(n);
        std::vector<Change> changes;
        if (log_->failing()) {
            // Remembered so that write_log does not note the same error again at the first line.
            last_log_error_ = log_->error();
            note_(log_->error());
            watch_.log_written(false, clock_(), changes);
        }
        lost_ += changes.size();  // the log's own alarm, raised where it cannot go
        for (const Change& c : changes) {
            print_(c, watch_.status());
            run_hook(c, clock_());
        }
    }
    last_check_ = clock_();
}

Station::~Station() {
    {
        // Set under the lock so that the ticker cannot miss it between testing stopping_ and going
        // to sleep. The lock is let go before the join, since the ticker needs it to wake and
        // leave.
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    // The hooks of the last alarms finish their work (each within its time limit), and
    // their failures are logged as any other.
    if (!hooks_) return;
    std::vector<HookFailure> failures;
    hooks_->finish(clock_, failures);
    for (const HookFailure& f : failures) {
        note_(*settings_.hook + ": " + f.why);
        write_log(failure_line(f, watch_.now_utc(clock_()), watch_.status().clock, settings_.name),
                  clock_());
    }
}

// To be called at most once: assigning over a thread that is still joinable ends the program.
void Station::start_ticker() {
    ticker_ = std::thread([this] {
        std::unique_lock<std::mutex> g(lock_);
        while (!stopping_) {
            wake_.wait_for(g, tick_every, [this] { return stopping_; });
            if (stopping_) break;
            // tick takes lock_ itself and the mutex is not recursive, so holding it here would
            // deadlock.
            g.unlock();
            tick();
            g.lock();
        }
    });
}

// Reports only the failures known at the start; those of a hook already running come from tick's
// poll or the destructor's finish.
void Station::run_hook(const Change& c, double wall) {
    if (!hooks_) return;
    std::vector<HookFailure> failures;
    hooks_->start(c, wall, failures);
    for (const HookFailure& f : failures) {
        note_(*settings_.hook + ": " + f.why);
        write_log(failure_line(f, watch_.now_utc(wall), watch_.status().clock, settings_.name),
                  wall);
    }
}

void Station::write_log(const std::string& line, double wall) {
    if (!log_) return;
    // A SIGHUP since the last line: this one goes into the file now at the log's name.
    if (reopen_asked_.exchange(false)) log_->reopen();
    const bool ok = log_->write(line);
    // Noted only when the error's text changes: ten lines failing alike give one note, and the
    // first line written afterwards gives one more.
    if (!ok && log_->error() != last_log_error_) note_(log_->error());
    if (ok && !last_log_error_.empty()) note_(log_->path() + ": the log is written again");
    last_log_error_ = ok ? "" : log_->error();
    if (!ok) ++lost_;
    // The log's own alarm goes into the log where it works again.
    std::vector<Change> changes;
    watch_.log_written(ok, wall, changes);
    for (const Change& c : changes) {
        print_(c, watch_.status());
        // Written straight to log_, as write_log would report to watch_ again from within its own
        // report. After a failed line the change is not even tried: a failure that raises the
        // alarm adds 2 to lost_, one for the line and one for the change.
        if (!ok || !log_->write(change_line(c, watch_.status(), settings_.name))) ++lost_;
        run_hook(c, wall);
    }
}

// Each change is printed before it is logged and its hook run, so the user sees it even if the log
// fails. The status passed is the one after the whole batch, not after that change alone.
void Station::handle(std::vector<Change>& changes, double wall) {
    for (const Change& c : changes) {
        print_(c, watch_.status());
        write_log(change_line(c, watch_.status(), settings_.name), wall);
        run_hook(c, wall);
    }
    changes.clear();
}

std::uint64_t Station::lost_records() const {
    std::lock_guard<std::mutex> g(lock_);
    return lost_;
}

void Station::take(const signal::Slice& s) {
    std::lock_guard<std::mutex> g(lock_);
    const double wall = clock_();
    std::vector<Change> changes;
    watch_.take(s, wall, changes);
    handle(changes, wall);
}

void Station::read_to(double signal_s) {
    std::lock_guard<std::mutex> g(lock_);
    watch_.read_to(signal_s, clock_());
}

void Station::interval(const IntervalFigures& f,
                       const std::function<void(const IntervalCounts&, const Status&)>& lines) {
    std::lock_guard<std::mutex> g(lock_);
    // Closed once, before both outputs, so that the monitor's own line and the log carry the same
    // counts. lines must not call back into a locking method of the station, or it would deadlock.
    const IntervalCounts counts = watch_.close_interval();
    if (lines) lines(counts, watch_.status());
    write_log(interval_line(f, counts, watch_.status(), watch_.settings(), settings_.name),
              clock_());
}

void Station::damage(const std::string& what, std::uint64_t samples) {
    std::lock_guard<std::mutex> g(lock_);
    // At the last slice's stamp: the signal's clock, which the wall's must not push on.
    const Status& st = watch_.status();
    // Before the first slice signal_s is 0 and there is no slice's stamp to use, so the time is
    // worked out from the wall clock.
    Json j = head("damage", st.signal_s > 0 ? st.utc : watch_.now_utc(clock_()), st.clock,
                  st.signal_s, settings_.name);
    j["samples"] = samples;
    j["what"] = what;
    write_log(dump(j), clock_());
}

void Station::tick() {
    std::lock_guard<std::mutex> g(lock_);
    const double wall = clock_();
    std::vector<Change> changes;
    watch_.idle(wall, changes);
    handle(changes, wall);
    // The exchange clears the request, so one signal reopens the log once. If handle has just
    // written a line, write_log has already taken the request and this reads false.
    const bool reopen = reopen_asked_.exchange(false);
    // With a tick every 0.2 s the place is looked at on about every fifth; a reopen does not wait
    // for that and starts the second anew.
    if (log_ && (reopen || wall - last_check_ >= check_every_s)) {
        last_check_ = wall;
        if (reopen) {
            log_->reopen();
        } else {
            log_->check_moved();
        }
        const std::string n = log_->take_note();
        if (!n.empty()) note_(n);
    }
    // Polled after the log's place is settled, so that a failure's record goes into the file now
    // at that name.
    if (hooks_) {
        std::vector<HookFailure> failures;
        hooks_->poll(wall, failures);
        for (const HookFailure& f : failures) {
            note_(*settings_.hook + ": " + f.why);
            write_log(failure_line(f, watch_.now_utc(wall), watch_.status().clock, settings_.name),
                      wall);
        }
    }
}

// Returns a copy, which the caller can read without the lock while the ticker goes on.
Status Station::status() const {
    std::lock_guard<std::mutex> g(lock_);
    return watch_.status();
}

}  // namespace tvx::station
