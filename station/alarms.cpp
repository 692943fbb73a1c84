#include "station/alarms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "station/utc.h"

namespace tvx::station {

namespace {

constexpr const char* names[alarm_count] = {"overmodulation", "low-modulation", "carrier-loss",
                                            "no-signal",      "carrier-shift",  "log"};
// Slice times are sums of 10 ms steps: a hair's tolerance keeps 5 s at 5 s.
constexpr double eps = 1e-6;
constexpr double window_s = 60;    // overmodulation's minute of signal
constexpr int quiet_slices = 100;  // 1 s of peaks under 10 %: the carrier alone
constexpr double quiet_peak = 10;
constexpr int first_minute_slices = 6000;
constexpr double behind_s = 1;  // the signal's clock set again to the wall's

double amplitude(double dbfs) {
    return std::pow(10, dbfs / 20);
}
double dbfs(double amplitude) {
    return 20 * std::log10(amplitude);
}

std::optional<double> field_number(const std::string& t) {
    if (t.empty()) return {};
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

const char* clock_name(ClockKind k) {
    switch (k) {
        case ClockKind::recording:
            return "recording";
        case ClockKind::stream:
            return "stream";
        case ClockKind::run:
            return "run";
    }
    return "";
}

const char* alarm_name(Alarm a) {
    return names[index_of(a)];
}

std::optional<Alarm> alarm_by_name(std::string_view name) {
    for (int k = 0; k < alarm_count; ++k)
        if (name == names[k]) return alarm_at(k);
    return {};
}

std::array<AlarmSetting, settable_alarms> WatchSettings::defaults() {
    return {{
        {0, 0, 0},    // overmodulation: any flash in the last minute of signal
        {30, 30, 5},  // low-modulation: peaks under 30 % for 30 s
        {0, 5, 5},    // carrier-loss
        {0, 5, 5},    // no-signal, on the wall clock
        {5, 5, 5},    // carrier-shift: 5 % off the reference
    }};
}

bool apply_alarm_option(const std::string& text, WatchSettings& settings, std::string& why) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const std::optional<Alarm> a = alarm_by_name(fields[0]);
    if (!a || *a == Alarm::log) {
        why = "--alarm " + text +
              ": the alarms are overmodulation, low-modulation, carrier-loss, no-signal and "
              "carrier-shift";
        return false;
    }
    if (fields.size() > 4) {
        why = "--alarm " + text + ": at most NAME:THRESHOLD:ON:OFF";
        return false;
    }
    AlarmSetting& s = settings.alarms[static_cast<std::size_t>(index_of(*a))];
    AlarmSetting next = s;
    double* const slots[] = {&next.threshold, &next.on_s, &next.off_s};
    for (std::size_t k = 1; k < fields.size(); ++k) {
        if (fields[k].empty()) continue;
        const std::optional<double> v = field_number(fields[k]);
        const char* what = k == 1 ? "threshold" : k == 2 ? "on time" : "off time";
        if (!v) {
            why = "--alarm " + text + ": the " + what + " '" + fields[k] + "' is not a number";
            return false;
        }
        if (k == 1 && (*a == Alarm::carrier_loss || *a == Alarm::no_signal)) {
            why = "--alarm " + text + ": " + fields[0] + " takes no threshold, only times";
            return false;
        }
        const double top = k > 1 ? 86400 : *a == Alarm::overmodulation ? 6000 : 100;
        if (*v < 0 || *v > top || (k == 1 && *a == Alarm::overmodulation && *v != std::floor(*v))) {
            char range[64];
            std::snprintf(range, sizeof range, "%s0 to %g%s",
                          k == 1 && *a == Alarm::overmodulation ? "a whole number from " : "", top,
                          k > 1                                   ? " s"
                          : k == 1 && *a != Alarm::overmodulation ? " %"
                                                                  : "");
            why = "--alarm " + text + ": the " + what + " is " + range;
            return false;
        }
        *slots[k - 1] = *v;
    }
    s = next;
    return true;
}

bool check_flash_thresholds(const WatchSettings& s, std::string& why) {
    if (!(s.negative_flash >= 80 && s.negative_flash <= 100)) {
        why = "--negative-flash is 80 to 100 %";
        return false;
    }
    if (!(s.positive_flash >= 100 && s.positive_flash <= 150)) {
        why = "--positive-flash is 100 to 150 %";
        return false;
    }
    return true;
}

std::vector<std::string> Status::raised_names() const {
    std::vector<std::string> out;
    for (int k = 0; k < alarm_count; ++k)
        if (alarms[static_cast<std::size_t>(k)].raised) out.push_back(names[k]);
    return out;
}

Watch::Watch(const WatchSettings& settings) : settings_(settings), clock_(settings.start_utc) {
    status_.clock = settings.start_utc ? ClockKind::recording : settings.clock;
    if (settings.carrier_reference_dbfs) {
        status_.reference_dbfs = settings.carrier_reference_dbfs;
        status_.reference_source = "given";
    }
}

void Watch::set(Alarm a, bool raised, double value, double utc, double signal_s,
                std::vector<Change>& changes) {
    AlarmState& st = status_.alarms[static_cast<std::size_t>(index_of(a))];
    st.raised = raised;
    st.since_utc = utc;
    st.value = value;
    holds_[static_cast<std::size_t>(index_of(a))].since.reset();
    changes.push_back({a, raised, value, utc, signal_s});
}

// The condition against the alarm's state must hold the on time (to raise) or the off
// time (to clear), counted from `started`, when it first turned; t is the time now.
void Watch::hold(Alarm a, bool condition, double t, double started, double value, double utc,
                 double signal_s, std::vector<Change>& changes) {
    const auto k = static_cast<std::size_t>(index_of(a));
    Hold& h = holds_[k];
    if (condition == status_.alarms[k].raised) {
        h.since.reset();
        return;
    }
    if (!h.since) h.since = started;
    const AlarmSetting& s = settings_.alarms[k];
    if (t - *h.since + eps >= (condition ? s.on_s : s.off_s))
        set(a, condition, value, utc, signal_s, changes);
}

double SampleClock::at(double signal_s, double wall_s) {
    if (start_) {
        last_ = *start_ + signal_s;
        return *last_;
    }
    if (!anchor_ || *anchor_ + signal_s < wall_s - behind_s)
        anchor_ = std::min(read_anchor_.value_or(wall_s - signal_s), wall_s - signal_s);
    // Nor before what was stamped on the wall clock meanwhile.
    if (last_ && *anchor_ + signal_s < *last_) anchor_ = *last_ - signal_s;
    last_ = *anchor_ + signal_s;
    return *last_;
}

void SampleClock::read(double read_s, double wall_s) {
    // Until the clock is set, the earliest any read tells: a stream that comes in bursts
    // (a receiver's blocks) tells it with each burst's first samples.
    const double told = wall_s - read_s;
    read_anchor_ = anchor_ || !read_anchor_ ? told : std::min(*read_anchor_, told);
}

double SampleClock::now(double wall_s) {
    if (start_) return last_.value_or(*start_);
    last_ = std::max(wall_s, last_.value_or(wall_s));
    return *last_;
}

void Watch::carrier_level(const signal::Slice& s) {
    const double a = amplitude(s.carrier_dbfs);
    last_second_.push_back(a);
    last_second_sum_ += a;
    if (last_second_.size() > static_cast<std::size_t>(quiet_slices)) {
        last_second_sum_ -= last_second_.front();
        last_second_.pop_front();
    }
    if (status_.reference_source.empty()) {
        if (std::max(s.positive_for_lamp(), s.negative_for_lamp()) < quiet_peak) {
            ++quiet_run_;
            quiet_sum_ += a;
        } else {
            quiet_run_ = 0;
            quiet_sum_ = 0;
        }
        ++first_count_;
        first_sum_ += a;
        if (quiet_run_ >= quiet_slices) {
            status_.reference_dbfs = dbfs(quiet_sum_ / quiet_run_);
            status_.reference_source = "quiet";
        } else if (first_count_ >= first_minute_slices) {
            status_.reference_dbfs = dbfs(first_sum_ / first_count_);
            status_.reference_source = "first minute";
        }
    }
    if (status_.reference_dbfs && last_second_.size() == static_cast<std::size_t>(quiet_slices)) {
        const double mean = last_second_sum_ / static_cast<double>(last_second_.size());
        status_.carrier_shift_pct = (mean / amplitude(*status_.reference_dbfs) - 1) * 100;
    }
}

void Watch::take(const signal::Slice& s, double wall_s, std::vector<Change>& changes) {
    const double t = s.end_s;
    const double started = t - signal::MonitorChannel::slice_s;
    const double utc = clock_.at(t, wall_s);
    status_.utc = utc;
    status_.signal_s = t;

    // Samples came: no-signal clears once they have come for its off time.
    if (!flow_since_wall_ || (last_data_wall_ && wall_s - *last_data_wall_ > behind_s))
        flow_since_wall_ = wall_s;
    last_data_wall_ = wall_s;
    holds_[static_cast<std::size_t>(index_of(Alarm::no_signal))].since = flow_since_wall_;
    if (status_.raised(Alarm::no_signal))
        hold(Alarm::no_signal, false, wall_s, *flow_since_wall_, 0, utc, t, changes);

    // Damage mended in it: no figure of it counts, nor does the carrier seem lost.
    if (s.damaged) return;

    // Against a carrier reference still settling the figures mean nothing: no flash.
    const bool neg = s.carrier && !s.settling && s.negative_for_lamp() >= settings_.negative_flash;
    const bool pos = s.carrier && !s.settling && s.positive_for_lamp() > settings_.positive_flash;
    // A flash as a lamp lights, and again each hold it stays lit.
    const auto flash = [&](bool lit, bool was, double& counted) {
        if (!lit || (was && t - counted + eps < lamp_hold_s)) return false;
        counted = t;
        return true;
    };
    if (flash(neg, status_.negative_lit, negative_counted_)) {
        ++interval_.negative_flashes;
        ++status_.negative_flashes;
        negative_times_.push_back(t);
    }
    if (flash(pos, status_.positive_lit, positive_counted_)) {
        ++interval_.positive_flashes;
        ++status_.positive_flashes;
        positive_times_.push_back(t);
    }
    if (neg) interval_.negative_lit_s += signal::MonitorChannel::slice_s;
    if (pos) interval_.positive_lit_s += signal::MonitorChannel::slice_s;
    status_.negative_lit = neg;
    status_.positive_lit = pos;
    while (!negative_times_.empty() && negative_times_.front() <= t - window_s + eps)
        negative_times_.pop_front();
    while (!positive_times_.empty() && positive_times_.front() <= t - window_s + eps)
        positive_times_.pop_front();
    const auto negatives = static_cast<double>(negative_times_.size());
    const bool over = negatives > settings_.alarms[0].threshold || !positive_times_.empty();
    hold(Alarm::overmodulation, over, t, started, negatives, utc, t, changes);

    if (s.carrier) {
        interval_.carrier_s += signal::MonitorChannel::slice_s;
        carrier_level(s);
    } else {
        last_second_.clear();
        last_second_sum_ = 0;
        quiet_run_ = 0;
        quiet_sum_ = 0;
        status_.carrier_shift_pct.reset();
    }
    // The peaks as the lamps read them, less what the channel's noise lifts them by: dead air
    // at 20 dB C/N in the channel holds 35-48 % on noise alone, and never read as under 30 %.
    const double peak = std::max({0.0, s.positive_for_lamp(), s.negative_for_lamp()});
    hold(Alarm::low_modulation, s.carrier && peak < settings_.alarms[1].threshold, t, started, peak,
         utc, t, changes);
    const Hold& loss = holds_[static_cast<std::size_t>(index_of(Alarm::carrier_loss))];
    hold(Alarm::carrier_loss, !s.carrier, t, started,
         !s.carrier && loss.since ? t - *loss.since : 0, utc, t, changes);
    const double shift = status_.carrier_shift_pct.value_or(0);
    hold(Alarm::carrier_shift,
         s.carrier && status_.carrier_shift_pct && std::abs(shift) > settings_.alarms[4].threshold,
         t, started, shift, utc, t, changes);
}

void Watch::idle(double wall_s, std::vector<Change>& changes) {
    if (!last_data_wall_) last_data_wall_ = wall_s;  // the wait starts with the monitor
    const double quiet = wall_s - *last_data_wall_;
    if (quiet > behind_s) flow_since_wall_.reset();
    if (status_.raised(Alarm::no_signal)) return;
    if (quiet + eps >= settings_.alarms[3].on_s)
        set(Alarm::no_signal, true, quiet, clock_.now(wall_s), status_.signal_s, changes);
}

void Watch::log_written(bool ok, double wall_s, std::vector<Change>& changes) {
    if (ok == !status_.raised(Alarm::log)) return;
    set(Alarm::log, !ok, 0, clock_.now(wall_s), status_.signal_s, changes);
}

IntervalCounts Watch::close_interval() {
    const double minute = minute_ending(status_.utc);
    if (minute != status_.minute.minute_utc) {
        status_.last_minute = status_.minute;
        status_.minute = {minute, 0, 0};
    }
    status_.minute.negative += interval_.negative_flashes;
    status_.minute.positive += interval_.positive_flashes;
    const IntervalCounts done = interval_;
    interval_ = {};
    return done;
}

}  // namespace tvx::station
