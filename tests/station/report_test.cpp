// The report over a generated day of log (86 400 intervals written by the log's own line
// writer) with known worst minutes, through the library and the real binary.
#include "station/report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "station/station.h"
#include "station/utc.h"
#include "tests/run_tovrix.h"

namespace tvx {
namespace {

using test::Scratch;

constexpr double day = 1798675200;  // 2026-12-31T00:00Z
double at(int h, int m, int s = 0) {
    return day + h * 3600 + m * 60 + s;
}

// The day: 90 % positive and 85 % negative throughout; negative flashes 12 in 14:03, 11 in
// 14:04 and 10 in 09:30 (not frequent at the default of 10); one positive peak of 131.2 %
// at 18:00:07; no carrier from 20:00:00 to 20:02:00, with carrier-loss raised and cleared;
// and the minute 22:10 missing.
std::string day_of_log(double from, double to) {
    std::string log;
    station::WatchSettings settings;
    for (double t = from + 1; t <= to; t += 1) {
        const double m = station::minute_ending(t);
        if (m == at(22, 10)) continue;
        const int second = static_cast<int>(t - 1 - m);
        station::IntervalFigures f;
        f.signal_s = t - day;
        f.seconds = 1;
        f.carrier = !(t > at(20, 0) && t <= at(20, 2));
        f.positive = 90;
        f.negative = 85;
        f.carrier_dbfs = -20;
        station::IntervalCounts c;
        c.carrier_s = f.carrier ? 1 : 0;
        const int flashes = m == at(14, 3) ? 12 : m == at(14, 4) ? 11 : m == at(9, 30) ? 10 : 0;
        if (second < flashes) {
            c.negative_flashes = 1;
            f.negative = 100;
        }
        if (t == at(18, 0, 7)) {
            f.positive = 131.2;
            c.positive_flashes = 1;
        }
        station::Status st;
        st.utc = t;
        if (!f.carrier) st.alarms[2].raised = true;
        log += station::interval_line(f, c, st, settings, "WTST") + "\n";
        for (const auto& [when, raised] : {std::pair{at(20, 0, 5), true}, {at(20, 2, 5), false}})
            if (t == when) {
                station::Change ch{station::Alarm::carrier_loss, raised, 5, when, when - day};
                log += station::change_line(ch, st, "WTST") + "\n";
            }
    }
    return log;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

void write_gz(const std::string& path, const std::string& text) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
}

TEST(Report, ADayOfLogGivesItsWorstMinutesAndTheVerdict) {
    Scratch s;
    // logrotate's leavings: the morning gzipped, the rest plain; given in either order.
    write_gz(s.path("day.log.1.gz"), day_of_log(at(0, 0), at(12, 0)));
    write(s.path("day.log"), day_of_log(at(12, 0), at(24, 0)));
    const station::Report r = station::make_report({s.path("day.log"), s.path("day.log.1.gz")}, {});
    EXPECT_EQ(r.name, "WTST");
    EXPECT_EQ(r.from, at(0, 0));
    EXPECT_EQ(r.to, at(24, 0));
    EXPECT_EQ(r.monitored_s, 86400 - 60);
    EXPECT_EQ(r.monitored_s - r.carrier_s, 120);
    EXPECT_EQ(r.minutes.size(), 1439u);
    EXPECT_EQ(r.unmonitored_minutes, 1);
    ASSERT_EQ(r.frequent_minutes.size(), 2u);
    EXPECT_EQ(r.minutes[r.frequent_minutes[0]].minute, at(14, 3));
    EXPECT_EQ(r.minutes[r.frequent_minutes[1]].minute, at(14, 4));
    ASSERT_GE(r.worst.size(), 4u);
    EXPECT_EQ(r.minutes[r.worst[0]].minute, at(14, 3));
    EXPECT_EQ(r.minutes[r.worst[1]].minute, at(14, 4));
    EXPECT_EQ(r.minutes[r.worst[2]].minute, at(9, 30));
    EXPECT_EQ(r.minutes[r.worst[3]].minute, at(18, 0));  // the positive peak's
    EXPECT_EQ(r.minutes[r.worst[0]].negative, 100);
    ASSERT_EQ(r.positive_over.size(), 1u);
    EXPECT_EQ(r.positive_over[0].utc, at(18, 0, 7));
    EXPECT_EQ(r.positive_over[0].percent, 131.2);
    ASSERT_EQ(r.alarms.size(), 1u);
    EXPECT_EQ(r.alarms[0].alarm, "carrier-loss");
    EXPECT_EQ(r.alarms[0].seconds, 120);
    EXPECT_EQ(r.verdict, station::Verdict::breached);
    ASSERT_EQ(r.reasons.size(), 2u);
    EXPECT_EQ(r.reasons[0], "negative peaks recurred more than 10 times a minute in 2 minutes");
    EXPECT_EQ(r.reasons[1], "positive peaks passed 125 % 1 time");
    EXPECT_TRUE(r.notes.empty());
}

TEST(Report, TheStatusFollowsThePeriodAndTheInputs) {
    Scratch s;
    // Two stretches of the day, enough for each period asked.
    write(s.path("day.log"), day_of_log(at(8, 0), at(10, 0)) + day_of_log(at(22, 0), at(23, 0)));
    // Torn in its last line, as a kill leaves it.
    std::string torn = day_of_log(at(0, 0), at(1, 0));
    torn += torn.substr(0, 100);
    write(s.path("torn.log"), torn);
    write(s.path("junk.log"), "not a log\n");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        station::Verdict verdict;
        std::string reason;  // the first, or empty
    };
    const Row rows[] = {
        {"the morning: kept",
         {"--from", "2026-12-31T08:00Z", "--to", "2026-12-31T09:00Z"},
         station::Verdict::kept,
         ""},
        {"09:30 counts at --frequent 9",
         {"--from", "2026-12-31T09:00Z", "--to", "2026-12-31T10:00Z", "--frequent", "9"},
         station::Verdict::breached,
         "negative peaks recurred more than 9 times a minute in 1 minute"},
        {"the evening holds the missing minute",
         {"--from", "2026-12-31T22:00Z", "--to", "2026-12-31T23:00Z"},
         station::Verdict::not_judged,
         "1 minute of the period was not monitored"},
        {"a period with no line",
         {"--from", "2027-01-02T00:00Z"},
         station::Verdict::not_judged,
         "nothing was monitored in the period"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {"report"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back(s.path("day.log"));
        const test::Ran ran = test::tovrix(s, args);
        EXPECT_EQ(ran.status, static_cast<int>(r.verdict)) << ran.out << ran.err;
        if (!r.reason.empty()) {
            EXPECT_NE(ran.out.find("  " + r.reason + "\n"), std::string::npos) << ran.out;
        }
    }

    // A torn last line is left out with a note; the rest is read.
    test::Ran ran = test::tovrix(s, {"report", "--json", s.path("torn.log")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("torn.log: its last line is torn (100 bytes), left out"),
              std::string::npos)
        << ran.err;
    const auto j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["monitored_s"], 3600);
    EXPECT_EQ(j["verdict"], "kept");

    // One line among the records that is none: counted in the number it takes ("1 lines").
    write(s.path("one_bad.log"), day_of_log(at(0, 0), at(1, 0)) + "not a log\n");
    ran = test::tovrix(s, {"report", s.path("one_bad.log")});
    EXPECT_NE(ran.out.find("  1 line of the logs could not be read\n"), std::string::npos)
        << ran.out;

    // An input that cannot be read is named, and outweighs the verdict.
    for (const std::string& bad : {s.path("none.log"), s.path("junk.log")}) {
        ran = test::tovrix(s, {"report", s.path("day.log"), bad});
        EXPECT_EQ(ran.status, 4);
        EXPECT_NE(ran.err.find(bad + ": "), std::string::npos) << ran.err;
    }
    // Wrong uses.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"report"},
                                                 {"report", "--from", "yesterday", "x.log"},
                                                 {"report", "--frequent", "2.5", "x.log"},
                                                 {"report", "--plot", "p.gif", "x.log"},
                                                 {"report", "--rate", "1M", "x.log"},
                                                 {"report", "--log", "l", "x.log"}}) {
        ran = test::tovrix(s, args);
        EXPECT_EQ(ran.status, 2) << args[1];
    }
}

// An interval counts in the minute it ends in, but a run begun in the last moments of a
// minute monitored that minute too: no minute of the period is called unmonitored.
TEST(Report, ARunBegunLateInAMinuteLeavesNoMinuteUnmonitored) {
    Scratch s;
    for (const double start :
         {at(12, 2, 59) + 0.5, at(12, 3), at(12, 2, 30) + 0.25, at(12, 2, 59) + 0.999}) {
        SCOPED_TRACE(station::utc_text(start));
        write(s.path("run.log"), day_of_log(start, start + 30));
        const station::Report r = station::make_report({s.path("run.log")}, {});
        EXPECT_EQ(r.from, start);
        EXPECT_EQ(r.monitored_s, 30);
        EXPECT_EQ(r.unmonitored_minutes, 0);
        EXPECT_EQ(r.verdict, station::Verdict::kept) << (r.reasons.empty() ? "" : r.reasons[0]);
    }
}

// A record the logs hold twice is one interval of the air: the same log given twice, or a
// rotated log that overlaps the next, counts as the logs' union, with a note; nothing the
// logs hold is no period at all, not one in 1970.
TEST(Report, ARecordReadTwiceCountsOnce) {
    Scratch s;
    // 09:00 to 09:40 holds the 09:30 minute's 10 flashes; carrier-loss 20:00:05 to 20:02:05.
    write(s.path("a.log"), day_of_log(at(9, 0), at(9, 40)) + day_of_log(at(19, 50), at(20, 3)));
    write_gz(s.path("b.log.gz"), day_of_log(at(9, 20), at(10, 0)));  // overlaps a by 20 min
    write(s.path("empty.log"), "");
    write(s.path("junk.log"), "not a log\n");
    struct Row {
        const char* what;
        std::vector<std::string> logs;
        double monitored_s;
        int negative_flashes;
        std::size_t repeated;  // the records the note counts; 0: no note
    };
    const double a_s = 40 * 60 + 13 * 60, union_s = 60 * 60 + 13 * 60;
    const Row rows[] = {
        {"one log", {"a.log"}, a_s, 10, 0},
        {"the same log twice", {"a.log", "a.log"}, a_s, 10, static_cast<std::size_t>(a_s) + 2},
        {"logs that overlap by 20 minutes", {"b.log.gz", "a.log"}, union_s, 10, 20 * 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> paths;
        for (const std::string& l : row.logs) paths.push_back(s.path(l));
        const station::Report r = station::make_report(paths, {});
        EXPECT_EQ(r.monitored_s, row.monitored_s);
        EXPECT_EQ(r.monitored_s - r.carrier_s, 120);
        int flashes = 0;
        for (const station::MinuteRow& m : r.minutes) flashes += m.negative_flashes;
        EXPECT_EQ(flashes, row.negative_flashes);
        EXPECT_EQ(r.minutes.size(), static_cast<std::size_t>(row.monitored_s / 60));
        ASSERT_EQ(r.alarms.size(), 1u);
        EXPECT_EQ(r.alarms[0].seconds, 120);
        const std::string note = std::to_string(row.repeated) + " records stand more than once";
        const bool noted = std::any_of(r.notes.begin(), r.notes.end(),
                                       [&](const std::string& n) { return n.rfind(note, 0) == 0; });
        EXPECT_EQ(noted, row.repeated > 0);
        EXPECT_EQ(r.notes.size(), row.repeated > 0 ? 1u : 0u);
    }
    // Nothing found: said so, and JSON's period is null.
    for (const char* log : {"empty.log", "junk.log"}) {
        SCOPED_TRACE(log);
        const test::Ran text = test::tovrix(s, {"report", s.path(log)});
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
                  "report of the logs: no interval was found in them");
        EXPECT_EQ(text.out.find("1970"), std::string::npos) << text.out;
        const test::Ran json = test::tovrix(s, {"report", "--json", s.path(log)});
        const auto j = nlohmann::json::parse(json.out);
        EXPECT_TRUE(j["from"].is_null());
        EXPECT_TRUE(j["to"].is_null());
        EXPECT_EQ(json.status, text.status);
    }
}

// The log's lines are read in place; a name with a quote or a backslash in it takes the
// full parser's way, and both ways give the same figures.
TEST(Report, ANameWithEscapesReadsTheSame) {
    Scratch s;
    const std::string plain = day_of_log(at(14, 0), at(14, 10));
    std::string escaped;
    for (std::size_t at = 0, next; at < plain.size(); at = next + 1) {
        next = plain.find('\n', at);
        std::string line = plain.substr(at, next - at);
        const std::size_t n = line.find("\"WTST\"");
        line.replace(n, 6, "\"W\\\"T\\\\ST\"");
        escaped += line + "\n";
    }
    write(s.path("plain.log"), plain);
    write(s.path("escaped.log"), escaped);
    const station::Report a = station::make_report({s.path("plain.log")}, {});
    const station::Report b = station::make_report({s.path("escaped.log")}, {});
    EXPECT_EQ(b.name, "W\"T\\ST");
    EXPECT_EQ(a.monitored_s, b.monitored_s);
    ASSERT_EQ(a.minutes.size(), b.minutes.size());
    EXPECT_EQ(a.frequent_minutes, b.frequent_minutes);
    EXPECT_EQ(a.minutes[3].negative_flashes, 12);
    EXPECT_EQ(b.minutes[3].negative_flashes, 12);
    EXPECT_TRUE(b.notes.empty());
}

TEST(Report, ItsPlotIsAValidPictureOfTheAskedKind) {
    Scratch s;
    write(s.path("day.log"), day_of_log(at(12, 0), at(24, 0)));
    for (const char* name : {"day.png", "day.svg", "day.pdf"}) {
        const test::Ran ran =
            test::tovrix(s, {"report", "--plot", s.path(name), s.path("day.log")});
        EXPECT_EQ(ran.status, 1) << ran.err;
        const std::string file = test::slurp(s.path(name));
        ASSERT_GT(file.size(), 1000u) << name;
        const std::string ending = std::string(name).substr(4);
        const std::string expected = ending == "png"   ? std::string("\x89PNG\r\n\x1a\n", 8)
                                     : ending == "svg" ? "<?xml"
                                                       : "%PDF-";
        EXPECT_EQ(file.substr(0, expected.size()), expected) << name;
    }
    const test::Ran ran =
        test::tovrix(s, {"report", "--plot", s.path("no/day.png"), s.path("day.log")});
    EXPECT_EQ(ran.status, 4);
    EXPECT_NE(ran.err.find(s.path("no/day.png") + ": "), std::string::npos) << ran.err;
}

}  // namespace
}  // namespace tvx
