#include "signal/csv_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

namespace tvx::signal {

namespace {

constexpr std::size_t longest_line = 1u << 20;
constexpr std::size_t most_header_lines = 10000;
constexpr std::size_t largest_trace = 10'000'000;
// Lines of numbers read before the scope's rate is taken from their times.
constexpr std::size_t rate_lines = 1024;
// Lines of settings beside the trace read for what they say of its columns.
constexpr std::size_t settings_lines = 64;
// The most of a field a message quotes.
constexpr std::size_t quoted = 40;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string quote(std::string_view field) {
    field = trim(field);
    std::string text(field.substr(0, quoted));
    if (field.size() > quoted) text += "...";
    return "'" + text + "'";
}

// A finite number and nothing else; a decimal comma where the columns are not split by
// commas.
std::optional<double> number(std::string_view field, char separator) {
    field = trim(field);
    std::string text(field);
    if (separator != ',') std::replace(text.begin(), text.end(), ',', '.');
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

using Fields = std::vector<std::string_view>;

Fields fields_of(std::string_view line, char separator) {
    Fields fields;
    for (;;) {
        const std::size_t at = line.find(separator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + 1);
    }
    return fields;
}

bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"'; });
}

struct Row {
    double x, y;
};

// The columns at column and the one after it, as numbers.
std::optional<Row> row_at(const Fields& fields, std::size_t column, char separator) {
    if (column + 1 >= fields.size()) return std::nullopt;
    const std::optional<double> x = number(fields[column], separator);
    const std::optional<double> y = number(fields[column + 1], separator);
    if (!x || !y) return std::nullopt;
    return Row{*x, *y};
}

// Settings in columns of their own before the trace, each a name, a value and a unit, as
// some scopes write them: the trace is then the last two fields that hold anything, both
// numbers, after at least three others that are empty or not all numbers.
std::optional<std::size_t> beside_settings(const Fields& fields, char separator) {
    std::size_t last = fields.size();
    while (last > 0 && blank(fields[last - 1])) --last;
    if (last < 5) return std::nullopt;
    const std::size_t column = last - 2;
    if (!row_at(fields, column, separator)) return std::nullopt;
    bool text = false, all_blank = true;
    for (std::size_t k = 0; k < column; ++k) {
        if (blank(fields[k])) continue;
        all_blank = false;
        text = text || !number(fields[k], separator);
    }
    if (!text && !all_blank) return std::nullopt;
    return column;
}

bool digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// rtl_power's line: a date (2026-12-31), a time (14:03:05), Hz low, Hz high, Hz step,
// samples, then a level a bin.
bool sweep_line(const Fields& f) {
    if (f.size() < 7) return false;
    const std::string_view date = trim(f[0]), clock = trim(f[1]);
    const bool dated = date.size() == 10 && digits(date, 0, 4) && date[4] == '-' &&
                       digits(date, 5, 2) && date[7] == '-' && digits(date, 8, 2);
    const bool timed = clock.size() == 8 && digits(clock, 0, 2) && clock[2] == ':' &&
                       digits(clock, 3, 2) && clock[5] == ':' && digits(clock, 6, 2);
    if (!dated || !timed) return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (!number(f[i], ',')) return false;
    return true;
}

// The micro sign (UTF-8, or Latin-1) and the Greek mu as u, so that a unit in uV reads as
// one word.
std::string with_u(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if ((c == 0xc2 && next == 0xb5) || (c == 0xce && next == 0xbc)) {
            out += 'u';
            ++i;
        } else if (c == 0xb5) {
            out += 'u';
        } else {
            out += line[i];
        }
    }
    return out;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : with_u(line)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string line_text(std::uint64_t n) {
    return "line " + std::to_string(n);
}

struct Unit {
    const char* word;
    const char* name;
    double per_decade = 0;  // linear units: 20 for an amplitude, 10 for a power
    const char* as_db = "";
};
constexpr Unit units[] = {
    {"dbm", "dBm"},
    {"dbc", "dBc"},
    {"dbuv", "dBuV"},
    {"dbv", "dBV"},
    {"dbmv", "dBmV"},
    {"dbw", "dBW"},
    {"db", "dB"},
    {"v", "V", 20, "dBV"},
    {"mv", "mV", 20, "dBmV"},
    {"uv", "uV", 20, "dBuV"},
    {"w", "W", 10, "dBW"},
    {"mw", "mW", 10, "dBm"},
};

const Unit* unit_named(const std::string& name) {
    for (const Unit& u : units)
        if (name == u.name) return &u;
    return nullptr;
}

// Levels that look like dB: some below 0, which no voltage or power is; or a highest that
// stands less than 100 times above the median, where a linear trace's carrier stands
// orders of magnitude above its floor.
bool looks_like_db(std::vector<double> levels) {
    if (std::any_of(levels.begin(), levels.end(), [](double v) { return v < 0; })) return true;
    const double top = *std::max_element(levels.begin(), levels.end());
    const auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    return *middle > 0 && top < 100 * *middle;
}

}  // namespace

HeaderSense read_header(const std::vector<std::string>& header_lines) {
    struct Word {
        const char* word;
        TraceKind kind;
        double scale;
    };
    constexpr Word known[] = {
        {"hz", TraceKind::spectrum, 1},    {"khz", TraceKind::spectrum, 1e3},
        {"mhz", TraceKind::spectrum, 1e6}, {"ghz", TraceKind::spectrum, 1e9},
        {"freq", TraceKind::spectrum, 1},  {"frequency", TraceKind::spectrum, 1},
        {"s", TraceKind::scope, 1},        {"sec", TraceKind::scope, 1},
        {"second", TraceKind::scope, 1},   {"seconds", TraceKind::scope, 1},
        {"time", TraceKind::scope, 1},     {"ms", TraceKind::scope, 1e-3},
        {"us", TraceKind::scope, 1e-6},    {"ns", TraceKind::scope, 1e-9},
    };
    HeaderSense sense;
    // The line just above the numbers names the columns; earlier lines are looked at only
    // when it says nothing. A level in V or W is taken only from the line of the columns'
    // names or a line that speaks of units: a lone V or W elsewhere may mean anything.
    bool nearest = true;
    for (auto line = header_lines.rbegin(); line != header_lines.rend(); ++line) {
        const std::vector<std::string> words = words_of(*line);
        const bool of_units =
            nearest || std::any_of(words.begin(), words.end(), [](const std::string& w) {
                return w == "unit" || w == "units" || (w.size() > 4 && w.ends_with("unit"));
            });
        nearest = false;
        for (const std::string& w : words)
            for (const Unit& u : units)
                if (sense.level_unit.empty() && w == u.word && (u.per_decade == 0 || of_units))
                    sense.level_unit = u.name;
        if (sense.kind != TraceKind::unknown) continue;
        for (const std::string& w : words) {
            for (const Word& k : known) {
                if (w != k.word) continue;
                // A unit after a name (freq ... MHz) refines the scale of the same kind.
                if (sense.kind == TraceKind::unknown) {
                    sense.kind = k.kind;
                    sense.scale = k.scale;
                } else if (sense.kind == k.kind && k.scale != 1) {
                    sense.scale = k.scale;
                }
            }
        }
    }
    // A unit in brackets that is none of these, as the columns' names show it.
    if (sense.level_unit.empty() && !header_lines.empty()) {
        const std::string& names = header_lines.back();
        const std::size_t open = names.find_last_of("[(");
        const std::size_t close = names.find_first_of("])", open == std::string::npos ? 0 : open);
        if (open != std::string::npos && close != std::string::npos) {
            const std::string seen(
                trim(std::string_view(names).substr(open + 1, close - open - 1)));
            const std::vector<std::string> words = words_of(seen);
            const bool of_x =
                words.size() == 1 && std::any_of(std::begin(known), std::end(known),
                                                 [&](const Word& k) { return words[0] == k.word; });
            if (!seen.empty() && !of_x) sense.unknown_unit = seen.substr(0, quoted);
        }
    }
    // The resolution bandwidth, as analysers write it beside the trace: RBW 300 Hz,
    // "Resolution Bandwidth",3.000000e+02, RBW;1 kHz.
    for (const std::string& line : header_lines) {
        std::string lower;
        for (const char c : line)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t at = std::string::npos;
        for (const char* name : {"rbw", "resolution bandwidth", "res bw"})
            if (const std::size_t f = lower.find(name);
                f != std::string::npos && at == std::string::npos)
                at = f + std::strlen(name);
        if (at == std::string::npos || sense.rbw_hz) continue;
        const std::size_t digit = lower.find_first_of("0123456789.", at);
        if (digit == std::string::npos) continue;
        char* end = nullptr;
        const double v = std::strtod(lower.c_str() + digit, &end);
        if (!(v > 0) || !std::isfinite(v)) continue;
        const std::vector<std::string> after = words_of(end);
        const std::string unit = after.empty() ? "" : after.front();
        sense.rbw_hz = v * (unit == "khz" ? 1e3 : unit == "mhz" ? 1e6 : 1);
    }
    return sense;
}

struct CsvFile::Impl {
    std::shared_ptr<ByteSource> bytes;
    std::string buffer;
    std::size_t pos = 0;
    bool at_end = false;
    std::uint64_t line_no = 0;
    char separator = ',';
    std::size_t column = 0;  // of the time or frequency; the level is in the next
    std::optional<std::pair<double, double>> numbered;  // a sample number's Start, Increment
    bool sweeps = false;
    std::pair<std::uint64_t, std::string> first_sweep_line;
    std::vector<std::string> header;
    std::vector<std::string> settings;                  // beside the trace, for what they say of it
    std::deque<std::pair<std::uint64_t, Row>> pending;  // rows read ahead, with line numbers
    HeaderSense sense;

    // The next line without its ending; false at the end.
    bool next_line(std::string& line) {
        for (;;) {
            const std::size_t nl = buffer.find('\n', pos);
            if (nl != std::string::npos) {
                line.assign(buffer, pos, nl - pos);
                pos = nl + 1;
                break;
            }
            if (buffer.size() - pos > longest_line)
                throw BadInput(line_text(line_no + 1) + " is longer than a line of a trace can be");
            if (at_end) {
                if (pos >= buffer.size()) return false;
                line.assign(buffer, pos, std::string::npos);
                pos = buffer.size();
                break;
            }
            buffer.erase(0, pos);
            pos = 0;
            char chunk[65536];
            const std::size_t n = bytes->read(chunk, sizeof chunk);
            if (n == 0) at_end = true;
            buffer.append(chunk, n);
        }
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    void keep_settings(const Fields& fields) {
        if (column == 0 || settings.size() >= settings_lines) return;
        std::string text;
        bool any = false;
        for (std::size_t k = 0; k < column; ++k) {
            text += std::string(fields[k]) + ",";
            any = any || !blank(fields[k]);
        }
        if (any) settings.push_back(text);
    }

    // The values under the header's Start and Increment: the time of sample 0 and the step.
    void take_numbering(const Fields& fields, std::size_t start_at, std::size_t step_at) {
        const auto value = [&](std::size_t at, const char* name) {
            if (at >= fields.size())
                throw BadInput(line_text(line_no) + " gives no " + name + " under the " + name +
                               " the line before names");
            const std::optional<double> v = number(fields[at], separator);
            if (!v)
                throw BadInput(line_text(line_no) + ": the " + name + " " + quote(fields[at]) +
                               " is not a number");
            return *v;
        };
        const double start = value(start_at, "Start");
        const double step = value(step_at, "Increment");
        if (!(step > 0))
            throw BadInput(line_text(line_no) + ": the Increment " + quote(fields[step_at]) +
                           " is not above 0: the samples' times cannot be told");
        numbered = {start, step};
    }

    // Header lines up to the first line of numbers, which fixes the separator.
    void read_header() {
        std::string line;
        // The columns of Start and Increment, once a line names them.
        constexpr std::size_t none = std::string::npos;
        std::size_t start_at = none, step_at = none;
        while (next_line(line)) {
            if (line.find('\0') != std::string::npos)
                throw BadInput("is not a text file: " + line_text(line_no) + " holds a NUL byte");
            for (const char sep : {';', '\t', ','}) {
                if (line.find(sep) == std::string::npos) continue;
                const Fields fields = fields_of(line, sep);
                if (sep == ',' && sweep_line(fields)) {
                    sweeps = true;
                    first_sweep_line = {line_no, line};
                    return;
                }
                if (start_at != none) {
                    separator = sep;
                    take_numbering(fields, start_at, step_at);
                    start_at = step_at = none;
                    break;
                }
                std::optional<std::size_t> at =
                    row_at(fields, 0, sep) ? 0 : std::optional<std::size_t>();
                if (!at && !numbered) at = beside_settings(fields, sep);
                if (at) {
                    separator = sep;
                    column = *at;
                    pending.emplace_back(line_no, *row_at(fields, column, sep));
                    keep_settings(fields);
                    return;
                }
                // Columns named Start and Increment: the next line gives their values.
                std::size_t start = none, step = none;
                for (std::size_t k = 0; k < fields.size(); ++k) {
                    const std::vector<std::string> w = words_of(std::string(fields[k]));
                    if (w.size() != 1) continue;
                    if (w[0] == "start") start = k;
                    if (w[0] == "increment") step = k;
                }
                if (start != none && step != none) {
                    start_at = start;
                    step_at = step;
                }
                break;
            }
            header.push_back(line);
            if (header.size() > most_header_lines) break;
        }
        if (line_no == 0) throw BadInput("is empty");
        if (start_at != none)
            throw BadInput("names columns Start and Increment, and no line gives their values");
        throw BadInput(
            "holds no line of two numbers side by side (time or frequency, then the level), "
            "neither in its first two columns nor after columns of settings");
    }

    // The next row of numbers; a line that holds none inside the data is an error.
    std::optional<std::pair<std::uint64_t, Row>> next_row() {
        if (!pending.empty()) {
            auto r = pending.front();
            pending.pop_front();
            return r;
        }
        std::string line;
        while (next_line(line)) {
            if (blank(line)) continue;
            const Fields fields = fields_of(line, separator);
            if (const std::optional<Row> r = row_at(fields, column, separator)) {
                keep_settings(fields);
                return std::make_pair(line_no, *r);
            }
            if (column > 0)
                throw BadInput(line_text(line_no) + " holds no two numbers in columns " +
                               std::to_string(column + 1) + " and " + std::to_string(column + 2) +
                               ", where the trace stands in the lines before");
            throw BadInput(line_text(line_no) +
                           " is not two numbers, inside the data (time or frequency, then the "
                           "level)");
        }
        return std::nullopt;
    }

    double time_of(double x) const {
        return numbered ? numbered->first + x * numbered->second : x * sense.scale;
    }
};

CsvFile::CsvFile(std::shared_ptr<ByteSource> bytes, TraceKind kind)
    : impl_(std::make_unique<Impl>()) {
    Impl& csv = *impl_;
    csv.bytes = std::move(bytes);
    csv.read_header();
    if (csv.sweeps) {
        kind_ = TraceKind::spectrum;
        return;
    }
    // Settings beside the trace say what its columns hold, a few lines down.
    if (csv.column > 0) {
        std::deque<std::pair<std::uint64_t, Row>> ahead = std::move(csv.pending);
        csv.pending.clear();
        while (ahead.size() < settings_lines) {
            auto r = csv.next_row();
            if (!r) break;
            ahead.push_back(*r);
        }
        csv.pending = std::move(ahead);
    }
    std::vector<std::string> lines = csv.header;
    lines.insert(lines.end(), csv.settings.begin(), csv.settings.end());
    csv.sense = read_header(lines);
    if (csv.numbered) csv.sense.kind = TraceKind::scope;
    kind_ = kind != TraceKind::unknown ? kind : csv.sense.kind;
    if (kind_ != csv.sense.kind) csv.sense.scale = 1;  // the header speaks of another kind
}

CsvFile::~CsvFile() = default;

bool CsvFile::sweeps() const {
    return impl_ && impl_->sweeps;
}

namespace {

// A trace that holds no carrier but an envelope already detected: at or above 0 (but for
// a little noise where it pinches off), its mean well above 0, and, where it swings, not
// crossing its mean more often than once in 16 samples, as a carrier on an offset would.
bool looks_like_envelope(const std::deque<std::pair<std::uint64_t, Row>>& rows) {
    double top = -HUGE_VAL, bottom = HUGE_VAL, sum = 0;
    for (const auto& r : rows) {
        top = std::max(top, r.second.y);
        bottom = std::min(bottom, r.second.y);
        sum += r.second.y;
    }
    const double mean = sum / static_cast<double>(rows.size());
    if (!(top > 0) || bottom < -0.05 * top || mean < 0.25 * top) return false;
    const double swing = top - bottom;
    if (swing < 0.2 * mean) return true;
    int side = 0;
    std::size_t crossings = 0;
    for (const auto& r : rows) {
        const int now = r.second.y > mean + swing / 4 ? 1 : r.second.y < mean - swing / 4 ? -1 : 0;
        if (now != 0 && now != side) {
            if (side != 0) ++crossings;
            side = now;
        }
    }
    return crossings * 16 <= rows.size();
}

class ScopeTrace : public SampleSource {
  public:
    ScopeTrace(std::unique_ptr<CsvFile::Impl> csv, bool* envelope)
        : owned_(std::move(csv)), csv_(*owned_) {
        // The rate from the first lines' times; every later step is checked against it.
        std::deque<std::pair<std::uint64_t, Row>> ahead;
        while (ahead.size() < rate_lines) {
            auto r = csv_.next_row();
            if (!r) break;
            ahead.push_back(*r);
        }
        if (ahead.size() < 2) throw BadInput("holds fewer than two samples");
        const double span =
            csv_.time_of(ahead.back().second.x) - csv_.time_of(ahead.front().second.x);
        step_ = span / static_cast<double>(ahead.size() - 1);
        if (!(step_ > 0))
            throw BadInput(csv_.numbered ? "its sample numbers in the first column do not increase"
                                         : "the time in its first column does not increase");
        info_.format = "scope";
        info_.rate = 1.0 / step_;
        info_.real = true;
        last_time_ = csv_.time_of(ahead.front().second.x) - step_;
        if (envelope) *envelope = looks_like_envelope(ahead);
        csv_.pending = std::move(ahead);
    }

    void watch(int stop_fd) override { csv_.bytes->set_stop(stop_fd); }

    std::size_t read(Sample* out, std::size_t max) override {
        std::size_t n = 0;
        while (n < max) {
            const auto r = csv_.next_row();
            if (!r) break;
            const double t = csv_.time_of(r->second.x);
            const double step = t - last_time_;
            if (!(step > 0.5 * step_ && step < 1.5 * step_))
                throw BadInput(
                    line_text(r->first) +
                    (csv_.numbered
                         ? ": the sample numbers do not go on one by one (a gap or a jump)"
                         : ": the time does not go on in even steps (a gap or a jump)"));
            last_time_ = t;
            // A level finite as a double may still lie beyond what a sample can hold.
            const auto level = static_cast<float>(r->second.y);
            if (!std::isfinite(level))
                throw BadInput(line_text(r->first) + ": sample " +
                               std::to_string(seen_.samples + n) +
                               " is infinite: the recording is damaged");
            out[n++] = Sample(level, 0.0f);
        }
        seen_.samples += n;
        return n;
    }

  private:
    std::unique_ptr<CsvFile::Impl> owned_;
    CsvFile::Impl& csv_;
    double step_ = 0;
    double last_time_ = 0;
};

// rtl_power's sweeps, each all the lines of one date and time (a line a hop): their power
// average bin by bin, or the one asked for.
Trace sweeps_trace(CsvFile::Impl& csv, std::optional<std::uint64_t> wanted) {
    std::map<double, std::pair<double, std::uint64_t>> bins;  // power sum, sweeps
    std::uint64_t sweeps = 0;
    std::string when;
    auto [line_no, line] = csv.first_sweep_line;
    for (bool more = true; more; more = csv.next_line(line), line_no = csv.line_no) {
        if (blank(line)) continue;
        const Fields f = fields_of(line, ',');
        std::vector<double> v;
        bool whole = sweep_line(f);
        for (std::size_t i = 2; whole && i < f.size(); ++i) {
            const std::optional<double> x = number(f[i], ',');
            whole = x.has_value();
            if (x) v.push_back(*x);
        }
        if (!whole || !(v[2] > 0))
            throw BadInput(line_text(line_no) +
                           " is not a line of rtl_power's sweeps (date, time, Hz low, Hz high, Hz "
                           "step, samples, then the bins' levels in dB)");
        const std::string at = std::string(trim(f[0])) + " " + std::string(trim(f[1]));
        if (at != when) {
            ++sweeps;
            when = at;
        }
        if (wanted && sweeps != *wanted) continue;
        for (std::size_t k = 4; k < v.size(); ++k) {
            auto& bin = bins[v[0] + static_cast<double>(k - 4) * v[2]];
            bin.first += std::pow(10, v[k] / 10);
            ++bin.second;
            if (bins.size() > largest_trace) throw BadInput("holds more points than a trace can");
        }
    }
    if (wanted && *wanted > sweeps)
        throw BadInput("holds " + std::to_string(sweeps) + " sweep" + (sweeps == 1 ? "" : "s") +
                       ": there is no sweep " + std::to_string(*wanted));
    Trace t;
    t.unit = "dB";
    for (const auto& [hz, bin] : bins) {
        t.hz.push_back(hz);
        t.db.push_back(10 * std::log10(bin.first / static_cast<double>(bin.second)));
    }
    if (!wanted && sweeps > 1)
        t.notes.push_back("the power average of its " + std::to_string(sweeps) +
                          " sweeps (--sweep N takes one)");
    return t;
}

// Levels in V or W as dB of their unit; levels in no unit it names as dB where they look
// like dB, else refused, saying what heads them.
void into_db(Trace& t, const HeaderSense& sense) {
    if (t.db.empty()) return;
    if (sense.level_unit.empty()) {
        const std::string seen = sense.unknown_unit.empty()
                                     ? std::string("names no unit for its levels")
                                     : "gives its levels in '" + sense.unknown_unit +
                                           "', a unit this program does not know";
        if (!looks_like_db(t.db))
            throw BadInput(seen +
                           ", and they do not look like dB (none below 0, the highest more than "
                           "100 times the median): name the unit in the header (dBm, dBuV, dBc, "
                           "V, mV, uV, W, mW, ...)");
        if (!sense.unknown_unit.empty()) t.notes.push_back(seen + ": its levels are read as dB");
        return;
    }
    const Unit* unit = unit_named(sense.level_unit);
    if (!unit || unit->per_decade == 0) {
        t.unit = sense.level_unit;
        return;
    }
    double lowest = HUGE_VAL;
    for (std::size_t i = 0; i < t.db.size(); ++i) {
        if (t.db[i] < 0)
            throw BadInput("point " + std::to_string(i + 1) + " is " + std::to_string(t.db[i]) +
                           " " + unit->name + ": a level in " + unit->name + " cannot be below 0");
        if (t.db[i] > 0) lowest = std::min(lowest, t.db[i]);
    }
    if (lowest == HUGE_VAL) throw BadInput("holds levels of 0 only");
    // A point at 0 lies below what the trace can show; it reads as the lowest one shown.
    for (double& v : t.db) v = unit->per_decade * std::log10(std::max(v, lowest));
    t.unit = unit->as_db;
}

}  // namespace

std::unique_ptr<SampleSource> CsvFile::scope(bool* envelope) {
    if (impl_->sweeps) throw BadInput("holds rtl_power's sweeps, a spectrum, not a scope trace");
    return std::make_unique<ScopeTrace>(std::move(impl_), envelope);
}

Trace CsvFile::spectrum(std::optional<std::uint64_t> sweep) {
    Trace t;
    if (impl_->sweeps) {
        t = sweeps_trace(*impl_, sweep);
    } else {
        while (const auto r = impl_->next_row()) {
            if (t.hz.size() >= largest_trace) throw BadInput("holds more points than a trace can");
            t.hz.push_back(r->second.x * impl_->sense.scale);
            t.db.push_back(r->second.y);
        }
        t.rbw_hz = impl_->sense.rbw_hz;
        into_db(t, impl_->sense);
    }
    if (t.hz.size() > 1 && t.hz.front() > t.hz.back()) {
        std::reverse(t.hz.begin(), t.hz.end());
        std::reverse(t.db.begin(), t.db.end());
    }
    for (std::size_t i = 1; i < t.hz.size(); ++i)
        if (!(t.hz[i] > t.hz[i - 1]))
            throw BadInput("its frequencies do not rise from point to point (at point " +
                           std::to_string(i + 1) + ")");
    return t;
}

}  // namespace tvx::signal
