// tovrix monitor: a live stream in, a line for each interval of signal out (or the monitor
// screen on a terminal), through the same readers and channel as measure.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/output.h"
#include "cli/stop_signals.h"
#include "cli/watchdog.h"
#include "core/forms.h"
#include "metrics/monitor_metrics.h"
#include "metrics/server.h"
#include "monitor/damage.h"
#include "monitor/fold.h"
#include "monitor/on_terminal.h"
#include "monitor/read_ahead.h"
#include "signal/byte_source.h"
#include "signal/monitor_channel.h"
#include "signal/recording.h"
#include "signal/utc.h"
#include "station/alarms.h"

namespace tvx::cli {

namespace {

constexpr double default_interval_s = 1;
// A live stream that gives nothing for this long has paused (a receiver's blocks come far
// more often): what is held back is printed.
constexpr double pause_s = 0.2;

using monitor::Frame;

int slices_in(double interval_s) {
    return std::max(1, static_cast<int>(std::lround(interval_s / signal::MonitorChannel::slice_s)));
}

// The carrier's own frequency, as measure gives it: a real signal's offset is one, and a
// complex one's stands on the centre where that is known.
std::optional<double> frequency_of(const Frame& i, const signal::SourceInfo& info) {
    if (!i.carrier) return std::nullopt;
    if (info.real) return i.carrier_hz;
    if (info.centre_hz) return *info.centre_hz + i.carrier_hz;
    return std::nullopt;
}

std::vector<Field> interval_fields(const Frame& i, const monitor::LampLimits& limits,
                                   std::optional<double> utc, const signal::SourceInfo& info) {
    const auto maybe = [&](const char* name, double v, int decimals) {
        return i.carrier ? number(name, v, core::fixed(v, 0, decimals)) : nothing(name, "-");
    };
    std::vector<Field> f;
    f.push_back(number("time", i.signal_s, core::fixed(i.signal_s, 0, 3)));
    f.push_back(utc ? text_field("utc", signal::utc_text(*utc)) : nothing("utc", "-"));
    f.push_back(maybe("positive", i.positive, 2));
    f.push_back(maybe("negative", i.negative, 2));
    // In the JSON only: the held peaks as they stood, noise and all, and the most the noise
    // lifted a slice's peak by (what the held peaks above have had taken off).
    const auto json_only = [&](const char* name, double v) {
        return i.carrier ? number(name, v, "") : nothing(name, "");
    };
    f.push_back(json_only("positive_raw", i.positive_raw));
    f.push_back(json_only("negative_raw", i.negative_raw));
    f.push_back(json_only("peak_noise", i.lift));
    // The steady reading beside the held peaks, with its uncertainty in the same column.
    for (const auto& [name, mean, uncertainty] :
         {std::tuple{"positive_average", i.positive_average, i.positive_uncertainty},
          std::tuple{"negative_average", i.negative_average, i.negative_uncertainty}}) {
        const std::string u = std::string(name) + "_uncertainty";
        if (!i.carrier || !mean) {
            f.push_back(nothing(name, "-"));
            f.push_back(nothing(u, ""));
            continue;
        }
        f.push_back(number(name, *mean,
                           core::fixed(*mean, 0, 2) +
                               (uncertainty ? "\u00b1" + core::fixed(*uncertainty, 0, 2) : "")));
        f.push_back(uncertainty ? number(u, *uncertainty, "") : nothing(u, ""));
    }
    f.push_back(maybe("carrier_dbfs", i.carrier_dbfs, 2));
    f.push_back(maybe("carrier_hz", i.carrier_hz, 1));
    // In the JSON only, as measure's cn_db: the carrier to noise in the channel.
    f.push_back(i.carrier && i.cnr_db ? number("cn_db", *i.cnr_db, "") : nothing("cn_db", ""));
    // In the JSON only: the lines' columns stay as they are.
    const std::optional<double> frequency = frequency_of(i, info);
    f.push_back(frequency ? number("frequency_hz", *frequency, "") : nothing("frequency_hz", ""));
    f.push_back(i.carrier && i.tone_hz
                    ? number("tone_hz", *i.tone_hz, core::fixed(*i.tone_hz, 0, 1))
                    : nothing("tone_hz", "-"));
    const bool neg = i.negative_lamp(limits), pos = i.positive_lamp(limits);
    // Settling: the carrier's reference did not hold for part of the interval, whose
    // figures then leave that part out.
    // Extremes: the averaged cycle did not explain the interval's envelope, and its averaged
    // reading is the envelope's extremes with their wider uncertainty.
    std::string lamps = i.settling                ? "settling"
                        : !i.carrier              ? "no_carrier"
                        : i.clipped               ? "clipped"
                        : i.extremes && i.carrier ? "extremes"
                                                  : "-";
    if (neg) lamps = "NEG100";
    if (pos) lamps = neg ? "NEG100,POS125" : "POS125";
    f.push_back(flag("overmodulated", neg || pos, lamps));
    f.push_back(flag("settling", i.settling, ""));
    f.push_back(flag("clipped", i.clipped, ""));
    f.push_back(flag("average_extremes", i.carrier && i.extremes, ""));
    f.push_back(i.carrier && i.extremes ? word("average_note", i.unexplained)
                                        : nothing("average_note", ""));
    return f;
}

// The columns are as wide as their widest possible value, so that a row can be printed
// the moment its interval ends.
// The watchdog's columns follow the lamps, padded to their widest (NEG100,POS125): the
// interval's negative and positive flashes, and the alarms raised.
constexpr const char* heading =
    "      time                       utc  positive  negative   positive_avg   negative_avg  "
    "carrier_dbfs  carrier_hz    tone_hz  lamps          flashes  alarms";
constexpr int widths[] = {10, 25, 9, 9, 14, 14, 13, 11, 10};
constexpr std::size_t lamps_width = 13, flashes_width = 7;

void print_row(const std::vector<Field>& all, const std::vector<Field>& watch) {
    std::vector<Field> fields;  // those the lines show
    for (const Field& f : all)
        if (!f.text.empty()) fields.push_back(f);
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& t = fields[k].text;
        if (k + 1 == fields.size()) {
            line += "  " + t;
            if (watch.size() < 4) break;
            const std::string flashes = watch[0].text + "/" + watch[1].text;
            line += std::string(lamps_width > t.size() ? lamps_width - t.size() : 0, ' ');
            line += "  " +
                    std::string(flashes_width > flashes.size() ? flashes_width - flashes.size() : 0,
                                ' ') +
                    flashes;
            line += "  " + watch[3].text;
            break;
        }
        // The width in characters: a sign such as the plus-minus takes two bytes.
        const auto w =
            static_cast<std::size_t>(widths[k]) + (t.find("\u00b1") != std::string::npos);
        line += (k ? " " : "") + std::string(w > t.size() ? w - t.size() : 0, ' ') + t;
    }
    std::printf("%s\n", line.c_str());
}

// The whole run: its intervals folded as slices are into an interval, and counted.
struct Run {
    Frame whole;
    int intervals = 0, with_carrier = 0, negative_lamps = 0, positive_lamps = 0;
    int settling = 0;  // intervals whose carrier was there, its reference settling throughout
    bool last_settling = false;  // the last interval's: the run ends with it settling
    int no_carrier() const { return intervals - with_carrier - settling; }
    // Too short for any figure: no carrier found could have been read.
    bool too_short() const {
        return with_carrier == 0 && whole.signal_s < signal::MonitorChannel::shortest_s() - 1e-9;
    }
    void take(const Frame& i, const monitor::LampLimits& limits) {
        ++intervals;
        last_settling = i.settling;
        whole.add(i);
        if (!i.carrier) {
            settling += i.settling ? 1 : 0;
            return;
        }
        ++with_carrier;
        negative_lamps += i.negative_lamp(limits) ? 1 : 0;
        positive_lamps += i.positive_lamp(limits) ? 1 : 0;
    }
};

std::string too_short_text() {
    return "too short to read: the monitor's first figures take " +
           core::fixed(signal::MonitorChannel::shortest_s(), 0, 3) +
           " s of signal (the channel's start, then the carrier's level held)";
}

void print_summary(const Run& r, const monitor::LampLimits& limits, std::optional<double> utc,
                   const monitor::DamageGuard& damage, bool json, const signal::SourceInfo& info) {
    // Settling in the summary is how the run ended, not whether its first second settled.
    Frame whole = r.whole;
    whole.settling = r.last_settling;
    if (json) {
        std::vector<Field> f = interval_fields(whole, limits, utc, info);
        f.insert(f.begin(), flag("summary", true, ""));
        f.push_back(number("intervals", r.intervals, ""));
        f.push_back(number("negative_lamp_intervals", r.negative_lamps, ""));
        f.push_back(number("positive_lamp_intervals", r.positive_lamps, ""));
        f.push_back(number("no_carrier_intervals", r.no_carrier(), ""));
        f.push_back(number("settling_intervals", r.settling, ""));
        f.push_back(number("damaged_samples", static_cast<double>(damage.samples()), ""));
        f.push_back(number("damaged_slices", static_cast<double>(damage.slices()), ""));
        f.push_back(flag("too_short", r.too_short(), ""));
        std::printf("%s\n", json_object(f).c_str());
        return;
    }
    if (damage.samples() > 0)
        std::printf("# %s mended as damage, %s left out of the figures\n",
                    signal::count_text(damage.samples(), "sample").c_str(),
                    signal::count_text(damage.slices(), "slice").c_str());
    const std::string settling =
        r.settling > 0 ? ", settling throughout " + std::to_string(r.settling) : "";
    if (r.too_short()) {
        std::printf("# %s s of signal, %s\n", core::fixed(r.whole.signal_s, 0, 3).c_str(),
                    too_short_text().c_str());
        return;
    }
    if (r.with_carrier == 0) {
        std::printf("# %s s of signal, %s\n", core::fixed(r.whole.signal_s, 0, 3).c_str(),
                    r.settling > 0 ? "a carrier whose level never held still long enough to read"
                                   : "no carrier in any interval");
        return;
    }
    const std::optional<double> frequency = frequency_of(r.whole, info);
    const std::string at =
        frequency ? "; the carrier at " + core::fixed(*frequency / 1000, 0, 3) + " kHz" : "";
    std::printf(
        "# %s s of signal: positive peak %s %%, negative peak %s %%; NEG100 in %d and "
        "POS125 in %d of %d intervals, no carrier in %d%s%s\n",
        core::fixed(r.whole.signal_s, 0, 3).c_str(), core::fixed(r.whole.positive, 0, 2).c_str(),
        core::fixed(r.whole.negative, 0, 2).c_str(), r.negative_lamps, r.positive_lamps,
        r.intervals, r.no_carrier(), settling.c_str(), at.c_str());
}

int monitor_lines(signal::SampleSource& source, const signal::MonitorSettings& settings,
                  double interval_s, bool json, const std::string& shown,
                  const monitor::SliceTap& tap, const monitor::LampLimits& limits, Watchdog& dog) {
    const signal::MonitorPlan plan = signal::plan_monitor(source.info(), settings);
    for (const std::string& n : plan.notes)
        std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), n.c_str());
    signal::MonitorChannel channel(source.info(), plan.bandwidth, settings.carrier_hz,
                                   settings.bandwidth.has_value());
    const int per_interval = slices_in(interval_s);
    if (!json) std::printf("%s\n", heading);
    std::fflush(stdout);
    Frame current;
    Run run;
    // The rows' UTC is the watchdog's, which stamps the alarms and the log; a file that
    // says nothing of when it was made gives its rows none.
    const bool dated = station::shows_utc(dog.status().clock);
    const auto utc = [&]() -> std::optional<double> {
        if (!dated) return std::nullopt;
        return dog.utc();
    };
    std::vector<signal::Slice> slices;
    monitor::DamageGuard damage(source.info().rate);
    bool extremes_said = false;
    const auto emit = [&] {
        // Why an interval's averaged reading is its extremes, the first time it is.
        if (current.carrier && current.extremes && !extremes_said) {
            const std::string t = "in the interval to " + core::fixed(current.signal_s, 0, 3) +
                                  " s " + current.unexplained +
                                  " (the averaged reading of each interval marked extremes)";
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), t.c_str());
            if (json)
                std::printf("%s\n", json_object({text_field("event", "note"),
                                                 number("time", current.signal_s, ""),
                                                 text_field("note", t)})
                                        .c_str());
            extremes_said = true;
        }
        std::vector<Field> f = interval_fields(current, limits, utc(), source.info());
        const std::vector<Field> watch = dog.fields();
        if (json) {
            f.insert(f.end(), watch.begin(), watch.end());
            std::printf("%s\n", json_object(f).c_str());
        } else {
            print_row(f, watch);
        }
        // Each line as its interval ends, for whoever reads the pipe; output that cannot
        // be written ends a stream that may never end.
        const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        run.take(current, limits);
        current = Frame{};
        return written;
    };
    bool written = true;
    // A live stream is read a few blocks ahead, so that a pause in it is seen: the last
    // interval before a stall is printed then, not when (or if) samples come again.
    std::optional<monitor::ReadAhead> ahead;
    if (!source.info().total) ahead.emplace(source, stop_fd());
    signal::SampleSource& from = ahead ? *ahead : source;
    bool paused = false;
    for (bool more = true; more;) {
        slices.clear();
        if (ahead && !paused && !ahead->wait(pause_s)) {
            channel.pause(slices);
            paused = true;
        } else {
            paused = false;
            const std::size_t n = channel.read(from, slices);
            // What came by now sets a live stream's clock, not when a slice was made of it.
            if (n > 0) dog.read_to(static_cast<double>(from.seen().samples) / source.info().rate);
            // Stopped: what the channel holds back still counts, as at the stream's end (read
            // ahead, the end comes after all that was read).
            more = n > 0 && (ahead || !stop_requested());
            if (n > 0 && !more) channel.finish(slices);
        }
        // What the channel tells of itself, once each, as it comes: on stderr, and among
        // the JSON lines as an event of its own.
        const auto tell = [&](const std::string& t) {
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), t.c_str());
            if (json)
                std::printf("%s\n", json_object({text_field("event", "note"),
                                                 number("time", channel.seconds(), ""),
                                                 text_field("note", t)})
                                        .c_str());
        };
        for (const std::string& t : channel.take_notes()) tell(t);
        // Damage the reader mended: told of, logged, and left out of the slices it reaches.
        for (const monitor::DamageGuard::Stretch& d : damage.take(from)) {
            for (const std::string& t : d.notes) tell(t);
            dog.damage(d.damage.what, d.damage.count);
        }
        for (signal::Slice& s : slices) {
            damage.mark(s);
            if (tap) tap(s);
            current.add(s);
            if (current.slices == per_interval) written = written && emit();
        }
        more = more && written;
    }
    if (!written) return status_refused;  // the command line says why once it ends
    if (current.slices > 0) {
        dog.close_interval();
        emit();
    }
    // A watchdog whose log lost records did not keep the record it was run for.
    const bool log_lost = dog.finish() > 0;
    print_summary(run, limits, utc(), damage, json, source.info());
    if (run.too_short())
        std::fprintf(stderr, "tovrix: %s: %s s of signal is %s\n", shown.c_str(),
                     core::fixed(run.whole.signal_s, 0, 3).c_str(), too_short_text().c_str());
    if (source.seen().partial_end)
        std::fprintf(stderr, "tovrix: %s: it ends in part of a sample, which is left out\n",
                     shown.c_str());
    return run.with_carrier > 0 && !log_lost ? 0 : status_refused;
}

// The endpoint for Prometheus, beside the lines or the screen: listening before the
// stream's first sample, so that a scraper sees the monitor up while it waits for the
// signal. Its gauges are the slices folded into intervals of their own, as the lines'.
struct Endpoint {
    std::unique_ptr<metrics::MonitorMetrics> figures;
    std::unique_ptr<metrics::Server> server;
    Frame interval;
    int per_interval = 100;

    monitor::SliceTap tap() {
        if (!figures) return {};
        return [this](const signal::Slice& s) {
            figures->add_slice(s);
            interval.add(s);
            if (interval.slices < per_interval) return;
            figures->add_interval(interval);
            interval = Frame{};
        };
    }
};

constexpr double default_metrics_window_s = 60;

metrics::MonitorMetrics::Watch watch_of(const station::Status& st) {
    metrics::MonitorMetrics::Watch w;
    w.negative_flashes = st.negative_flashes;
    w.positive_flashes = st.positive_flashes;
    w.carrier_shift_percent = st.carrier_shift_pct;
    for (int k = 0; k < station::alarm_count; ++k)
        w.alarms.emplace_back(station::alarm_name(station::alarm_at(k)),
                              st.alarms[static_cast<std::size_t>(k)].raised);
    return w;
}

void start_endpoint(Endpoint& e, const metrics::Address& address, const std::string& label,
                    double window_s, int per_interval) {
    e.per_interval = per_interval;
    e.figures = std::make_unique<metrics::MonitorMetrics>(label, window_s, TOVRIX_VERSION);
    metrics::MonitorMetrics& f = *e.figures;
    e.server = std::make_unique<metrics::Server>(
        address, metrics::Pages{[&f] { return f.page(); }, [&f] { return f.healthy(); },
                                [&f] { return f.unhealthy_text(); }});
    std::fprintf(stderr, "tovrix: metrics for Prometheus at %s/metrics\n",
                 printable(e.server->url()).c_str());
}

}  // namespace

int run_monitor(const std::string& name, const SignalOptions& o, bool json) {
    if (o.tone) return usage_error("--tone is for measure");
    if (o.sweep || o.recording || o.capture)
        return usage_error("--sweep, --recording and --capture are for measure");
    if (o.mask || o.power || o.rbw || o.plot)
        return usage_error("--mask, --power, --rbw and --plot are for mask");
    std::optional<double> rate, bandwidth, carrier, hold, interval;
    std::optional<double> frequency;
    std::string why;
    if (!read_option(o.rate, "rate", true, rate, why) || !read_frequency(o, frequency, why) ||
        !read_option(o.bandwidth, "bandwidth", true, bandwidth, why) ||
        !read_option(o.carrier, "carrier", false, carrier, why) ||
        !read_option_in(o.hold, "hold", hold_bounds_s[0], hold_bounds_s[1], "s", hold, why) ||
        !read_option_in(o.interval, "interval", interval_bounds_s[0], interval_bounds_s[1], "s",
                        interval, why))
        return usage_error(why);
    std::optional<metrics::Address> address;
    std::optional<double> window;
    if (o.metrics && !(address = metrics::parse_address(*o.metrics, why))) return usage_error(why);
    if (!read_option_in(o.metrics_window, "metrics-window", 1, 86400, "s", window, why))
        return usage_error(why);
    if (o.metrics_window && !o.metrics) return usage_error("--metrics-window is for --metrics");
    if (o.name && o.name->empty()) return usage_error("--name is empty");
    const std::string label = o.name        ? *o.name
                              : name == "-" ? std::string("stdin")
                                            : std::filesystem::path(name).filename().string();
    station::StationSettings watch;
    if (!watchdog_settings(o, label, watch, why)) return usage_error(why);
    const monitor::LampLimits limits = lamp_limits(watch.watch);
    const std::string shown = name == "-" ? "standard input" : printable(name);
    return with_recording_errors(shown, [&] {
        signal::Request request{name, o.format.value_or(""), rate, true};
        request.centre_hz = frequency;
        signal::Recording rec = open_checked(request);
        watch.watch.start_utc = rec.samples ? rec.samples->info().start_utc_s : std::nullopt;
        watch.watch.clock = watch.watch.start_utc ? station::ClockKind::recording
                            : rec.samples && rec.samples->info().total ? station::ClockKind::run
                                                                       : station::ClockKind::stream;
        for (const std::string& n : rec.notes)
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), printable(n).c_str());
        if (rec.trace)
            return usage_error(shown + ": an analyser's trace is no stream: use measure");
        // A watchdog stops for no damaged sample: it is mended, named and left out.
        rec.samples->mend_damage();
        const bool lines = o.lines || json || !::isatty(STDOUT_FILENO);
        const signal::MonitorSettings settings{bandwidth, carrier};
        const double interval_s = interval.value_or(default_interval_s);
        Endpoint endpoint;
        if (address) {
            try {
                start_endpoint(endpoint, *address, watch.name,
                               window.value_or(default_metrics_window_s), slices_in(interval_s));
            } catch (const std::runtime_error& e) {
                std::fprintf(stderr, "tovrix: --metrics: %s\n", printable(e.what()).c_str());
                return status_refused;
            }
        }
        // The watchdog's flashes, alarms and carrier shift on the metrics' page: after each
        // slice, and at each alarm raised or cleared (no-signal is raised while none come).
        metrics::MonitorMetrics* const figures = endpoint.figures.get();
        const auto to_page = [figures](const station::Status& st) {
            if (figures) figures->set_watch(watch_of(st));
        };
        Watchdog dog(watch, lines, json, slices_in(interval_s), to_page);
        // Each slice to the metrics, if asked, and to the watchdog.
        const monitor::SliceTap metrics_tap = endpoint.tap();
        const monitor::SliceTap tap = [&](const signal::Slice& s) {
            if (metrics_tap) metrics_tap(s);
            dog.take(s);
            if (figures) to_page(dog.status());
        };
        if (!lines) {
            const int status = monitor::run_on_terminal(
                *rec.samples, settings, hold.value_or(2), shown, tap,
                [&](monitor::Arrivals& a) { dog.decorate(a); }, limits,
                [&](const signal::Damage& d) { dog.damage(d.what, d.count); },
                [&](double signal_s) { dog.read_to(signal_s); });
            return dog.finish() > 0 ? status_refused : status;
        }
        stop_on_signals();
        dog.reopen_on_hangup();
        rec.samples->watch(stop_fd());
        rec.samples->follow_writers();
        return monitor_lines(*rec.samples, settings, interval_s, json, shown, tap, limits, dog);
    });
}

}  // namespace tvx::cli
