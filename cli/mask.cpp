// tovrix mask: a recording or an analyser's trace against the emission mask, as the
// yearly check takes it: a peak hold at 300 Hz resolution over the whole recording, the
// carrier line the reference, each segment judged on each side where the recording can
// tell, and a verdict.
#include "station/mask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "core/forms.h"
#include "plot/mask_plot.h"
#include "signal/analyser.h"
#include "signal/channel.h"
#include "signal/measure.h"
#include "signal/peak_hold.h"
#include "signal/plan.h"
#include "signal/recording.h"
#include "signal/tasks.h"

namespace tvx::cli {

namespace {

constexpr int status_not_judged = 3;
constexpr int status_unreadable = 4;
// The rule's duration of the peak hold.
constexpr double rule_seconds = 600;
constexpr std::size_t largest_mask_file = 1 << 20;
// A bin whose mirror about 0 Hz stands this far above it may be the receiver's image.
constexpr double image_db = 20;
constexpr double image_gap_hz = 5000;
// And stands this far over the noise's average, as an image found, not assumed.
constexpr double image_over_noise_db = 3;
constexpr double spike_reach_hz = 5000;
// A trace's highest point must stand this far above its middle level to be a carrier.
constexpr double carrier_above_median_db = 20;
// The noise's peak hold stands this far over its average: a trace is taken as a peak hold.
constexpr double held_over_average_db = 12.5;

std::string fixed(double v, int decimals) {
    return core::fixed(v, 0, decimals);
}

std::string khz_text(double hz) {
    return fixed(hz / 1000, 1);
}

// To so many decimals, so that JSON gives no digits beyond them.
double rounded(double v, int decimals) {
    const double scale = std::pow(10, decimals);
    return std::round(v * scale) / scale;
}

struct Input {
    station::Emissions emissions;
    double carrier_hz = 0;
    std::optional<double> frequency_hz;  // the carrier's own, where the centre is known
    double reference_db = 0;
    std::string unit;  // of the reference
    double rbw = 0;
    std::optional<double> seconds;
    std::vector<std::string> notes;
    std::string lower_noise;  // what would bring the noise under a limit it hides
};

// The noise's average power in a bin: the median of the bins' averages.
double noise_average(const signal::Spectrum& s) {
    std::vector<double> mean = s.mean_db;
    std::nth_element(mean.begin(), mean.begin() + static_cast<std::ptrdiff_t>(mean.size() / 2),
                     mean.end());
    return mean[mean.size() / 2];
}

// The receiver's DC spike: the bins around the recording's 0 Hz, out to where the
// window's skirts from a line as high as the spike fall under the noise (a Hann window's
// stand 1 / (pi k (k^2 - 1)) down k of its bins away), at least the resolution each side
// and at most 5 kHz.
station::Emissions::Own dc_spike(const signal::Spectrum& s, double carrier_hz) {
    const std::size_t zero = std::min(s.bin_at(0), s.hz.size() - 1);
    const double above = s.peak_db[zero] - noise_average(s);
    const double window_bin = s.rbw / signal::hann_width;
    double k = 1.5 * signal::hann_width;
    while (k * window_bin < spike_reach_hz &&
           above + 20 * std::log10(1 / (std::numbers::pi * k * (k * k - 1))) > 0)
        k += 0.25;
    const double reach = std::min(spike_reach_hz, k * window_bin);
    const std::size_t lo = s.bin_at(s.hz[zero] - reach);
    const std::size_t hi = std::min(s.hz.size(), s.bin_at(s.hz[zero] + reach)) - 1;
    return {s.hz[lo] - carrier_hz, s.hz[std::max(lo, hi)] - carrier_hz,
            "the recording's 0 Hz, where the receiver's DC spike stands"};
}

// Bins that stand out of the noise while their mirror about 0 Hz stands far above them:
// what the receiver's imbalance of I and Q shows of the signal there is no emission of the
// station's. Where nothing stands out of the noise there is no image, and all is judged.
std::vector<station::Emissions::Own> images(const signal::Spectrum& s, double carrier_hz) {
    std::vector<station::Emissions::Own> out;
    const std::size_t n = s.hz.size();
    const double noise = noise_average(s);
    // Stretches this close together are one: the mirror of one programme.
    const auto gap = static_cast<std::size_t>(std::ceil(image_gap_hz / s.bin_hz));
    std::optional<std::size_t> begin;
    std::size_t last = 0;
    const auto close = [&] {
        if (begin)
            out.push_back({s.hz[*begin] - carrier_hz, s.hz[last] - carrier_hz,
                           "the carrier's image about 0 Hz: the receiver's mirror of the "
                           "signal, which stands " +
                               fixed(image_db, 0) + " dB or more above it"});
        begin.reset();
    };
    for (std::size_t i = 1; i < n; ++i) {
        // Bin i stands at (i - n/2) bins; its mirror at n/2 - i, the bin n - i.
        const std::size_t mirror = n - i;
        if (mirror >= n || mirror == i) continue;
        if (s.peak_db[mirror] >= s.peak_db[i] + image_db &&
            s.mean_db[i] >= noise + image_over_noise_db) {
            if (begin && i - last > gap) close();
            if (!begin) begin = i;
            last = i;
        }
    }
    close();
    return out;
}

Input from_samples(signal::SampleSource& source, std::optional<double> carrier,
                   std::optional<double> rbw) {
    const signal::SourceInfo info = source.info();
    if (!(info.rate > 0) || !std::isfinite(info.rate))
        throw signal::BadInput("names no usable sample rate");
    Input in;
    in.rbw = rbw.value_or(signal::default_rbw);
    const signal::PeakHoldPlan plan = signal::plan_peak_hold(info.rate, in.rbw, info.real);
    if (carrier) signal::check_carrier_offset(info, *carrier);
    std::vector<signal::Sample> start = signal::read_search_start(source);
    const signal::CarrierSearch found =
        signal::find_carrier(start.data(), start.size(), info, carrier,
                             signal::carrier_reach(signal::default_bandwidth));
    if (!found.carrier) throw signal::BadInput("has no carrier: " + found.why_none);
    in.carrier_hz = found.carrier->hz;
    if (info.centre_hz) in.frequency_hz = *info.centre_hz + in.carrier_hz;

    ProgressBar bar;
    const signal::Spectrum s = signal::hold_recording(
        source, plan, std::move(start), signal::threads_to_use(0),
        [&](std::uint64_t done, std::optional<std::uint64_t> total) { bar.update(done, total); });
    bar.clear();
    in.seconds = s.seconds;

    // The carrier line: the highest bin within half the resolution of it.
    const std::size_t a = s.bin_at(in.carrier_hz - in.rbw / 2),
                      b = std::min(s.hz.size(), s.bin_at(in.carrier_hz + in.rbw / 2) + 1);
    in.reference_db = *std::max_element(s.peak_db.begin() + static_cast<std::ptrdiff_t>(a),
                                        s.peak_db.begin() + static_cast<std::ptrdiff_t>(b));
    in.unit = "dBFS";
    station::Emissions& e = in.emissions;
    // The outermost bins hold what the band's edges fold in: the span ends a resolution
    // inside them.
    for (std::size_t i = 0; i < s.hz.size(); ++i) {
        e.offset_hz.push_back(s.hz[i] - in.carrier_hz);
        e.peak_dbc.push_back(s.peak_db[i] - in.reference_db);
        e.noise_dbc.push_back(s.mean_db[i] - in.reference_db);
    }
    e.low = s.hz.front() + in.rbw - in.carrier_hz;
    e.high = s.hz.back() - in.rbw - in.carrier_hz;
    if (info.real) e.low = std::max(e.low, in.rbw - in.carrier_hz);
    in.lower_noise = info.eight_bit
                         ? "a 12- or 16-bit receiver, more gain or a notch on the carrier would "
                           "judge it"
                         : "more gain ahead of the converter, a receiver with less noise of its "
                           "own or a notch on the carrier would judge it";
    e.own.push_back(dc_spike(s, in.carrier_hz));
    if (!info.real)
        for (const auto& image : images(s, in.carrier_hz)) e.own.push_back(image);

    if (s.seconds < rule_seconds)
        in.notes.push_back("the peak hold ran over " + fixed(s.seconds, 1) +
                           " s of signal; the rule holds it for 10 minutes");
    if (s.clipped > 0)
        in.notes.push_back(std::to_string(s.clipped) +
                           " samples at full scale: the receiver's own splatter may show as "
                           "emissions; give it less gain");
    if (s.partial_end)
        in.notes.push_back(
            "it ends in part of a sample, which is left out: the whole samples are used");
    return in;
}

Input from_trace(const signal::Trace& trace, std::optional<double> rbw) {
    const signal::TraceLevels levels = signal::analyse_trace(trace, std::nullopt);
    std::vector<double> sorted = trace.db;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    if (levels.carrier_db - middle < carrier_above_median_db)
        throw signal::BadInput("has no carrier: its highest point stands " +
                               fixed(levels.carrier_db - middle, 1) +
                               " dB above the trace's middle level, a carrier " +
                               fixed(carrier_above_median_db, 0) + " dB or more");
    Input in;
    in.carrier_hz = levels.carrier_hz;
    in.reference_db = levels.carrier_db;
    in.unit = trace.unit.empty() ? "dB" : trace.unit;
    if (trace.rbw_hz) {
        in.rbw = *trace.rbw_hz;
    } else if (rbw) {
        in.rbw = *rbw;
    } else {
        in.rbw = signal::default_rbw;
        in.notes.push_back(
            "the trace's header names no resolution bandwidth: it is taken as 300 Hz "
            "(--rbw to give it)");
    }
    in.notes.push_back("the trace is taken as a peak hold: its noise as standing " +
                       fixed(held_over_average_db, 1) + " dB over the noise's average");
    in.lower_noise =
        "a lower reference level (less input attenuation) or a notch on the carrier would "
        "judge it";
    station::Emissions& e = in.emissions;
    for (std::size_t i = 0; i < trace.hz.size(); ++i) {
        e.offset_hz.push_back(trace.hz[i] - in.carrier_hz);
        e.peak_dbc.push_back(trace.db[i] - in.reference_db);
        e.noise_dbc.push_back(trace.db[i] - in.reference_db - held_over_average_db);
    }
    e.low = trace.hz.front() - in.carrier_hz;
    e.high = trace.hz.back() - in.carrier_hz;
    return in;
}

station::Mask mask_of(const std::optional<std::string>& name, std::optional<double> power) {
    if (!name || *name == "fcc") return station::fcc_mask(power);
    std::ifstream file(*name, std::ios::binary);
    if (!file) throw station::BadMask("cannot be opened");
    std::string text(largest_mask_file + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) throw station::BadMask("cannot be read");
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > largest_mask_file) throw station::BadMask("is larger than a mask can be");
    station::Mask m = station::mask_from_text(text);
    if (power) m.notes.push_back("--power is for the fcc mask: the mask file's limits stand");
    return m;
}

std::optional<double> rounded_opt(std::optional<double> v, int decimals) {
    if (!v) return v;
    return rounded(*v, decimals);
}

Field maybe(const char* name, std::optional<double> v, int decimals) {
    if (!v || !std::isfinite(*v)) return nothing(name, "-");
    return number(name, *v, fixed(*v, decimals));
}

int report(const std::string& shown, const Input& in, const station::Mask& mask,
           const station::Judgement& j, bool json) {
    std::vector<std::string> notes = mask.notes;
    notes.insert(notes.end(), in.notes.begin(), in.notes.end());
    const auto& e = in.emissions;
    if (json) {
        std::vector<Field> fields;
        fields.push_back(word("verdict", station::verdict_name(j.verdict)));
        fields.push_back(number("carrier_hz", rounded(in.carrier_hz, 1), ""));
        if (in.frequency_hz)
            fields.push_back(number("frequency_hz", rounded(*in.frequency_hz, 1), ""));
        fields.push_back({"span_hz", "",
                          "[" + number("", rounded(e.low, 0), "").json + ", " +
                              number("", rounded(e.high, 0), "").json + "]"});
        fields.push_back(maybe("floor_dbc", rounded_opt(j.floor_dbc, 2), 2));
        std::string rows = "[";
        for (const station::Row& r : j.rows) {
            if (rows.size() > 1) rows += ", ";
            rows += json_object(
                {maybe("from_hz", rounded(r.from, 0), 0),
                 maybe("to_hz",
                       std::isfinite(r.to) ? std::optional(rounded(r.to, 0)) : std::nullopt, 0),
                 maybe("limit_dbc", rounded_opt(r.limit_dbc, 2), 2),
                 maybe("worst_dbc", rounded_opt(r.worst_dbc, 2), 2),
                 maybe("worst_offset_hz", rounded_opt(r.worst_offset, 0), 0),
                 maybe("margin_db", rounded_opt(r.margin_db, 2), 2),
                 word("verdict", station::verdict_name(r.verdict))});
        }
        fields.push_back({"segments", "", rows + "]"});
        std::printf("%s\n", json_object(fields).c_str());
    } else {
        const auto head = [](const char* name, const std::string& t) {
            std::printf("%-8s %s\n", name, t.c_str());
        };
        head("carrier", fixed(in.carrier_hz, 1) + " Hz, " + fixed(in.reference_db, 2) + " " +
                            printable(in.unit));
        if (in.frequency_hz) head("at", fixed(*in.frequency_hz / 1000, 3) + " kHz");
        head("span", khz_text(e.low) + " to +" + khz_text(e.high) + " kHz");
        head("rbw",
             fixed(in.rbw, 0) + " Hz" +
                 (in.seconds ? ", held over " + fixed(*in.seconds, 1) + " s" : std::string()));
        head("floor", j.floor_dbc ? fixed(*j.floor_dbc, 1) + " dBc" : "-");
        Table table(
            {"from_khz", "to_khz", "limit_dbc", "worst_dbc", "at_khz", "margin_db", "verdict"});
        std::vector<std::vector<Field>> rows;
        for (const station::Row& r : j.rows) {
            Field to =
                std::isfinite(r.to) ? number("", r.to, khz_text(r.to)) : nothing("", "beyond");
            Field v = word("", station::verdict_name(r.verdict));
            v.text = r.verdict == station::Verdict::not_judged ? "not-judged" : v.json.substr(1, 4);
            Field from = std::isfinite(r.from) ? number("", r.from, khz_text(r.from))
                                               : nothing("", "beyond");
            rows.push_back({from, to, maybe("", r.limit_dbc, 1), maybe("", r.worst_dbc, 1),
                            r.worst_offset ? number("", *r.worst_offset, khz_text(*r.worst_offset))
                                           : nothing("", "-"),
                            maybe("", r.margin_db, 1), v});
            table.measure(rows.back());
        }
        std::fputs(table.heading_line().c_str(), stdout);
        for (const auto& row : rows) std::fputs(table.line(row).c_str(), stdout);
        head("verdict", station::verdict_name(j.verdict));
    }
    std::fflush(stdout);
    // Why each part not judged was not, once for each reason.
    std::vector<std::string> said;
    for (const station::Row& r : j.rows) {
        if (r.verdict != station::Verdict::not_judged || r.why.empty()) continue;
        // An open end: the segment beyond the last offset, on either side.
        std::string n = !std::isfinite(r.from) ? "beyond " + khz_text(r.to)
                        : !std::isfinite(r.to) ? "beyond " + khz_text(r.from)
                                               : khz_text(r.from) + " to " + khz_text(r.to);
        n += " kHz is not judged: " + r.why;
        if (r.floor_dbc && r.why.find("noise") != std::string::npos && !in.lower_noise.empty())
            n += "; " + in.lower_noise;
        notes.push_back(n);
    }
    for (const std::string& n : j.notes) notes.push_back(n);
    bool judged_any = false;
    for (const station::Row& r : j.rows) judged_any |= r.verdict != station::Verdict::not_judged;
    if (!judged_any) notes.push_back("nothing of the mask is judged: the verdict is not judged");
    for (const std::string& n : notes) {
        if (std::find(said.begin(), said.end(), n) != said.end()) continue;
        said.push_back(n);
        std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), printable(n).c_str());
    }
    switch (j.verdict) {
        case station::Verdict::pass:
            return 0;
        case station::Verdict::fail:
            return status_refused;
        case station::Verdict::not_judged:
            return status_not_judged;
    }
    return status_not_judged;
}

// The figure of what was judged, drawn into the file; false with the reason said.
bool draw(const std::string& path, const std::string& shown, const Input& in,
          const station::Mask& mask, const station::Judgement& j) {
    const station::Emissions& e = in.emissions;
    plot::MaskView v;
    v.title = "Emission mask: " + shown + ", " + station::verdict_name(j.verdict);
    v.offset_hz = e.offset_hz;
    v.dbc = e.peak_dbc;
    v.low_hz = e.low;
    v.high_hz = e.high;
    for (const station::MaskSegment& seg : mask.segments) {
        for (const int side : {-1, 1}) {
            const double reach = side < 0 ? -e.low : e.high;
            const double end = std::min(reach, seg.open ? reach : seg.to);
            if (end <= seg.from) continue;
            v.limits.push_back(
                {side * seg.from, side * end, seg.limit_dbc(seg.from), seg.limit_dbc(end)});
        }
    }
    for (const station::Row& r : j.rows) {
        if (r.verdict == station::Verdict::not_judged && r.floor_dbc)
            v.under_noise.push_back({r.from, r.to, *r.floor_dbc + station::judged_above_noise_db});
        if (r.verdict == station::Verdict::fail && r.worst_offset && r.worst_dbc)
            v.breaches.push_back({*r.worst_offset, *r.worst_dbc});
    }
    for (const station::Emissions::Own& o : e.own) v.own.push_back({o.from, o.to, 0});
    v.floor_dbc = j.floor_dbc;
    try {
        plot::save(plot::mask_figure(v), path);
        return true;
    } catch (const std::exception& x) {
        std::fprintf(stderr, "tovrix: %s\n", printable(x.what()).c_str());
        return false;
    }
}

}  // namespace

int run_mask(const std::string& name, const SignalOptions& o, bool json) {
    if (o.hold || o.interval || o.lines || o.bandwidth || o.tone)
        return usage_error("--bandwidth, --tone, --hold, --interval and --lines are not for mask");
    if (o.metrics || o.metrics_window || o.name)
        return usage_error("--metrics, --metrics-window and --name are for monitor");
    std::optional<double> rate, carrier, power, rbw;
    std::optional<double> frequency;
    std::string why;
    if (!read_option(o.rate, "rate", true, rate, why) || !read_frequency(o, frequency, why) ||
        !read_option(o.carrier, "carrier", false, carrier, why) ||
        !read_option(o.power, "power", true, power, why) ||
        !read_option(o.rbw, "rbw", true, rbw, why))
        return usage_error(why);
    if (o.plot && plot::format_of(*o.plot).empty())
        return usage_error("--plot '" + printable(*o.plot) +
                           "' names no format: end it in .png, .svg or .pdf");
    station::Mask mask;
    try {
        mask = mask_of(o.mask, power);
    } catch (const station::BadMask& e) {
        std::fprintf(stderr, "tovrix: %s: %s\n", printable(*o.mask).c_str(),
                     printable(e.what()).c_str());
        return status_unreadable;
    }
    const std::string shown = name == "-" ? "standard input" : printable(name);
    return with_recording_errors(
        shown,
        [&] {
            signal::Request request{name, o.format.value_or(""), rate};
            request.recording = o.recording.value_or("");
            request.centre_hz = frequency;
            signal::Recording rec = signal::open_recording(request);
            Input in;
            if (rec.trace) {
                if (carrier)
                    return usage_error(
                        "--carrier is for recordings: a trace's carrier is its "
                        "highest peak");
                in = from_trace(*rec.trace, rbw);
            } else {
                in = from_samples(*rec.samples, carrier, rbw);
            }
            // How the recording was read (which of an archive's, a name's rate not taken).
            in.notes.insert(in.notes.begin(), rec.notes.begin(), rec.notes.end());
            if (in.rbw != signal::default_rbw)
                in.notes.push_back("the resolution is " + fixed(in.rbw, 0) +
                                   " Hz; the rule reads the mask at 300 Hz");
            const station::Judgement j = station::judge(mask, in.emissions);
            const int status = report(shown, in, mask, j, json);
            if (o.plot && !draw(*o.plot, shown, in, mask, j)) return status_unreadable;
            return status;
        },
        status_unreadable);
}

}  // namespace tvx::cli
