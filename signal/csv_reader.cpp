#include "signal/csv_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

namespace tvx::signal {

namespace {

constexpr std::size_t longest_line = 1u << 20;
constexpr std::size_t most_header_lines = 10000;
constexpr std::size_t largest_trace = 10'000'000;
// Lines of numbers read before the scope's rate is taken from their times.
constexpr std::size_t rate_lines = 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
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

struct Row {
    double x, y;
};

// The first two columns of a line split at the separator, as numbers.
std::optional<Row> row_of(std::string_view line, char separator) {
    const std::size_t first = line.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(first + 1);
    const std::size_t second = rest.find(separator);
    if (second != std::string_view::npos) rest = rest.substr(0, second);
    const std::optional<double> x = number(line.substr(0, first), separator);
    const std::optional<double> y = number(rest, separator);
    if (!x || !y) return std::nullopt;
    return Row{*x, *y};
}

bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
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
    constexpr const char* level_units[] = {"dbm", "dbc", "dbuv", "dbv", "dbmv", "db"};
    HeaderSense sense;
    // The line just above the numbers names the columns; earlier lines are looked at only
    // when it says nothing.
    for (auto line = header_lines.rbegin(); line != header_lines.rend(); ++line) {
        const std::vector<std::string> words = words_of(*line);
        for (const std::string& w : words) {
            for (const char* unit : level_units)
                if (sense.level_unit.empty() && w == unit) sense.level_unit = w;
        }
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
    if (!sense.level_unit.empty()) {
        std::string u = "dB" + sense.level_unit.substr(2);
        if (u == "dBuv") u = "dBuV";
        if (u == "dBv") u = "dBV";
        if (u == "dBmv") u = "dBmV";
        sense.level_unit = u;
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
    std::vector<std::string> header;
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

    // Header lines up to the first line of numbers, which fixes the separator.
    void read_header() {
        std::string line;
        while (next_line(line)) {
            if (line.find('\0') != std::string::npos)
                throw BadInput("is not a text file: " + line_text(line_no) + " holds a NUL byte");
            for (const char sep : {';', '\t', ','}) {
                if (line.find(sep) == std::string::npos) continue;
                if (const std::optional<Row> r = row_of(line, sep)) {
                    separator = sep;
                    pending.emplace_back(line_no, *r);
                    return;
                }
                break;
            }
            header.push_back(line);
            if (header.size() > most_header_lines) break;
        }
        if (line_no == 0) throw BadInput("is empty");
        throw BadInput("holds no line of two numbers (time or frequency, then the level)");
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
            if (const std::optional<Row> r = row_of(line, separator))
                return std::make_pair(line_no, *r);
            throw BadInput(line_text(line_no) +
                           " is not two numbers, inside the data (time or frequency, then the "
                           "level)");
        }
        return std::nullopt;
    }
};

CsvFile::CsvFile(std::shared_ptr<ByteSource> bytes, TraceKind kind)
    : impl_(std::make_unique<Impl>()) {
    impl_->bytes = std::move(bytes);
    impl_->read_header();
    impl_->sense = read_header(impl_->header);
    kind_ = kind != TraceKind::unknown ? kind : impl_->sense.kind;
    if (kind_ != impl_->sense.kind) impl_->sense.scale = 1;  // the header speaks of another kind
}

CsvFile::~CsvFile() = default;

namespace {

class ScopeTrace : public SampleSource {
  public:
    explicit ScopeTrace(std::unique_ptr<CsvFile::Impl> csv)
        : owned_(std::move(csv)), csv_(*owned_) {
        // The rate from the first lines' times; every later step is checked against it.
        std::deque<std::pair<std::uint64_t, Row>> ahead;
        while (ahead.size() < rate_lines) {
            auto r = csv_.next_row();
            if (!r) break;
            ahead.push_back(*r);
        }
        if (ahead.size() < 2) throw BadInput("holds fewer than two samples");
        const double scale = csv_.sense.scale;
        const double span = (ahead.back().second.x - ahead.front().second.x) * scale;
        step_ = span / static_cast<double>(ahead.size() - 1);
        if (!(step_ > 0)) throw BadInput("the time in its first column does not increase");
        info_.format = "scope";
        info_.rate = 1.0 / step_;
        info_.real = true;
        last_time_ = ahead.front().second.x * scale - step_;
        csv_.pending = std::move(ahead);
    }

    std::size_t read(Sample* out, std::size_t max) override {
        std::size_t n = 0;
        while (n < max) {
            const auto r = csv_.next_row();
            if (!r) break;
            const double t = r->second.x * csv_.sense.scale;
            const double step = t - last_time_;
            if (!(step > 0.5 * step_ && step < 1.5 * step_))
                throw BadInput(line_text(r->first) +
                               ": the time does not go on in even steps (a gap or a jump)");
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

}  // namespace

std::unique_ptr<SampleSource> CsvFile::scope() {
    return std::make_unique<ScopeTrace>(std::move(impl_));
}

Trace CsvFile::spectrum() {
    Trace t;
    t.unit = impl_->sense.level_unit;
    t.rbw_hz = impl_->sense.rbw_hz;
    while (const auto r = impl_->next_row()) {
        if (t.hz.size() >= largest_trace) throw BadInput("holds more points than a trace can");
        t.hz.push_back(r->second.x * impl_->sense.scale);
        t.db.push_back(r->second.y);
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
