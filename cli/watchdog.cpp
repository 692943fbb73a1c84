#include "cli/watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/escape.h"
#include "core/forms.h"
#include "signal/samples.h"
#include "station/config.h"
#include "station/utc.h"

namespace tvx::cli {

namespace {

std::atomic<bool>* hangup_flag = nullptr;
void on_hangup(int) {
    if (hangup_flag) hangup_flag->store(true);
}

station::IntervalFigures figures_of(const monitor::Frame& f) {
    station::IntervalFigures i;
    i.signal_s = f.signal_s;
    i.seconds = f.slices * signal::MonitorChannel::slice_s;
    i.carrier = f.carrier;
    i.positive = f.positive;
    i.negative = f.negative;
    i.carrier_dbfs = f.carrier_dbfs;
    i.carrier_hz = f.carrier_hz;
    i.tone_hz = f.tone_hz;
    return i;
}

bool number_option(const std::optional<std::string>& text, const char* name, double& out,
                   std::string& why) {
    if (!text) return true;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !std::isfinite(v)) {
        why = std::string("--") + name + " '" + printable(*text) + "' is not a number";
        return false;
    }
    out = v;
    return true;
}

}  // namespace

bool watchdog_settings(const SignalOptions& o, const std::string& label,
                       station::StationSettings& s, std::string& why) {
    s.name = label;
    if (o.config && !station::read_config(*o.config, s, why)) {
        why = printable(why);
        return false;
    }
    if (o.name) s.name = *o.name;
    if (o.log) s.log_path = *o.log;
    if (o.on_alarm) s.hook = *o.on_alarm;
    double reference = 0;
    if (!number_option(o.negative_flash, "negative-flash", s.watch.negative_flash, why) ||
        !number_option(o.positive_flash, "positive-flash", s.watch.positive_flash, why) ||
        !number_option(o.carrier_reference, "carrier-reference", reference, why))
        return false;
    if (o.carrier_reference) s.watch.carrier_reference_dbfs = reference;
    if (s.watch.carrier_reference_dbfs && *s.watch.carrier_reference_dbfs > 0) {
        why = "--carrier-reference is a level in dBFS, 0 or below";
        return false;
    }
    for (const std::string& a : o.alarms)
        if (!station::apply_alarm_option(a, s.watch, why)) {
            why = printable(why);
            return false;
        }
    if (s.log_path && s.log_path->empty()) {
        why = "--log is empty";
        return false;
    }
    if (s.hook && s.hook->empty()) {
        why = "--on-alarm is empty";
        return false;
    }
    return station::check_flash_thresholds(s.watch, why);
}

monitor::LampLimits lamp_limits(const station::WatchSettings& s) {
    monitor::LampLimits l;
    l.negative = s.negative_flash;
    l.positive = s.positive_flash;
    return l;
}

Watchdog::Watchdog(station::StationSettings settings, bool lines, bool json, int per_interval,
                   Listener listen)
    : lines_(lines), json_(json), per_interval_(per_interval) {
    const auto print = [this, name = settings.name, listen = std::move(listen)](
                           const station::Change& c, const station::Status& st) {
        if (listen) listen(st);
        if (!lines_) return;
        if (json_) {
            std::printf("%s\n", station::change_line(c, st, name, true).c_str());
        } else {
            // As the rows: the UTC where it tells when the signal was, else the signal time.
            const std::string when = station::shows_utc(st.clock)
                                         ? station::utc_text(c.utc)
                                         : core::fixed(c.signal_s, 0, 3) + " s";
            std::printf("# %s  %s %s (%s)\n", when.c_str(), station::alarm_name(c.alarm),
                        c.raised ? "raised" : "cleared", core::fixed(c.value, 0, 2).c_str());
        }
        std::fflush(stdout);
    };
    settings.quiet_hook = !lines;  // the screen holds the terminal
    station_ = std::make_unique<station::Station>(std::move(settings), print,
                                                  [this](const std::string& n) { note(n); });
    station_->start_ticker();
}

Watchdog::~Watchdog() {
    if (hangup_flag) {
        ::signal(SIGHUP, SIG_DFL);
        hangup_flag = nullptr;
    }
}

void Watchdog::note(const std::string& n) {
    if (lines_) {
        std::fprintf(stderr, "tovrix: %s\n", printable(n).c_str());
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    held_notes_.push_back(n);
}

void Watchdog::close(const monitor::Frame& f) {
    station_->interval(figures_of(f),
                       [this](const station::IntervalCounts& c, const station::Status& st) {
                           std::lock_guard<std::mutex> g(lock_);
                           counts_ = c;
                           status_ = st;
                       });
}

void Watchdog::take(const signal::Slice& s) {
    station_->take(s);
    interval_.add(s);
    if (interval_.slices < per_interval_) return;
    close(interval_);
    interval_ = monitor::Frame{};
}

void Watchdog::close_interval() {
    if (!station_ || interval_.slices == 0) return;
    close(interval_);
    interval_ = monitor::Frame{};
}

double Watchdog::utc() {
    std::lock_guard<std::mutex> g(lock_);
    return status_.utc;
}

std::uint64_t Watchdog::finish() {
    close_interval();
    const std::uint64_t lost = station_ ? station_->lost_records() : 0;
    const std::string log =
        station_ && station_->settings().log_path ? *station_->settings().log_path : std::string();
    station_.reset();  // the ticker stopped, the hooks still running ended
    for (const std::string& n : held_notes_)
        std::fprintf(stderr, "tovrix: %s\n", printable(n).c_str());
    held_notes_.clear();
    if (lost > 0)
        std::fprintf(
            stderr, "tovrix: %s: %s of the run could not be written to the log, which lacks them\n",
            printable(log).c_str(), signal::count_text(lost, "record").c_str());
    return lost;
}

std::vector<Field> Watchdog::fields() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Field> f;
    f.push_back(number("negative_flashes", counts_.negative_flashes,
                       std::to_string(counts_.negative_flashes)));
    f.push_back(number("positive_flashes", counts_.positive_flashes,
                       std::to_string(counts_.positive_flashes)));
    f.push_back(status_.carrier_shift_pct ? number("carrier_shift", *status_.carrier_shift_pct,
                                                   core::fixed(*status_.carrier_shift_pct, 0, 2))
                                          : nothing("carrier_shift", "-"));
    std::string raised, json = "[";
    for (const std::string& a : status_.raised_names()) {
        raised += (raised.empty() ? "" : ",") + a;
        json += (json.size() > 1 ? ",\"" : "\"") + a + "\"";
    }
    f.push_back({"alarms", raised.empty() ? "-" : raised, json + "]"});
    return f;
}

void Watchdog::decorate(monitor::Arrivals& a) {
    if (!station_) return;
    const station::Status st = station_->status();
    for (std::size_t k = 0; k < monitor::alarm_count; ++k)
        a.alarms[k] =
            st.alarms[k].raised ? monitor::AlarmState::raised : monitor::AlarmState::clear;
    if (!station_->settings().log_path)
        a.alarms[static_cast<std::size_t>(monitor::Alarm::log)] = monitor::AlarmState::unwatched;
    if (st.carrier_shift_pct) a.frame.carrier_shift_percent = st.carrier_shift_pct;
}

void Watchdog::reopen_on_hangup() {
    if (!station_->settings().log_path) return;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::isatty(fd)) return;
    hangup_flag = &station_->reopen_flag();
    struct sigaction sa {};
    sa.sa_handler = on_hangup;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace tvx::cli
