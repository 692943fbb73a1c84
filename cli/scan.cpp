// tovrix scan: every AM station in one recording, a row each, each measured as measure
// measures one.
#include "signal/scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/measure_fields.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "core/forms.h"
#include "plot/scan_plot.h"
#include "signal/plan.h"
#include "signal/raw_reader.h"

namespace tvx::cli {

namespace {

// The limits a row's flags name.
constexpr double negative_limit = 100, positive_limit = 125;

const Field* find(const std::vector<Field>& fields, const char* name) {
    for (const Field& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::string text_of(const std::vector<Field>& fields, const char* name) {
    const Field* f = find(fields, name);
    return f && !f->text.empty() ? f->text : "-";
}

double value_of(const std::vector<Field>& fields, const char* name) {
    const Field* f = find(fields, name);
    return f && f->json != "null" ? std::stod(f->json) : 0;
}

std::string frequency_text(const signal::Measurement& m, bool absolute) {
    const double hz = absolute ? *m.info.centre_hz + m.carrier.hz : m.carrier.hz;
    char text[32];
    std::snprintf(text, sizeof text, absolute ? "%.3f" : "%+.3f", hz / 1000);
    return text;
}

double khz_of(const signal::Measurement& m, bool absolute) {
    return ((absolute ? *m.info.centre_hz : 0) + m.carrier.hz) / 1000;
}

// The band and its stations to the file; throws with the file's name where it cannot be.
void draw(const std::string& path, const std::string& shown, const signal::ScanResult& r,
          bool absolute, std::optional<double> spacing, plot::ScanView& view) {
    view.title = "tovrix scan: " + shown + ", " + std::to_string(view.stations.size()) +
                 (view.stations.size() == 1 ? " station" : " stations");
    view.x_label = absolute ? "kHz" : "offset from the centre (kHz)";
    view.spacing_khz = spacing.value_or(signal::ScanSettings{}.spacing) / 1000;
    view.negative_limit = negative_limit;
    view.positive_limit = positive_limit;
    const double centre = absolute ? *r.info.centre_hz : 0;
    for (std::size_t i = 0; i < r.spectrum_hz.size(); ++i) {
        view.khz.push_back((centre + r.spectrum_hz[i]) / 1000);
        view.dbfs.push_back(r.spectrum_dbfs[i]);
    }
    plot::save(plot::scan_figure(view), path);
}

std::string tone_text(const signal::Measurement& m) {
    if (m.tones_hz.empty()) return "programme";
    std::string text;
    for (const double hz : m.tones_hz) {
        if (!text.empty()) text += '+';
        text += core::fixed(hz, 0, 0);
    }
    return text + " Hz";
}

}  // namespace

int run_scan(const std::string& name, const SignalOptions& o, bool json) {
    if (o.hold || o.interval || o.lines || o.metrics || o.metrics_window || o.name || o.mask ||
        o.power || o.rbw || o.carrier || o.tone || o.sweep || o.capture || o.recording)
        return usage_error(
            "scan takes --format, --rate, --frequency, --spacing, --min-cn, "
            "--bandwidth and --plot");
    std::optional<double> rate, bandwidth, frequency, spacing, min_cn;
    std::string why;
    if (!read_option(o.rate, "rate", true, rate, why) ||
        !read_option(o.bandwidth, "bandwidth", true, bandwidth, why) ||
        !read_frequency(o, frequency, why) ||
        !read_option_in(o.spacing, "spacing", 0, 1e6, "Hz", spacing, why) ||
        !read_option_in(o.min_cn, "min-cn", 0, 100, "dB", min_cn, why))
        return usage_error(why);
    if (spacing && *spacing < signal::narrowest_spacing)
        return usage_error("--spacing '" + printable(*o.spacing) +
                           "' is finer than any channel grid: a channel of half the spacing each "
                           "side must hold the carrier and 1000 Hz of its audio; give 2000 Hz "
                           "to 1 MHz (9k or 10k on medium wave, 5k on shortwave)");
    if (o.plot && plot::format_of(*o.plot).empty())
        return usage_error("--plot '" + printable(*o.plot) +
                           "' names no format: end it in .png, .svg or .pdf");
    const std::string shown = name == "-" ? "standard input" : printable(name);
    return with_recording_errors(shown, [&] {
        signal::Request request{name, o.format.value_or(""), rate};
        request.centre_hz = frequency;
        signal::Recording rec = open_checked(request);
        for (const std::string& n : rec.notes)
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), printable(n).c_str());
        if (rec.trace || rec.detected_envelope)
            return usage_error(shown + ": scan reads recordings of carriers, not a trace");
        signal::SampleSource* source = rec.samples.get();
        if (rec.captures.size() > 1) {
            std::fprintf(stderr, "tovrix: %s: the first of its %zu captures is scanned\n",
                         shown.c_str(), rec.captures.size());
            source = rec.captures.front().get();
        }
        auto* raw = dynamic_cast<signal::RawReader*>(source);
        const bool endless = raw && !source->info().total;
        if (endless) {
            stop_on_signals();
            raw->watch(stop_fd());
        }
        signal::ScanSettings settings;
        if (spacing) settings.spacing = *spacing;
        if (min_cn) settings.min_cn_db = *min_cn;
        settings.bandwidth = bandwidth;
        ProgressBar bar;
        const signal::ScanResult r = signal::scan(
            *source, settings, [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                bar.update(done, total);
            });
        bar.clear();
        for (const std::string& n : r.notes)
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), printable(n).c_str());
        for (const signal::LeftOut& l : r.left_out)
            std::fprintf(stderr, "tovrix: %s: %s\n", shown.c_str(), printable(l.note).c_str());
        // A script is told of the carriers left out as the text is: a row of their own each,
        // among the stations by frequency.
        std::vector<std::pair<double, std::vector<Field>>> left_rows;
        for (const signal::LeftOut& l : r.left_out) {
            const std::optional<double> centre = r.info.centre_hz;
            left_rows.push_back(
                {l.hz,
                 {number("carrier_hz", l.hz, ""),
                  centre ? number("frequency_hz", *centre + l.hz, "") : nothing("frequency_hz", ""),
                  {"notes", "", "[" + word("", l.note).json + "]"},
                  flag("left_out", true, "")}});
        }
        const auto print_json = [&](std::vector<std::pair<double, std::vector<Field>>> all) {
            all.insert(all.end(), left_rows.begin(), left_rows.end());
            std::stable_sort(all.begin(), all.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            if (all.empty()) std::fputs("[", stdout);
            for (std::size_t i = 0; i < all.size(); ++i)
                std::fputs(json_array_item(all[i].second, i == 0).c_str(), stdout);
            std::fputs("]\n", stdout);
        };
        if (endless && stop_requested())
            std::fprintf(stderr,
                         "tovrix: %s: the stream was cut by a signal: the figures are of "
                         "its first %llu samples\n",
                         shown.c_str(), static_cast<unsigned long long>(r.samples));
        if (r.stations.empty()) {
            std::fprintf(stderr,
                         "tovrix: %s: no station found: no modulated carrier with a C/N of "
                         "%.0f dB or more in its channel\n",
                         shown.c_str(), settings.min_cn_db);
            if (json) print_json({});
            return status_refused;
        }
        const bool absolute = r.info.centre_hz.has_value();
        Table table({absolute ? "kHz" : "offset_kHz", "dBFS", "C/N_dB", "positive", "negative",
                     "total", "tone", "flags"});
        std::vector<std::vector<Field>> rows;
        std::vector<std::pair<double, std::vector<Field>>> json_rows;
        std::vector<std::vector<std::string>> notes(r.stations.size());
        plot::ScanView view;
        for (std::size_t i = 0; i < r.stations.size(); ++i) {
            const signal::Measurement& m = r.stations[i].m;
            std::vector<Field> fields = measurement_fields(m, json, notes[i]);
            const bool neighbour = r.stations[i].neighbour;
            view.stations.push_back({khz_of(m, absolute), m.carrier.level_dbfs,
                                     value_of(fields, "positive"), value_of(fields, "negative"),
                                     neighbour || m.folds ||
                                         value_of(fields, "negative") >= negative_limit - 0.005 ||
                                         value_of(fields, "positive") > positive_limit});
            if (json) {
                fields.push_back(number("carrier_dbfs", m.carrier.level_dbfs, ""));
                // The notes also for a script, as measure's JSON holds them.
                std::string listed;
                for (const std::string& n : notes[i])
                    listed += (listed.empty() ? "" : ",") + word("", n).json;
                fields.push_back({"notes", "", "[" + listed + "]"});
                fields.push_back(flag("left_out", false, ""));
                json_rows.emplace_back(m.carrier.hz, std::move(fields));
                continue;
            }
            std::string flags;
            const auto flag = [&](bool on, const char* word) {
                if (on) flags += (flags.empty() ? "" : ",") + std::string(word);
            };
            // As printed, to two decimals.
            flag(m.folds || value_of(fields, "negative") >= negative_limit - 0.005, "NEG100");
            flag(value_of(fields, "positive") > positive_limit, "POS125");
            flag(neighbour, "neighbour");
            std::vector<Field> row{
                text_field("frequency", frequency_text(m, absolute)),
                text_field("level", core::fixed(m.carrier.level_dbfs, 0, 1)),
                text_field("cn", text_of(fields, "cn_db")),
                text_field("positive", text_of(fields, "positive")),
                text_field("negative", text_of(fields, "negative")),
                text_field("total", m.tones_hz.size() == 1 ? text_of(fields, "total") : "-"),
                text_field("tone", tone_text(m)),
                text_field("flags", flags.empty() ? "-" : flags)};
            table.measure(row);
            rows.push_back(std::move(row));
        }
        if (json) {
            print_json(std::move(json_rows));
        } else {
            std::fputs(table.heading_line().c_str(), stdout);
            for (const std::vector<Field>& row : rows) std::fputs(table.line(row).c_str(), stdout);
        }
        std::fflush(stdout);
        if (o.plot) draw(*o.plot, shown, r, absolute, spacing, view);
        for (std::size_t i = 0; i < r.stations.size(); ++i)
            for (const std::string& n : notes[i])
                std::fprintf(stderr, "tovrix: %s: %s kHz: %s\n", shown.c_str(),
                             frequency_text(r.stations[i].m, absolute).c_str(),
                             printable(n).c_str());
        return 0;
    });
}

}  // namespace tvx::cli
