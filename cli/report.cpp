// tovrix report: the monitor's logs over a period, judged against the limits, as text or
// JSON, and as a plot.
#include "station/report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/output.h"
#include "core/forms.h"
#include "plot/plot.h"
#include "station/utc.h"

namespace tvx::cli {

namespace {

constexpr std::size_t listed = 20;  // of the frequent minutes and the peaks, in the text

std::string minute_text(double m) {
    return station::utc_text(m).substr(0, 16) + "Z";
}
std::string second_text(double t) {
    return station::utc_text(t).substr(0, 19) + "Z";
}
std::string pct(const std::optional<double>& v) {
    return v ? core::fixed(*v, 0, 2) : "-";
}

const char* verdict_text(station::Verdict v) {
    switch (v) {
        case station::Verdict::kept:
            return "the limits were kept";
        case station::Verdict::breached:
            return "the limits were breached";
        case station::Verdict::not_judged:
            return "nothing breached, but not all could be judged";
        case station::Verdict::unreadable:
            return "an input could not be read";
    }
    return "";
}
const char* verdict_word(station::Verdict v) {
    switch (v) {
        case station::Verdict::kept:
            return "kept";
        case station::Verdict::breached:
            return "breached";
        case station::Verdict::not_judged:
            return "not judged";
        case station::Verdict::unreadable:
            return "unreadable";
    }
    return "";
}

void minute_rows(const station::Report& r, const std::vector<std::size_t>& which) {
    Table t(
        {"minute", "neg_flashes", "pos_flashes", "negative", "positive", "carrier_dbfs", "alarms"});
    std::vector<std::vector<Field>> rows;
    for (const std::size_t k : which) {
        const station::MinuteRow& m = r.minutes[k];
        std::string alarms;
        for (const std::string& a : m.alarms) alarms += (alarms.empty() ? "" : ",") + a;
        rows.push_back({word("minute", ""), word("n", ""), word("p", ""), word("neg", ""),
                        word("pos", ""), word("c", ""), word("a", "")});
        const std::string texts[] = {minute_text(m.minute),
                                     std::to_string(m.negative_flashes),
                                     std::to_string(m.positive_flashes),
                                     pct(m.negative),
                                     pct(m.positive),
                                     pct(m.carrier_dbfs),
                                     alarms.empty() ? "-" : alarms};
        for (std::size_t c = 0; c < 7; ++c) rows.back()[c].text = texts[c];
        t.measure(rows.back());
    }
    std::printf("  %s", t.heading_line().c_str());
    for (const auto& row : rows) std::printf("  %s", t.line(row).c_str());
}

void print_text(const station::Report& r, bool all_minutes) {
    if (r.period_known) {
        std::printf("report of %s, %s to %s\n",
                    r.name.empty() ? "the logs" : printable(r.name).c_str(),
                    minute_text(r.from).c_str(), minute_text(r.to).c_str());
    } else {
        std::printf("report of the logs: no interval was found in them\n");
    }
    std::printf("  monitored          %s of %s\n", station::duration_text(r.monitored_s).c_str(),
                station::duration_text(r.to - r.from).c_str());
    std::printf("  without carrier    %s\n",
                station::duration_text(r.monitored_s - r.carrier_s).c_str());
    if (r.unmonitored_minutes > 0)
        std::printf("  not monitored      %d minute%s\n", r.unmonitored_minutes,
                    r.unmonitored_minutes == 1 ? "" : "s");
    if (r.damaged_samples > 0)
        std::printf("  damaged samples    %.0f (mended, left out of the figures)\n",
                    r.damaged_samples);
    int negatives = 0, positives = 0;
    std::optional<double> top_pos, top_neg;
    for (const station::MinuteRow& m : r.minutes) {
        negatives += m.negative_flashes;
        positives += m.positive_flashes;
        if (m.positive) top_pos = std::max(top_pos.value_or(*m.positive), *m.positive);
        if (m.negative) top_neg = std::max(top_neg.value_or(*m.negative), *m.negative);
    }
    std::printf("  negative flashes   %d (at %s %%)\n", negatives,
                core::fixed(r.negative_flash, 0, 1).c_str());
    std::printf("  positive flashes   %d (at %s %%)\n", positives,
                core::fixed(r.positive_flash, 0, 1).c_str());
    std::printf("  highest peaks      negative %s %%, positive %s %%\n", pct(top_neg).c_str(),
                pct(top_pos).c_str());
    std::printf("  negative lamp lit  %s (at %s %%)\n", station::lit_text(r.negative_lit_s).c_str(),
                core::fixed(r.negative_flash, 0, 1).c_str());
    std::printf("  positive lamp lit  %s (past %s %%)\n",
                station::lit_text(r.positive_lit_s).c_str(),
                core::fixed(r.positive_flash, 0, 1).c_str());

    std::printf("\nminutes with more than %d negative flashes: %zu\n", r.frequent,
                r.frequent_minutes.size());
    for (std::size_t k = 0; k < r.frequent_minutes.size() && k < listed; ++k) {
        const station::MinuteRow& m = r.minutes[r.frequent_minutes[k]];
        std::printf("  %s  %d flashes, negative %s %%\n", minute_text(m.minute).c_str(),
                    m.negative_flashes, pct(m.negative).c_str());
    }
    if (r.frequent_minutes.size() > listed)
        std::printf("  and %zu more\n", r.frequent_minutes.size() - listed);
    if (!r.negative_held.empty()) {
        std::printf("minutes with the negative lamp held lit: %zu\n", r.negative_held.size());
        for (std::size_t k = 0; k < r.negative_held.size() && k < listed; ++k) {
            const station::MinuteRow& m = r.minutes[r.negative_held[k]];
            std::printf("  %s  lit %s of %s\n", minute_text(m.minute).c_str(),
                        station::lit_text(m.negative_lit_s).c_str(),
                        station::lit_text(m.seconds).c_str());
        }
        if (r.negative_held.size() > listed)
            std::printf("  and %zu more\n", r.negative_held.size() - listed);
    }
    std::printf("positive peaks past 125 %%: %zu\n", r.positive_over.size());
    for (std::size_t k = 0; k < r.positive_over.size() && k < listed; ++k)
        std::printf("  %s  %s %%\n", second_text(r.positive_over[k].utc).c_str(),
                    core::fixed(r.positive_over[k].percent, 0, 2).c_str());
    if (r.positive_over.size() > listed)
        std::printf("  and %zu more\n", r.positive_over.size() - listed);

    std::printf("alarms: %zu\n", r.alarms.size());
    for (const station::AlarmSpan& a : r.alarms)
        std::printf("  %-15s %s to %s  %s\n", a.alarm.c_str(), second_text(a.raised).c_str(),
                    a.cleared ? second_text(*a.cleared).c_str() : "the end (still raised)",
                    station::duration_text(a.seconds).c_str());
    if (r.mask_verdict) std::printf("emission mask: %s\n", r.mask_verdict->c_str());

    if (!r.worst.empty()) {
        std::printf("\nworst minutes\n");
        minute_rows(r, r.worst);
    }
    std::printf("\nverdict: %s\n", verdict_text(r.verdict));
    for (const std::string& why : r.reasons) std::printf("  %s\n", printable(why).c_str());
    if (all_minutes && !r.minutes.empty()) {
        std::printf("\nper minute\n");
        std::vector<std::size_t> all(r.minutes.size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
        minute_rows(r, all);
    }
}

nlohmann::ordered_json json_of(const station::Report& r) {
    using J = nlohmann::ordered_json;
    const auto opt = [](const std::optional<double>& v) { return v ? J(*v) : J(); };
    J j;
    j["name"] = r.name;
    j["from"] = r.period_known ? J(station::utc_text(r.from)) : J();
    j["to"] = r.period_known ? J(station::utc_text(r.to)) : J();
    j["monitored_s"] = std::round(r.monitored_s * 1000) / 1000;
    j["without_carrier_s"] = std::round((r.monitored_s - r.carrier_s) * 1000) / 1000;
    j["unmonitored_minutes"] = r.unmonitored_minutes;
    j["damaged_samples"] = r.damaged_samples;
    j["frequent"] = r.frequent;
    j["negative_flash"] = r.negative_flash;
    j["positive_flash"] = r.positive_flash;
    j["verdict"] = verdict_word(r.verdict);
    j["status"] = static_cast<int>(r.verdict);
    j["reasons"] = r.reasons;
    const auto minute = [&](const station::MinuteRow& m) {
        return J{{"minute", minute_text(m.minute)},
                 {"positive", opt(m.positive)},
                 {"negative", opt(m.negative)},
                 {"negative_flashes", m.negative_flashes},
                 {"positive_flashes", m.positive_flashes},
                 {"negative_lit_s", std::round(m.negative_lit_s * 1000) / 1000},
                 {"positive_lit_s", std::round(m.positive_lit_s * 1000) / 1000},
                 {"seconds", m.seconds},
                 {"carrier_s", m.carrier_s},
                 {"carrier_dbfs", opt(m.carrier_dbfs)},
                 {"alarms", m.alarms}};
    };
    j["worst_minutes"] = J::array();
    for (const std::size_t k : r.worst) j["worst_minutes"].push_back(minute(r.minutes[k]));
    j["frequent_minutes"] = J::array();
    for (const std::size_t k : r.frequent_minutes)
        j["frequent_minutes"].push_back(minute_text(r.minutes[k].minute));
    j["negative_lit_s"] = std::round(r.negative_lit_s * 1000) / 1000;
    j["positive_lit_s"] = std::round(r.positive_lit_s * 1000) / 1000;
    for (const auto& [key, held] : {std::pair{"negative_held_minutes", &r.negative_held},
                                    std::pair{"positive_held_minutes", &r.positive_held}}) {
        j[key] = J::array();
        for (const std::size_t k : *held) j[key].push_back(minute_text(r.minutes[k].minute));
    }
    j["positive_over_125"] = J::array();
    for (const station::Peak& p : r.positive_over)
        j["positive_over_125"].push_back(
            {{"utc", station::utc_text(p.utc)}, {"percent", p.percent}});
    j["alarms"] = J::array();
    for (const station::AlarmSpan& a : r.alarms)
        j["alarms"].push_back({{"alarm", a.alarm},
                               {"raised", station::utc_text(a.raised)},
                               {"cleared", a.cleared ? J(station::utc_text(*a.cleared)) : J()},
                               {"seconds", std::round(a.seconds * 1000) / 1000}});
    j["mask"] = r.mask_verdict ? J(*r.mask_verdict) : J();
    j["notes"] = r.notes;
    j["minutes"] = J::array();
    for (const station::MinuteRow& m : r.minutes) j["minutes"].push_back(minute(m));
    return j;
}

plot::Color alarm_color(const std::string& alarm) {
    if (alarm == "overmodulation") return {0.85, 0.10, 0.10, 0.22};
    if (alarm == "low-modulation") return {0.50, 0.20, 0.65, 0.22};
    if (alarm == "carrier-loss") return {0.30, 0.30, 0.30, 0.25};
    if (alarm == "no-signal") return {0.05, 0.05, 0.05, 0.35};
    if (alarm == "carrier-shift") return {0.90, 0.50, 0.05, 0.25};
    return {0.55, 0.35, 0.15, 0.25};
}

plot::Figure report_figure(const station::Report& r) {
    plot::Figure f;
    f.width = 1400;
    f.height = 900;
    f.title = (r.name.empty() ? std::string("Modulation") : r.name) + ", " +
              (r.period_known ? minute_text(r.from) + " to " + minute_text(r.to)
                              : std::string("no interval found")) +
              ": " + verdict_text(r.verdict);
    const plot::Range x{r.from, std::max(r.to, r.from + 60)};
    plot::Trace pos = plot::trace({}, {}, plot::colors::red, "highest positive peak");
    plot::Trace neg = plot::trace({}, {}, plot::colors::blue, "highest negative peak");
    plot::Trace nflash =
        plot::trace({}, {}, plot::colors::blue, "negative flashes", plot::Style::bars);
    plot::Trace pflash =
        plot::trace({}, {}, plot::colors::red, "positive flashes", plot::Style::bars);
    plot::Trace carrier = plot::trace({}, {}, plot::colors::green, "carrier level");
    for (std::size_t k = 0; k < r.minutes.size(); ++k) {
        const station::MinuteRow& m = r.minutes[k];
        // A minute without a line breaks the traces.
        if (k > 0 && m.minute - r.minutes[k - 1].minute > 60.5)
            for (plot::Trace* t : {&pos, &neg, &carrier}) {
                t->x.push_back(m.minute - 30);
                t->y.push_back(NAN);
            }
        const double mid = m.minute + 30;
        pos.x.push_back(mid);
        pos.y.push_back(m.positive.value_or(NAN));
        neg.x.push_back(mid);
        neg.y.push_back(m.negative.value_or(NAN));
        nflash.x.push_back(m.minute);
        nflash.y.push_back(m.negative_flashes);
        pflash.x.push_back(m.minute);
        pflash.y.push_back(m.positive_flashes);
        carrier.x.push_back(mid);
        carrier.y.push_back(m.carrier_dbfs.value_or(NAN));
    }
    plot::Panel peaks;
    peaks.title = "Peaks per minute";
    peaks.x.range = x;
    peaks.x.utc = true;
    peaks.y.label = "percent";
    double top = 140;
    for (const station::MinuteRow& m : r.minutes) top = std::max(top, m.positive.value_or(0) + 5);
    peaks.y.range = plot::Range{0, top};
    for (const station::AlarmSpan& a : r.alarms)
        peaks.bands.push_back(plot::band(std::max(a.raised, r.from), a.cleared.value_or(r.to),
                                         alarm_color(a.alarm), a.alarm));
    peaks.traces = {neg, pos};
    peaks.levels.push_back(plot::horizontal(station::negative_limit, plot::colors::black, "100 %"));
    peaks.levels.push_back(
        plot::horizontal(station::positive_limit, plot::colors::orange, "125 %"));
    plot::Panel flashes;
    flashes.title = "Flashes per minute";
    flashes.x.range = x;
    flashes.x.utc = true;
    flashes.y.label = "flashes";
    flashes.traces = {nflash, pflash};
    flashes.levels.push_back(plot::horizontal(r.frequent, plot::colors::grey,
                                              "frequent: " + std::to_string(r.frequent)));
    plot::Panel level;
    level.title = "Carrier level";
    level.x.range = x;
    level.x.utc = true;
    level.x.label = "UTC";
    level.y.label = "dBFS";
    level.traces = {carrier};
    f.rows.push_back(plot::Row{3, {peaks}});
    f.rows.push_back(plot::Row{1.5, {flashes}});
    f.rows.push_back(plot::Row{1.3, {level}});
    return f;
}

}  // namespace

int run_report(const std::vector<const char*>& logs, const SignalOptions& o, bool json) {
    if (o.format || o.rate || o.bandwidth || o.carrier || o.tone || o.hold || o.interval ||
        o.lines || o.power || o.rbw || o.name || o.metrics || o.metrics_window || o.sweep ||
        o.recording || o.capture)
        return usage_error("report takes --from, --to, --frequent, --mask, --plot and --json");
    if (o.first_watchdog) return usage_error("--" + *o.first_watchdog + " is for monitor");
    if (logs.empty()) return usage_error("report takes one or more logs");
    station::ReportSettings s;
    for (const auto& [text, slot, what] :
         {std::tuple{&o.from, &s.from, "--from"}, std::tuple{&o.to, &s.to, "--to"}}) {
        if (!*text) continue;
        *slot = station::parse_utc(**text);
        if (!*slot)
            return usage_error(std::string(what) + " '" + printable(**text) +
                               "' is no UTC time (2026-12-31T14:00Z)");
    }
    if (s.from && s.to && *s.to <= *s.from) return usage_error("--to comes before --from");
    if (o.frequent) {
        const std::optional<double> n = option_number(*o.frequent);
        if (!n || *n < 0 || *n > 6000 || *n != std::floor(*n))
            return usage_error("--frequent is a whole number of flashes a minute, 0 to 6000");
        s.frequent = static_cast<int>(*n);
    }
    if (o.plot && plot::format_of(*o.plot).empty())
        return usage_error("--plot " + printable(*o.plot) +
                           ": a plot is PNG, SVG or PDF, by the name's ending");
    s.mask = o.mask;
    std::vector<std::string> paths(logs.begin(), logs.end());
    const station::Report r = station::make_report(paths, s);
    if (json) {
        std::printf("%s\n",
                    json_of(r)
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                        .c_str());
    } else {
        print_text(r, true);
    }
    std::fflush(stdout);
    for (const std::string& n : r.notes) std::fprintf(stderr, "tovrix: %s\n", printable(n).c_str());
    for (const std::string& n : r.unreadable)
        std::fprintf(stderr, "tovrix: %s\n", printable(n).c_str());
    int status = static_cast<int>(r.verdict);
    if (o.plot) {
        try {
            plot::save(report_figure(r), *o.plot);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "tovrix: %s\n", printable(e.what()).c_str());
            status = static_cast<int>(station::Verdict::unreadable);
        }
    }
    return status;
}

}  // namespace tvx::cli
