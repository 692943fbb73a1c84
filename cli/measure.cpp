// tovrix measure: a recording in, the three methods' figures out, through the same
// arithmetic as the levels typed on the command line or on the screens.
#include "signal/measure.h"

#include <langinfo.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/measure_fields.h"
#include "cli/measure_plot.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "core/forms.h"
#include "core/methods.h"
#include "signal/analyser.h"
#include "signal/detected.h"
#include "signal/raw_reader.h"
#include "signal/recording.h"

namespace tvx::cli {

namespace {

struct Figures {
    std::string format;
    std::optional<double> rate;
    std::uint64_t samples = 0;
    double carrier_hz = 0;
    std::optional<double> frequency_hz, tone_hz;
    std::optional<core::EnvelopeLevels> envelope;
    std::optional<double> lsb_dbc, usb_dbc;
    std::vector<std::string> notes;
    std::vector<double> tones_hz;
    std::optional<double> positive_uncertainty, negative_uncertainty, cn_db;
    std::optional<double> carrier_drift_hz;
    bool no_carrier = false;               // a detected envelope: no carrier in the recording
    std::optional<double> total_below;     // no sideband seen: the modulation is below this
    std::optional<plot::Figure> picture;   // for --plot
    std::optional<std::uint64_t> capture;  // of a SigMF recording, its number
    std::string recording;                 // of a .sigmf archive, the one measured
};

// Where one result stands among those printed: alone, or one of a recording's captures.
struct Place {
    std::size_t index = 0, count = 1;
};

// The sign of an uncertainty in the user's characters.
std::string plus_minus() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0 ? "\u00b1" : "+-";
}

// A level with four significant digits, and never fewer decimals than the screens print:
// recordings hold levels far below 1.
std::string level_text(double v) {
    int decimals = 3;
    if (v > 0 && v < 1) decimals = std::min(9, 3 - static_cast<int>(std::floor(std::log10(v))));
    return core::fixed(v, 0, decimals);
}

Field maybe(const char* name, std::optional<double> v, int decimals) {
    if (!v) return nothing(name, "");
    return number(name, *v, core::fixed(*v, 0, decimals));
}

// The dB method reads each level at or below its reference: with the carrier at 0 dBc the
// reference is the highest of the three.
core::DbLevels db_levels(double lsb_dbc, double usb_dbc) {
    const double top = std::max({lsb_dbc, 0.0, usb_dbc});
    return {top - lsb_dbc, top, top - usb_dbc};
}

// The fields of the figures, as the lines and the JSON give them; notes gets what the
// arithmetic refuses, status 1 where no figure is left.
std::vector<Field> fields_of(const Figures& f, bool json, std::vector<std::string>& notes,
                             int& status) {
    std::vector<Field> fields;
    if (json) fields.push_back(word("method", "measure"));
    if (!f.recording.empty()) fields.push_back(text_field("recording", f.recording));
    if (f.capture)
        fields.push_back(
            number("capture", static_cast<double>(*f.capture), std::to_string(*f.capture)));
    fields.push_back(text_field("format", f.format));
    if (f.rate) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.12g", *f.rate);
        fields.push_back(number("rate", *f.rate, rate));
    } else {
        fields.push_back(nothing("rate", ""));
    }
    fields.push_back(number("samples", static_cast<double>(f.samples), std::to_string(f.samples)));
    fields.push_back(f.no_carrier
                         ? nothing("carrier_hz", "")
                         : number("carrier_hz", f.carrier_hz, core::fixed(f.carrier_hz, 0, 1)));
    fields.push_back(maybe("frequency_hz", f.frequency_hz, 1));
    if (json || (f.carrier_drift_hz && *f.carrier_drift_hz >= 1))
        fields.push_back(maybe("carrier_drift_hz", f.carrier_drift_hz, 1));
    fields.push_back(maybe("tone_hz", f.tone_hz, 1));
    if (f.tones_hz.size() > 1 || json) {
        Field tones{"tones_hz", "", "["};
        for (const double hz : f.tones_hz) {
            const Field one = number("", hz, core::fixed(hz, 0, 1));
            tones.json += (tones.json.size() > 1 ? "," : "") + one.json;
            tones.text += (tones.text.empty() ? "" : " ") + one.text;
        }
        tones.json += "]";
        if (f.tones_hz.size() < 2) tones.text.clear();
        fields.push_back(tones);
    }

    // The measured levels take the path typed ones take: checked, then computed.
    std::optional<core::EnvelopeResults> envelope;
    if (f.envelope) {
        const core::EnvelopeOutcome o = core::take_measured(*f.envelope);
        if (!(envelope = o.results)) {
            notes.push_back(std::string("E-MAX, E-CAR and E-MIN: ") + core::message(o.refusal));
            status = status_refused;
        }
    }
    const auto level = [&](const char* name, double v) {
        fields.push_back(f.envelope ? number(name, v, level_text(v)) : nothing(name, ""));
    };
    level("e_max", f.envelope ? f.envelope->e_max : 0);
    level("e_car", f.envelope ? f.envelope->e_car : 0);
    level("e_min", f.envelope ? f.envelope->e_min : 0);
    const std::string pm = plus_minus();
    const auto result = [&](const char* name, std::optional<double> v, std::optional<double> u) {
        std::string text = v ? core::envelope_result_text(*v) : "";
        if (v && u) text += " " + pm + core::fixed(*u, 0, 2);
        fields.push_back(v ? number(name, *v, text) : nothing(name, ""));
    };
    result("positive", envelope ? std::optional<double>(envelope->pos_mod) : std::nullopt,
           f.positive_uncertainty);
    result("negative", envelope ? std::optional<double>(envelope->neg_mod) : std::nullopt,
           f.negative_uncertainty);
    const auto json_only = [&](const char* name, std::optional<double> v) {
        fields.push_back(v && envelope ? number(name, *v, "") : Field{name, "", "null"});
    };
    json_only("positive_uncertainty", f.positive_uncertainty);
    json_only("negative_uncertainty", f.negative_uncertainty);
    fields.push_back(f.cn_db ? number("cn_db", *f.cn_db, core::fixed(*f.cn_db, 0, 1))
                             : nothing("cn_db", ""));

    std::optional<core::SidebandResults> sidebands;
    if (f.lsb_dbc && f.usb_dbc) {
        const core::DbOutcome o = core::take(db_levels(*f.lsb_dbc, *f.usb_dbc));
        if (o.results) {
            sidebands = o.results;
        } else if (o.refusal == core::Refusal::too_big_or_small) {
            notes.push_back(
                "the sidebands lie more than 100 dB from the carrier: the dB method "
                "takes no such level");
        } else {
            notes.push_back(std::string("the sideband levels: ") + core::message(o.refusal));
        }
    }
    fields.push_back(maybe("lsb_dbc", f.lsb_dbc, 2));
    fields.push_back(maybe("usb_dbc", f.usb_dbc, 2));
    const auto mod = [&](const char* name, std::optional<double> v) {
        fields.push_back(v ? number(name, *v, core::mod_text(*v)) : nothing(name, ""));
    };
    mod("lsb", sidebands ? std::optional<double>(sidebands->lsb_mod) : std::nullopt);
    mod("total", sidebands ? std::optional<double>(sidebands->tot_mod) : std::nullopt);
    mod("usb", sidebands ? std::optional<double>(sidebands->usb_mod) : std::nullopt);
    if (f.total_below) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2g", *f.total_below);
        fields.push_back(number("total_below", *f.total_below, text));
    }
    if (!envelope && !sidebands && !f.total_below) status = status_refused;
    return fields;
}

int report(const std::string& shown_name, const Figures& f, bool json, Place place = {}) {
    int status = 0;
    std::vector<std::string> notes = f.notes;
    const std::vector<Field> fields = fields_of(f, json, notes, status);

    // Several captures: a JSON array of their objects, or a block of lines each.
    const bool first = place.index == 0, last = place.index + 1 == place.count;
    if (json) {
        const char* before = place.count == 1 ? "" : first ? "[" : " ";
        const char* after = place.count == 1 || last ? (place.count == 1 ? "\n" : "]\n") : ",\n";
        std::printf("%s%s%s", before, json_object(fields).c_str(), after);
    } else {
        if (!first) std::fputs("\n", stdout);
        std::fputs(lines(fields).c_str(), stdout);
    }
    std::fflush(stdout);  // the figures before the notes, also where both go to a terminal
    const std::string about = f.capture && place.count > 1
                                  ? shown_name + ": capture " + std::to_string(*f.capture)
                                  : shown_name;
    for (const std::string& n : notes)
        std::fprintf(stderr, "tovrix: %s: %s\n", about.c_str(), printable(n).c_str());
    return status;
}

Figures from_trace(const signal::Trace& trace, std::optional<double> tone) {
    const signal::TraceLevels t = signal::analyse_trace(trace, tone);
    Figures f;
    f.format = "spectrum";
    f.samples = trace.hz.size();
    f.carrier_hz = t.carrier_hz;
    f.frequency_hz = t.carrier_hz;
    f.tone_hz = t.tone_hz;
    f.notes = trace.notes;
    if (t.lsb_db && t.usb_db) {
        f.lsb_dbc = *t.lsb_db - t.carrier_db;
        f.usb_dbc = *t.usb_db - t.carrier_db;
    } else if (t.unseen_below_db) {
        // A tone's two sidebands at depth m stand at m / 2 of the carrier.
        const double dbc = *t.unseen_below_db - t.carrier_db;
        f.total_below = 200 * std::pow(10, dbc / 20);
        char text[240];
        std::snprintf(text, sizeof text,
                      "no sideband stands out of the trace's floor (%.1f dBc there): the "
                      "modulation is below %.2g %% for a tone above %.0f Hz (nearer, its "
                      "sidebands would be hidden in the carrier's own lobe), or the carrier "
                      "is unmodulated",
                      dbc, *f.total_below, t.unseen_beyond_hz);
        f.notes.push_back(text);
    } else {
        f.notes.push_back(t.why_no_sidebands);
    }
    return f;
}

// A scope trace of an envelope already detected: its own levels, without the channel.
Figures from_envelope(signal::SampleSource& source, std::optional<double> tone) {
    const signal::DetectedEnvelope d = signal::measure_detected(source, tone);
    Figures f;
    f.format = source.info().format;
    f.rate = source.info().rate;
    f.samples = d.samples;
    f.no_carrier = true;
    f.tone_hz = d.tone_hz;
    f.envelope = core::EnvelopeLevels{d.envelope.e_max, d.envelope.e_car, d.envelope.e_min};
    f.positive_uncertainty = d.positive_uncertainty;
    f.negative_uncertainty = d.negative_uncertainty;
    f.cn_db = d.cn_db;
    f.notes.insert(f.notes.end(), d.notes.begin(), d.notes.end());
    f.notes.push_back(
        "it holds no carrier but an envelope already detected (above 0, and slow against its "
        "rate): read as the envelope itself, E-CAR its mean; the sideband figures need the "
        "carrier");
    return f;
}

Figures figures_of(const signal::Measurement& m) {
    Figures f;
    f.format = m.info.format;
    f.rate = m.info.rate;
    f.samples = m.samples;
    f.carrier_hz = m.carrier.hz;
    // A real signal's 0 Hz is 0 Hz, unless the recording says otherwise.
    if (m.info.real) f.frequency_hz = m.carrier.hz;
    if (m.info.centre_hz) f.frequency_hz = *m.info.centre_hz + m.carrier.hz;
    f.tone_hz = m.tone_hz;
    f.envelope = core::EnvelopeLevels{m.envelope.e_max, m.envelope.e_car, m.envelope.e_min};
    if (m.sidebands) {
        f.lsb_dbc = m.sidebands->lsb_dbc;
        f.usb_dbc = m.sidebands->usb_dbc;
    }
    f.notes = m.notes;
    f.tones_hz = m.tones_hz;
    f.positive_uncertainty = m.positive_uncertainty;
    f.negative_uncertainty = m.negative_uncertainty;
    f.cn_db = m.cn_db;
    f.carrier_drift_hz = m.carrier_drift_hz;
    return f;
}

Figures from_samples(signal::SampleSource& source, const signal::MeasureSettings& settings,
                     const std::optional<std::string>& plot_path = {},
                     const std::string& shown = "") {
    // The pictures read the recording's start again, beside the measurement.
    std::unique_ptr<signal::SampleSource> start;
    if (plot_path) start = source.range(0, source.info().total.value_or(UINT64_MAX));
    if (plot_path && !start)
        throw signal::WrongUse("--plot reads the recording twice: a file, not a pipe");
    ProgressBar bar;
    const signal::Measurement m = signal::measure(
        source, settings,
        [&](std::uint64_t done, std::optional<std::uint64_t> total) { bar.update(done, total); });
    bar.clear();
    Figures f = figures_of(m);
    if (plot_path) f.picture = measure_figure(*start, m, shown);
    return f;
}

}  // namespace

std::vector<Field> measurement_fields(const signal::Measurement& m, bool json,
                                      std::vector<std::string>& notes) {
    const Figures f = figures_of(m);
    notes = f.notes;
    int status = 0;
    return fields_of(f, json, notes, status);
}

int run_measure(const std::string& name, const SignalOptions& o, bool json) {
    if (o.hold || o.interval || o.lines)
        return usage_error("--hold, --interval and --lines are for monitor");
    if (o.metrics || o.metrics_window || o.name)
        return usage_error("--metrics, --metrics-window and --name are for monitor");
    if (o.mask || o.power || o.rbw) return usage_error("--mask, --power and --rbw are for mask");
    if (o.plot && plot::format_of(*o.plot).empty())
        return usage_error("--plot " + printable(*o.plot) +
                           ": a plot is PNG, SVG or PDF, by the name's ending");
    std::optional<double> rate, bandwidth, carrier, tone, sweep, capture;
    std::optional<double> frequency;
    std::string why;
    if (!read_option(o.sweep, "sweep", true, sweep, why) ||
        !read_option(o.capture, "capture", true, capture, why) ||
        !read_option(o.rate, "rate", true, rate, why) ||
        !read_option(o.bandwidth, "bandwidth", true, bandwidth, why) ||
        !read_option(o.carrier, "carrier", false, carrier, why) ||
        !read_option(o.tone, "tone", true, tone, why) || !read_frequency(o, frequency, why))
        return usage_error(why);
    if (sweep && *sweep != std::floor(*sweep))
        return usage_error("--sweep '" + printable(*o.sweep) + "' is not a whole number");
    if (capture && *capture != std::floor(*capture))
        return usage_error("--capture '" + printable(*o.capture) + "' is not a whole number");
    const std::string shown = name == "-" ? "standard input" : printable(name);
    return with_recording_errors(shown, [&] {
        signal::Request request{name, o.format.value_or(""), rate};
        if (sweep) request.sweep = static_cast<std::uint64_t>(*sweep);
        if (capture) request.capture = static_cast<std::uint64_t>(*capture);
        request.recording = o.recording.value_or("");
        request.centre_hz = frequency;
        signal::Recording rec = open_checked(request);
        if (!rec.captures.empty()) {
            // Each capture measured on its own, all before any is printed.
            std::vector<Figures> each;
            for (std::size_t k = 0; k < rec.captures.size(); ++k) {
                try {
                    each.push_back(from_samples(*rec.captures[k], {bandwidth, carrier, tone, 0}));
                } catch (const signal::BadInput& e) {
                    throw signal::BadInput("capture " + std::to_string(k + 1) + ": " + e.what());
                }
                each.back().capture = k + 1;
                each.back().recording = rec.archived;
            }
            each.front().notes.insert(each.front().notes.begin(), rec.notes.begin(),
                                      rec.notes.end());
            int status = 0;
            for (std::size_t k = 0; k < each.size(); ++k)
                status = std::max(status, report(shown, each[k], json, {k, each.size()}));
            return status;
        }
        Figures f;
        if (rec.trace) {
            if (bandwidth || carrier)
                return usage_error(
                    "--bandwidth and --carrier are for recordings, not an analyser's trace");
            if (o.plot) return usage_error("--plot draws recordings, not an analyser's trace");
            f = from_trace(*rec.trace, tone);
        } else if (rec.detected_envelope) {
            if (bandwidth || carrier)
                return usage_error(shown +
                                   ": holds an envelope already detected, with no carrier: "
                                   "--bandwidth and --carrier are for a carrier");
            if (o.plot)
                return usage_error(shown +
                                   ": holds an envelope already detected: --plot draws a "
                                   "carrier's channel");
            f = from_envelope(*rec.samples, tone);
        } else {
            // A stream that may never end ends at Ctrl-C, with the figures of what came.
            auto* raw = dynamic_cast<signal::RawReader*>(rec.samples.get());
            const bool endless = raw && !rec.samples->info().total;
            if (endless) {
                stop_on_signals();
                raw->watch(stop_fd());
            }
            f = from_samples(*rec.samples, {bandwidth, carrier, tone, 0}, o.plot, shown);
            if (endless && stop_requested())
                f.notes.push_back("the stream was cut by a signal: the figures are of its first " +
                                  std::to_string(f.samples) + " samples");
        }
        f.notes.insert(f.notes.begin(), rec.notes.begin(), rec.notes.end());
        f.capture = rec.capture;
        f.recording = rec.archived;
        const int status = report(shown, f, json);
        // After the figures, so that a plot that cannot be written loses none of them.
        if (f.picture) plot::save(*f.picture, *o.plot);
        return status;
    });
}

}  // namespace tvx::cli
