#include "metrics/monitor_metrics.h"

#include <algorithm>
#include <cmath>

#include "metrics/text_format.h"

namespace tvx::metrics {

MonitorMetrics::MonitorMetrics(std::string name, double window_s, std::string version,
                               Clock::time_point now)
    : name_(std::move(name)),
      version_(std::move(version)),
      window_s_(window_s),
      last_signal_(now) {}

void MonitorMetrics::add_slice(const signal::Slice& s, Clock::time_point now) {
    const std::lock_guard<std::mutex> hold(lock_);
    // In whole microseconds, so that a day of 10 ms slices adds up to no stray digits.
    const double length = std::max(0.0, s.end_s - signal_s_);
    signal_s_ = std::max(signal_s_, s.end_s);
    if (!s.carrier) no_carrier_us_ += static_cast<std::uint64_t>(std::llround(length * 1e6));
    last_signal_ = now;
}

void MonitorMetrics::add_interval(const monitor::Frame& f) {
    const std::lock_guard<std::mutex> hold(lock_);
    last_ = f;
    if (f.carrier) window_.push_back({f.signal_s, f.positive, f.negative});
    while (!window_.empty() && window_.front().end_s <= f.signal_s - window_s_) window_.pop_front();
}

void MonitorMetrics::set_watch(Watch w) {
    const std::lock_guard<std::mutex> hold(lock_);
    watch_ = std::move(w);
}

bool MonitorMetrics::healthy(Clock::time_point now) const {
    const std::lock_guard<std::mutex> hold(lock_);
    return std::chrono::duration<double>(now - last_signal_).count() < silent_s;
}

std::string MonitorMetrics::unhealthy_text(Clock::time_point now) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const double s = std::chrono::duration<double>(now - last_signal_).count();
    return "no signal for " + std::to_string(static_cast<long>(std::floor(s))) + " s";
}

std::string MonitorMetrics::page() const {
    using T = Family::Type;
    std::vector<Family> page;
    const std::vector<Label> station = {{"name", name_}};
    const auto one = [&](const char* name, const std::string& help, T type,
                         std::optional<double> v) {
        Family f{name, help, type, {}};
        if (v) f.samples.push_back({station, *v});
        page.push_back(std::move(f));
    };
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const bool carrier = last_ && last_->carrier;
        const auto when = [&](double v) {
            return carrier ? std::optional<double>(v) : std::nullopt;
        };
        std::optional<double> positive_peak, negative_peak;
        for (const Peak& p : window_) {
            positive_peak = std::max(positive_peak.value_or(0), p.positive);
            negative_peak = std::max(negative_peak.value_or(0), p.negative);
        }
        const std::string last_interval = " of the last interval, percent of the carrier.";
        const std::string window = " over the last " +
                                   std::to_string(static_cast<long>(window_s_)) +
                                   " s of signal, percent of the carrier.";
        one("tovrix_modulation_positive_percent", "Highest positive peak" + last_interval, T::gauge,
            when(last_ ? last_->positive : 0));
        one("tovrix_modulation_negative_percent", "Deepest negative peak" + last_interval, T::gauge,
            when(last_ ? last_->negative : 0));
        one("tovrix_modulation_positive_peak_percent", "Highest positive peak" + window, T::gauge,
            positive_peak);
        one("tovrix_modulation_negative_peak_percent", "Deepest negative peak" + window, T::gauge,
            negative_peak);
        one("tovrix_carrier_frequency_hz", "Carrier's offset from the stream's centre, hertz.",
            T::gauge, when(last_ ? last_->carrier_hz : 0));
        one("tovrix_carrier_dbfs", "Carrier level, dB below the stream's full scale.", T::gauge,
            when(last_ ? last_->carrier_dbfs : 0));
        one("tovrix_carrier_to_noise_db", "Carrier to noise in the channel, dB.", T::gauge,
            carrier ? last_->cnr_db : std::nullopt);
        const std::optional<double> shift = watch_  ? watch_->carrier_shift_percent
                                            : last_ ? last_->carrier_shift_percent
                                                    : std::nullopt;
        one("tovrix_carrier_shift_percent", "Carrier's mean level against its reference, percent.",
            T::gauge, carrier ? shift : std::nullopt);
        one("tovrix_tone_hz", "Strongest modulating tone, hertz.", T::gauge,
            carrier ? last_->tone_hz : std::nullopt);
        one("tovrix_negative_flashes_total",
            "Negative lamp's flashes: the peak reaching its threshold from below.", T::counter,
            static_cast<double>(watch_ ? watch_->negative_flashes : 0));
        one("tovrix_positive_flashes_total",
            "Positive lamp's flashes: the peak reaching its threshold from below.", T::counter,
            static_cast<double>(watch_ ? watch_->positive_flashes : 0));
        one("tovrix_no_carrier_seconds_total", "Seconds of signal without a carrier.", T::counter,
            static_cast<double>(no_carrier_us_) / 1e6);
        one("tovrix_signal_seconds_total", "Seconds of signal the stream delivered.", T::counter,
            signal_s_);
        Family alarms{
            "tovrix_alarm_active", "1 while the watchdog's alarm is raised.", T::gauge, {}};
        if (watch_)
            for (const auto& [alarm, raised] : watch_->alarms)
                alarms.samples.push_back({{{"name", name_}, {"alarm", alarm}}, raised ? 1.0 : 0.0});
        page.push_back(std::move(alarms));
    }
    page.push_back({"tovrix_build_info",
                    "The program's version, as a label; the value is always 1.",
                    T::gauge,
                    {{{{"name", name_}, {"version", version_}}, 1}}});
    return text_format(page);
}

}  // namespace tvx::metrics
