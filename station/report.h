// The report over the monitor's logs: what the period held minute by minute, the minutes
// in which negative peaks recurred too often, the positive peaks past 125 %, the alarms
// with their durations, and the verdict against the limits. Logs are read plain or
// gzipped (as logrotate leaves them), in any order: the minutes are put together by UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx::station {

// The limits the report judges against, percent.
inline constexpr double negative_limit = 100, positive_limit = 125;

struct ReportSettings {
    std::optional<double> from, to;   // UTC; none: the logs' first and last lines
    int frequent = 10;                // negative flashes a minute that count as frequent
    std::optional<std::string> mask;  // a mask check's JSON (tovrix mask --json)
};

struct MinuteRow {
    double minute = 0;                         // UTC of its first second
    std::optional<double> positive, negative;  // the highest peaks; none: no carrier
    int negative_flashes = 0, positive_flashes = 0;
    double negative_lit_s = 0, positive_lit_s = 0;  // the lamps lit: at 100 %, past 125 %
    double seconds = 0, carrier_s = 0;
    std::optional<double> carrier_dbfs;  // the mean of its intervals with a carrier
    double carrier_sum = 0;
    int carrier_count = 0;
    std::vector<std::string> alarms;  // raised in some interval of it
};

struct Peak {
    double utc = 0, percent = 0;
};

struct AlarmSpan {
    std::string alarm;
    double raised = 0;
    std::optional<double> cleared;  // none: still raised at the period's end
    double seconds = 0;             // within the period
    double value = 0;
};

enum class Verdict { kept = 0, breached = 1, not_judged = 3, unreadable = 4 };

struct Report {
    std::string name;
    double from = 0, to = 0;    // the period as judged
    bool period_known = false;  // false: none given, and the logs hold no interval
    double monitored_s = 0, carrier_s = 0;
    double damaged_samples = 0;  // mended as damage, left out of the figures
    int frequent = 10;
    double negative_flash = 99.5, positive_flash = 125;  // the thresholds the log counted at
    std::vector<MinuteRow> minutes;                      // in time order, those with a line
    int unmonitored_minutes = 0;                         // of the period, with no line at all
    std::vector<std::size_t> frequent_minutes;           // indices into minutes
    // The time each lamp was lit, and the minutes in which one was held lit longer than
    // the frequent flashes' holds (sustained overmodulation); intervals of an older log
    // say nothing of it.
    double negative_lit_s = 0, positive_lit_s = 0;
    std::vector<std::size_t> negative_held, positive_held;  // indices into minutes
    std::uint64_t without_lit = 0;                          // intervals
    std::vector<Peak> positive_over;                        // past 125 %
    std::vector<AlarmSpan> alarms;
    std::vector<std::size_t> worst;           // the worst minutes, worst first
    std::optional<std::string> mask_verdict;  // pass, fail, not judged
    std::vector<std::string> notes;           // lines left out, thresholds not at the limits
    std::vector<std::string> unreadable;      // inputs that could not be read, named
    std::uint64_t lines = 0;
    Verdict verdict = Verdict::kept;
    std::vector<std::string> reasons;  // what the verdict rests on
};

Report make_report(const std::vector<std::string>& paths, const ReportSettings& settings);

// "2 min 00 s", "1 h 00 min 05 s", to the second; a lamp's lit time under a minute to the
// hundredth ("0.01 s"), since one slice counts.
std::string duration_text(double s);
std::string lit_text(double s);

}  // namespace tvx::station
