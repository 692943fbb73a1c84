#include "station/report.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "station/alarms.h"
#include "station/utc.h"

namespace tvx::station {

namespace {

using Json = nlohmann::json;

constexpr std::size_t worst_count = 5, quiet_count = 3;
constexpr double longest_interval_s = 86400;  // the monitor's longest --interval

struct Event {
    double utc;
    std::string alarm;
    bool raised;
    double value;
};

// A line of the log, read field by field. The log's own lines are flat objects of
// strings without escapes, numbers, true, false, null and arrays of such strings: those
// are read in place, with no tree built, so that a day's 86 400 lines take a fraction of
// a second; anything else goes through the full JSON parser.
class Line {
  public:
    explicit Line(const std::string& text) : flat_(scan(text)) {
        if (!flat_) tree_ = Json::parse(text, nullptr, false);
    }
    bool object() const { return flat_ || tree_.is_object(); }
    std::optional<double> number(std::string_view key) const {
        if (!flat_) {
            const auto it = tree_.find(key);
            if (it == tree_.end() || !it->is_number()) return {};
            return it->get<double>();
        }
        const Field* f = find(key);
        if (!f || f->kind != Kind::number) return {};
        double v = 0;
        const auto [end, err] = std::from_chars(f->raw.data(), f->raw.data() + f->raw.size(), v);
        if (err != std::errc() || end != f->raw.data() + f->raw.size()) return {};
        return v;
    }
    std::string text(std::string_view key) const {
        if (!flat_) {
            const auto it = tree_.find(key);
            return it != tree_.end() && it->is_string() ? it->get<std::string>() : "";
        }
        const Field* f = find(key);
        return f && f->kind == Kind::string ? std::string(f->raw) : "";
    }
    std::vector<std::string> texts(std::string_view key) const {
        std::vector<std::string> out;
        if (!flat_) {
            const auto it = tree_.find(key);
            if (it != tree_.end() && it->is_array())
                for (const Json& a : *it)
                    if (a.is_string()) out.push_back(a.get<std::string>());
            return out;
        }
        const Field* f = find(key);
        if (!f || f->kind != Kind::strings) return out;
        // The raw text between the brackets: "a","b"
        std::string_view rest = f->raw;
        while (!rest.empty()) {
            const std::size_t close = rest.find('"', 1);
            out.emplace_back(rest.substr(1, close - 1));
            rest.remove_prefix(std::min(rest.size(), close + 2));
        }
        return out;
    }

  private:
    enum class Kind { string, number, other, strings };
    struct Field {
        std::string_view key, raw;
        Kind kind;
    };
    const Field* find(std::string_view key) const {
        for (const Field& f : fields_)
            if (f.key == key) return &f;
        return nullptr;
    }
    // A quoted text without escapes, from just after its opening quote.
    static bool quoted(std::string_view s, std::size_t& at, std::string_view& out) {
        const std::size_t close = s.find_first_of("\"\\", at);
        if (close == std::string_view::npos || s[close] != '"') return false;
        for (std::size_t k = at; k < close; ++k)
            if (static_cast<unsigned char>(s[k]) < 0x20) return false;
        out = s.substr(at, close - at);
        at = close + 1;
        return true;
    }
    bool scan(std::string_view s) {
        std::size_t at = 0;
        if (s.size() < 2 || s[0] != '{' || s.back() != '}') return false;
        at = 1;
        if (s[at] == '}') return at + 1 == s.size();
        for (;;) {
            Field f{};
            if (s[at] != '"') return false;
            ++at;
            if (!quoted(s, at, f.key) || at >= s.size() || s[at] != ':') return false;
            ++at;
            if (at >= s.size()) return false;
            const char c = s[at];
            if (c == '"') {
                ++at;
                if (!quoted(s, at, f.raw)) return false;
                f.kind = Kind::string;
            } else if (c == '[') {
                const std::size_t start = ++at;
                while (at < s.size() && s[at] != ']') {
                    if (s[at] != '"') return false;
                    std::string_view item;
                    ++at;
                    if (!quoted(s, at, item)) return false;
                    if (at < s.size() && s[at] == ',') ++at;
                }
                if (at >= s.size()) return false;
                f.raw = s.substr(start, at - start);
                f.kind = Kind::strings;
                ++at;
            } else {
                const std::size_t end = s.find_first_of(",}", at);
                if (end == std::string_view::npos) return false;
                f.raw = s.substr(at, end - at);
                f.kind = (c == '-' || (c >= '0' && c <= '9')) ? Kind::number : Kind::other;
                if (f.kind == Kind::other && f.raw != "true" && f.raw != "false" && f.raw != "null")
                    return false;
                at = end;
            }
            fields_.push_back(f);
            if (at >= s.size()) return false;
            if (s[at] == '}') return at + 1 == s.size();
            if (s[at] != ',') return false;
            ++at;
        }
    }

    std::vector<Field> fields_;
    bool flat_;
    Json tree_;
};

struct Reader {
    Reader(const ReportSettings& s, Report& report) : settings(s), r(report) {}
    const ReportSettings& settings;
    Report& r;
    std::map<long long, MinuteRow> minutes;
    std::vector<Event> events;
    std::optional<double> first, last;
    int bad_lines = 0;
    std::vector<std::string> names;
    std::vector<double> negative_thresholds, positive_thresholds;
    // What was read, to know a record read again: the alarms and the damage records whole;
    // the intervals, far more, as each minute's stamps (the station's number among the
    // names, then the milliseconds into the minute), kept in order.
    std::unordered_set<std::string> seen;
    std::map<long long, std::vector<std::uint32_t>> stamps;
    std::set<long long> covered;  // the minutes (since 1970) an interval reached
    std::uint64_t repeated = 0;   // records read again, counted once
    std::uint64_t run_clock = 0;  // intervals stamped only by the run that read them

    bool in_period(double t) const {
        return (!settings.from || t > *settings.from) && (!settings.to || t <= *settings.to);
    }

    // A record read before (the same log given twice, rotated logs that overlap): the same
    // station's same event at the same stamp. It is the log's line, not a second one.
    bool again(const Line& j, const std::string& event, const std::string& utc) {
        std::string key = event + '\n' + j.text("name") + '\n' + utc;
        if (event == "alarm") key += '\n' + j.text("alarm") + '\n' + j.text("state");
        if (event == "damage") key += '\n' + j.text("what");
        if (seen.insert(std::move(key)).second) return false;
        ++repeated;
        return true;
    }
    bool interval_again(std::size_t name, double minute, double t) {
        constexpr std::size_t names_kept = 1 << 15;  // a station's number takes the top bits
        if (name >= names_kept) return false;
        const auto key = static_cast<std::uint32_t>(
            (name << 17) + static_cast<std::size_t>(std::llround((t - minute) * 1000)));
        std::vector<std::uint32_t>& those = stamps[static_cast<long long>(minute)];
        // A log's intervals come in their order: almost always the last.
        const auto at = those.empty() || those.back() < key
                            ? those.end()
                            : std::lower_bound(those.begin(), those.end(), key);
        if (at != those.end() && *at == key) {
            ++repeated;
            return true;
        }
        those.insert(at, key);
        return false;
    }

    // One line; false where it is none of the log's.
    bool take(const std::string& line) {
        const Line j(line);
        if (!j.object()) return false;
        const std::string event = j.text("event");
        const std::string utc = j.text("utc");
        const std::optional<double> t = parse_utc(utc);
        if (!t) return false;
        if (event != "hook" && event != "alarm" && event != "damage" && event != "interval")
            return false;
        if (event == "interval" && !j.number("seconds")) return false;
        if (event != "interval" && again(j, event, utc)) return true;
        if (event == "alarm") {
            const std::string state = j.text("state");
            if (state != "raised" && state != "cleared") return false;
            events.push_back(
                {*t, j.text("alarm"), state == "raised", j.number("value").value_or(0)});
            return true;
        }
        if (event == "hook") return true;
        if (event == "damage") {
            if (in_period(*t)) r.damaged_samples += j.number("samples").value_or(0);
            return true;
        }
        if (event != "interval") return false;
        const std::optional<double> seconds = j.number("seconds");
        if (!seconds) return false;
        if (!in_period(*t)) return true;
        const std::string name = j.text("name");
        const auto known = std::find(names.begin(), names.end(), name);
        const auto name_at = static_cast<std::size_t>(known - names.begin());
        if (known == names.end()) names.push_back(name);
        const double m = minute_ending(*t);
        if (interval_again(name_at, m, *t)) return true;
        if (j.text("clock") == "run") ++run_clock;
        for (auto [key, list] : {std::pair{"negative_flash", &negative_thresholds},
                                 std::pair{"positive_flash", &positive_thresholds}})
            if (const auto v = j.number(key);
                v && std::find(list->begin(), list->end(), *v) == list->end())
                list->push_back(*v);
        first = std::min(first.value_or(*t - *seconds), *t - *seconds);
        last = std::max(last.value_or(*t), *t);
        // An interval counts in the minute it ends in, but it monitored each minute it
        // reaches: one begun in the last second of a minute leaves no minute unmonitored.
        for (auto k = static_cast<long long>(
                 std::floor((*t - std::min(*seconds, longest_interval_s)) / 60));
             k <= static_cast<long long>(std::floor((*t - 1e-3) / 60)); ++k)
            covered.insert(k);
        MinuteRow& row = minutes[static_cast<long long>(m)];
        row.minute = m;
        row.seconds += *seconds;
        const double carrier_s = j.number("carrier_s").value_or(0);
        row.carrier_s += carrier_s;
        r.monitored_s += *seconds;
        r.carrier_s += carrier_s;
        if (const auto p = j.number("positive")) {
            row.positive = std::max(row.positive.value_or(*p), *p);
            if (*p > positive_limit) r.positive_over.push_back({*t, *p});
        }
        if (const auto n = j.number("negative"))
            row.negative = std::max(row.negative.value_or(*n), *n);
        if (const auto c = j.number("carrier_dbfs")) {
            row.carrier_sum += *c;
            ++row.carrier_count;
        }
        row.negative_flashes += static_cast<int>(j.number("negative_flashes").value_or(0));
        row.positive_flashes += static_cast<int>(j.number("positive_flashes").value_or(0));
        const std::optional<double> negative_lit = j.number("negative_lit_s");
        if (!negative_lit) ++r.without_lit;
        row.negative_lit_s += negative_lit.value_or(0);
        row.positive_lit_s += j.number("positive_lit_s").value_or(0);
        if (line.find("\"alarms\":[]") == std::string::npos)
            for (const std::string& a : j.texts("alarms"))
                if (std::find(row.alarms.begin(), row.alarms.end(), a) == row.alarms.end())
                    row.alarms.push_back(a);
        return true;
    }

    void read(const std::string& path) {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f) {
            r.unreadable.push_back(path + ": cannot be read (" + std::strerror(errno) + ")");
            return;
        }
        gzbuffer(f, 1 << 17);
        std::string pending;
        std::vector<char> buf(1 << 17);
        std::uint64_t number = 0, good = 0;
        int bad_here = 0;
        const auto line_done = [&](const std::string& line) {
            ++number;
            if (line.empty()) return;
            if (take(line)) {
                ++good;
                ++r.lines;
            } else {
                ++bad_here;
                if (bad_here <= 3)
                    r.notes.push_back(path + ":" + std::to_string(number) +
                                      ": not a line of the monitor's log, left out");
            }
        };
        for (;;) {
            const int n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()));
            if (n < 0) {
                int err = 0;
                const char* why = gzerror(f, &err);
                r.unreadable.push_back(path + ": cannot be read (" +
                                       (err == Z_ERRNO ? std::strerror(errno) : why) + ")");
                gzclose(f);
                return;
            }
            if (n == 0) break;
            std::size_t start = 0;
            for (int k = 0; k < n; ++k) {
                if (buf[static_cast<std::size_t>(k)] != '\n') continue;
                pending.append(buf.data() + start, static_cast<std::size_t>(k) - start);
                line_done(pending);
                pending.clear();
                start = static_cast<std::size_t>(k) + 1;
            }
            pending.append(buf.data() + start, static_cast<std::size_t>(n) - start);
        }
        gzclose(f);
        // A line the monitor was writing when it was stopped.
        if (!pending.empty()) {
            ++number;
            if (take(pending)) {
                ++good;
                ++r.lines;
            } else {
                r.notes.push_back(path + ": its last line is torn (" +
                                  std::to_string(pending.size()) + " bytes), left out");
            }
        }
        if (bad_here > 3)
            r.notes.push_back(path + ": " + std::to_string(bad_here) +
                              " lines in all are not the monitor's log, left out");
        bad_lines += bad_here;
        if (good == 0 && number > 0)
            r.unreadable.push_back(path + ": holds no line of the monitor's log");
    }
};

}  // namespace

std::string duration_text(double s) {
    const long long whole = std::llround(s);
    char buf[64];
    if (whole >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld h %02lld min %02lld s", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else if (whole >= 60) {
        std::snprintf(buf, sizeof buf, "%lld min %02lld s", whole / 60, whole % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld s", whole);
    }
    return buf;
}

std::string lit_text(double s) {
    if (s >= 59.995) return duration_text(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

namespace {

std::string minutes_text(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void read_mask(const std::string& path, Report& r) {
    std::ifstream in(path);
    const Json j = in ? Json::parse(in, nullptr, false) : Json();
    if (!in || !j.is_object() || !j.contains("verdict") || !j["verdict"].is_string()) {
        r.unreadable.push_back(path +
                               (in ? ": holds no mask check's verdict" : ": cannot be read"));
        return;
    }
    r.mask_verdict = j["verdict"].get<std::string>();
}

}  // namespace

Report make_report(const std::vector<std::string>& paths, const ReportSettings& settings) {
    Report r;
    r.frequent = settings.frequent;
    Reader reader(settings, r);
    for (const std::string& p : paths) reader.read(p);
    if (settings.mask) read_mask(*settings.mask, r);

    for (std::size_t k = 0; k < reader.names.size(); ++k)
        r.name += (k ? ", " : "") + reader.names[k];
    if (!reader.negative_thresholds.empty())
        r.negative_flash =
            *std::min_element(reader.negative_thresholds.begin(), reader.negative_thresholds.end());
    if (!reader.positive_thresholds.empty())
        r.positive_flash =
            *std::max_element(reader.positive_thresholds.begin(), reader.positive_thresholds.end());
    r.period_known = settings.from || settings.to || reader.first;
    r.from = settings.from.value_or(reader.first.value_or(settings.to.value_or(0)));
    r.to = settings.to.value_or(reader.last.value_or(r.from));

    r.minutes.reserve(reader.minutes.size());
    for (auto& [key, row] : reader.minutes) {
        if (row.carrier_count) row.carrier_dbfs = row.carrier_sum / row.carrier_count;
        r.minutes.push_back(std::move(row));
    }
    if (r.to > r.from) {
        const auto first_minute = static_cast<long long>(std::floor(r.from / 60));
        const auto last_minute = static_cast<long long>(std::floor((r.to - 1e-6) / 60));
        const auto covered = static_cast<long long>(std::distance(
            reader.covered.lower_bound(first_minute), reader.covered.upper_bound(last_minute)));
        r.unmonitored_minutes =
            static_cast<int>(std::max(0LL, last_minute - first_minute + 1 - covered));
    }
    // A lamp lit for longer than the frequent flashes' holds is held lit, not flashing.
    const double held_s = settings.frequent * lamp_hold_s + 1e-6;
    for (std::size_t k = 0; k < r.minutes.size(); ++k) {
        const MinuteRow& m = r.minutes[k];
        if (m.negative_flashes > settings.frequent) r.frequent_minutes.push_back(k);
        r.negative_lit_s += m.negative_lit_s;
        r.positive_lit_s += m.positive_lit_s;
        if (m.negative_lit_s > held_s) r.negative_held.push_back(k);
        if (m.positive_lit_s > held_s) r.positive_held.push_back(k);
    }

    // The worst minutes: the most negative flashes, then the highest positive peak; those
    // with a flash, or else the few with the highest peaks.
    std::vector<std::size_t> order, flashed;
    for (std::size_t k = 0; k < r.minutes.size(); ++k) {
        const MinuteRow& m = r.minutes[k];
        if (!m.negative && !m.positive) continue;
        order.push_back(k);
        if (m.negative_flashes > 0 || m.positive_flashes > 0) flashed.push_back(k);
    }
    if (!flashed.empty()) order = flashed;
    const auto worse = [&](std::size_t a, std::size_t b) {
        const MinuteRow &x = r.minutes[a], &y = r.minutes[b];
        if (x.negative_flashes != y.negative_flashes)
            return x.negative_flashes > y.negative_flashes;
        if (x.positive.value_or(0) != y.positive.value_or(0))
            return x.positive.value_or(0) > y.positive.value_or(0);
        return x.minute < y.minute;
    };
    const std::size_t n = std::min(flashed.empty() ? quiet_count : worst_count, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                      worse);
    r.worst.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));

    // The alarms, raised to cleared, within the period.
    std::stable_sort(reader.events.begin(), reader.events.end(),
                     [](const Event& a, const Event& b) { return a.utc < b.utc; });
    std::map<std::string, Event> open;
    const auto close = [&](const Event& raised, std::optional<double> cleared) {
        const double end = std::min(cleared.value_or(r.to), r.to);
        const double start = std::max(raised.utc, r.from);
        if (end < start || (cleared && *cleared <= r.from)) return;
        r.alarms.push_back({raised.alarm, raised.utc, cleared, end - start, raised.value});
    };
    for (const Event& e : reader.events) {
        if (e.utc > r.to) break;
        const auto it = open.find(e.alarm);
        if (e.raised) {
            if (it == open.end()) open.emplace(e.alarm, e);
        } else if (it != open.end()) {
            close(it->second, e.utc);
            open.erase(it);
        }
    }
    for (const auto& [name, e] : open) close(e, std::nullopt);
    std::stable_sort(r.alarms.begin(), r.alarms.end(),
                     [](const AlarmSpan& a, const AlarmSpan& b) { return a.raised < b.raised; });

    // The verdict: a breach outweighs what could not be judged; an input unread, both.
    if (!r.frequent_minutes.empty())
        r.reasons.push_back("negative peaks recurred more than " +
                            std::to_string(settings.frequent) + " times a minute in " +
                            minutes_text(r.frequent_minutes.size(), "minute", "minutes"));
    if (!r.positive_over.empty())
        r.reasons.push_back("positive peaks passed 125 % " +
                            minutes_text(r.positive_over.size(), "time", "times"));
    for (const auto& [held, lit_s, lamp] :
         {std::tuple{&r.negative_held, &MinuteRow::negative_lit_s, "negative lamp (100 %)"},
          std::tuple{&r.positive_held, &MinuteRow::positive_lit_s, "positive lamp (125 %)"}}) {
        if (held->empty()) continue;
        double lit = 0;
        for (const std::size_t k : *held) lit += r.minutes[k].*lit_s;
        r.reasons.push_back("sustained overmodulation: the " + std::string(lamp) +
                            " was held lit " + lit_text(lit) + " in " +
                            minutes_text(held->size(), "minute", "minutes"));
    }
    if (r.mask_verdict == "fail") r.reasons.push_back("the emission mask was breached");
    const bool breached = !r.reasons.empty();
    std::vector<std::string> unjudged;
    if (r.minutes.empty())
        unjudged.push_back(r.period_known ? "nothing was monitored in the period"
                                          : "the logs hold no interval of the monitor");
    if (!r.minutes.empty() && r.unmonitored_minutes > 0)
        unjudged.push_back(minutes_text(static_cast<std::size_t>(r.unmonitored_minutes),
                                        "minute of the period was", "minutes of the period were") +
                           " not monitored");
    if (reader.bad_lines > 0)
        unjudged.push_back(
            minutes_text(static_cast<std::size_t>(reader.bad_lines), "line", "lines") +
            " of the logs could not be read");
    if (r.mask_verdict && *r.mask_verdict != "pass" && *r.mask_verdict != "fail")
        unjudged.push_back("the emission mask was not judged in part");
    if (r.without_lit > 0)
        r.notes.push_back(
            minutes_text(static_cast<std::size_t>(r.without_lit), "interval", "intervals") +
            " of the logs do not say how long the lamps were lit (an "
            "older monitor wrote them): the lit times leave them out");
    if (reader.repeated > 0)
        r.notes.push_back(minutes_text(static_cast<std::size_t>(reader.repeated), "record stands",
                                       "records stand") +
                          " more than once in the logs (the same station's at the "
                          "same UTC: a log given twice, or rotated logs that overlap): each "
                          "counted once");
    if (reader.run_clock > 0)
        r.notes.push_back(minutes_text(static_cast<std::size_t>(reader.run_clock), "interval is",
                                       "intervals are") +
                          " stamped by the run that read them (a file that names "
                          "no start): their UTC is when the monitor read it, not when it was on "
                          "the air");
    if (r.negative_flash != 99.5 && r.negative_flash != negative_limit)
        r.notes.push_back("the negative flashes were counted at " +
                          std::to_string(r.negative_flash).substr(0, 5) +
                          " %, not at the limit of 100 %");
    if (!breached) r.reasons = unjudged;
    r.verdict = !r.unreadable.empty() ? Verdict::unreadable
                : breached            ? Verdict::breached
                : !unjudged.empty()   ? Verdict::not_judged
                                      : Verdict::kept;
    if (!r.unreadable.empty())
        r.reasons.insert(r.reasons.begin(), r.unreadable.begin(), r.unreadable.end());
    return r;
}

}  // namespace tvx::station
