// The monitor's screen on the scripted driver: frames of figures come at virtual times,
// the clock goes on by the screen's own pauses, and the rows are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "monitor/monitor_screen.h"
#include "tests/harness.h"

namespace tvx::test {
namespace {

using monitor::Arrivals;
using monitor::Frame;

// Frames that arrive at given times, and the stream's end.
class ScriptedFeed : public monitor::Feed {
  public:
    void at(std::int64_t ms, Frame f) { frames_.emplace(ms, std::move(f)); }
    void every(std::int64_t from, std::int64_t to, const Frame& f) {
        for (std::int64_t t = from; t < to; t += monitor::frame_ms) at(t, f);
    }
    std::optional<std::int64_t> end_at;
    std::array<monitor::AlarmState, monitor::alarm_count> alarms{};

    Arrivals take(std::int64_t now) override {
        Arrivals a;
        while (!frames_.empty() && frames_.begin()->first <= now) {
            a.frame.add(frames_.begin()->second);
            last_ = frames_.begin()->first;
            frames_.erase(frames_.begin());
        }
        a.last_data_ms = last_;
        a.ended = end_at && now >= *end_at;
        a.alarms = alarms;
        return a;
    }

  private:
    std::multimap<std::int64_t, Frame> frames_;
    std::optional<std::int64_t> last_;
};

Frame peaks(double positive, double negative) {
    Frame f;
    f.slices = 10;
    f.carrier = true;
    f.positive = positive;
    f.negative = negative;
    f.carrier_dbfs = -12.5;
    f.carrier_hz = 25000;
    f.cnr_db = 48.2;
    f.tone_hz = 1000;
    f.e_car = 0.25;
    f.e_max = 0.25 * (1 + positive / 100);
    f.e_min = 0.25 * (1 - negative / 100);
    for (int i = 0; i < 800; ++i)
        f.trace.push_back(static_cast<float>(0.25 * (1 + positive / 100 * std::sin(i * 0.157))));
    f.trace_rate = 40000;
    f.signal_s = 1;
    return f;
}

// Runs the screen and keeps each frame shown, with its time, to look; Q at quit_ms.
struct Watch {
    Harness h;
    ScriptedFeed feed;
    std::map<std::int64_t, std::vector<std::string>> rows;     // the screen at each frame
    std::map<std::int64_t, std::vector<unsigned char>> attrs;  // row 6's attributes
    monitor::Summary summary;
    std::vector<std::string> command_lines;  // row 25 of every frame shown

    void go(std::int64_t quit_ms) {
        h.driver.press({'q'}, quit_ms);
        h.driver.on_show = [&](const Screen& s, std::int64_t t) {
            std::vector<std::string> r(26);
            for (int y = 1; y <= 25; ++y) r[static_cast<std::size_t>(y)] = s.row_text(y);
            rows[t] = r;
            command_lines.push_back(r[25]);
            std::vector<unsigned char> a;
            for (int x = 1; x <= 80; ++x) a.push_back(s.at(x, 6).attr);
            attrs[t] = a;
        };
        h.run([&] { summary = monitor::monitor_screen(feed, {"rtl.cu8", "cu8", 1.2e6, 2.0, {}}); });
    }
    // The screen as it stood at time t: the last frame shown at or before it.
    const std::vector<std::string>& at(std::int64_t t) {
        auto it = rows.upper_bound(t);
        EXPECT_NE(it, rows.begin());
        return (--it)->second;
    }
    std::string row(std::int64_t t, int y) { return at(t)[static_cast<std::size_t>(y)]; }
    std::string text(std::int64_t t) {
        std::string s;
        for (int y = 1; y <= 25; ++y) s += row(t, y) + "\n";
        return s;
    }
};

int filled_cells(const std::string& bar_row) {
    int n = 0;
    for (int x = 11; x <= 70; ++x)
        n += static_cast<unsigned char>(bar_row[static_cast<std::size_t>(x - 1)]) == 0xDB;
    return n;
}

TEST(Monitor, MetersShowTheLastFramesPeaks) {
    Watch r;
    r.feed.every(0, 1000, peaks(60, 55));
    r.go(500);
    EXPECT_EQ(r.row(400, 1).substr(0, 6), "TOVRIX");
    EXPECT_EQ(r.row(400, 6).substr(0, 37), "NEGATIVE PEAK   55.0 %   HOLD  55.0 %");
    EXPECT_EQ(r.row(400, 9).substr(0, 37), "POSITIVE PEAK   60.0 %   HOLD  60.0 %");
    EXPECT_EQ(filled_cells(r.row(400, 7)), 22);  // 55 % in cells of 2.5 %
    EXPECT_EQ(filled_cells(r.row(400, 10)), 24);
    EXPECT_NE(r.row(400, 4).find("-12.5 dBFS at +25000.0 Hz   C/N  48.2 dB   TONE 1000 Hz"),
              std::string::npos);
    EXPECT_EQ(r.row(400, 22).substr(0, 6), "SIGNAL");
    // The marks at 100 % and 125 % stand in the empty part of the bar.
    EXPECT_EQ(static_cast<unsigned char>(r.row(400, 7)[49]), 0xB3);
    EXPECT_EQ(static_cast<unsigned char>(r.row(400, 7)[59]), 0xB3);
}

TEST(Monitor, TheHoldMarkKeepsAPeakForItsTimeThenFalls) {
    Watch r;
    r.feed.at(0, peaks(40, 90));
    r.feed.every(100, 4000, peaks(40, 40));
    r.go(3000);
    EXPECT_NE(r.row(1900, 6).find("HOLD  90.0 %"), std::string::npos);
    EXPECT_EQ(r.row(1900, 6).substr(16, 6), "40.0 %");
    EXPECT_NE(r.row(2100, 6).find("HOLD  40.0 %"), std::string::npos);
}

TEST(Monitor, ALampStaysLitHalfASecondAndIsCounted) {
    Watch r;
    r.feed.every(0, 3000, peaks(50, 50));
    r.feed.at(1000, peaks(50, 100));
    r.feed.at(1200, peaks(50, 100));  // within the half second: the same flash
    r.feed.at(2500, peaks(130, 50));
    r.go(2900);
    const auto lit = [&](std::int64_t t) { return r.attrs.at(t)[45] == 0x4F; };
    EXPECT_FALSE(lit(900));
    EXPECT_TRUE(lit(1000));
    EXPECT_TRUE(lit(1600));  // half a second after the second peak
    EXPECT_FALSE(lit(1800));
    EXPECT_NE(r.row(2000, 6).find("  1 in the last min"), std::string::npos);
    EXPECT_NE(r.row(2000, 9).find("  0 in the last min"), std::string::npos);
    EXPECT_NE(r.row(2600, 9).find("  1 in the last min"), std::string::npos);
}

TEST(Monitor, CountsKeepOnlyTheLastMinute) {
    Watch r;
    r.feed.every(0, 62000, peaks(50, 50));
    r.feed.at(1000, peaks(50, 100));
    r.go(61500);
    EXPECT_NE(r.row(60900, 6).find("  1 in the last min"), std::string::npos);
    EXPECT_NE(r.row(61100, 6).find("  0 in the last min"), std::string::npos);
}

TEST(Monitor, NoDataForTwoSecondsIsNoSignal) {
    Watch r;
    r.feed.every(0, 1000, peaks(50, 50));
    r.go(4000);
    EXPECT_EQ(r.row(2800, 22).substr(0, 6), "SIGNAL");
    EXPECT_EQ(r.row(3100, 22).substr(0, 9), "NO SIGNAL");
    EXPECT_EQ(filled_cells(r.row(3100, 7)), 0);
}

TEST(Monitor, SilenceOrNoiseIsNoCarrier) {
    Watch r;
    Frame nothing;
    nothing.slices = 10;
    r.feed.every(0, 1000, nothing);
    r.go(500);
    EXPECT_EQ(r.row(400, 22).substr(0, 10), "NO CARRIER");
    EXPECT_EQ(r.row(400, 4).substr(0, 10), "CARRIER: -");
}

TEST(Monitor, KeysFreezeResetSaveAndQuit) {
    Watch r;
    r.feed.every(0, 5000, peaks(50, 50));
    r.feed.at(500, peaks(50, 100));
    r.h.driver.press({' '}, 1000);
    r.feed.every(1000, 5000, peaks(80, 80));
    r.h.driver.press({' '}, 2000);
    r.h.driver.press({'r'}, 2500);
    r.go(3000);
    EXPECT_NE(r.row(1500, 6).find(" 50.0 %"), std::string::npos);  // frozen at 1000
    EXPECT_EQ(r.row(1500, 22).substr(0, 6), "FROZEN");
    EXPECT_NE(r.row(2200, 6).find(" 80.0 %"), std::string::npos);
    EXPECT_NE(r.row(2400, 6).find("  1 in the last min"), std::string::npos);
    EXPECT_NE(r.row(2600, 6).find("  0 in the last min"), std::string::npos);
    EXPECT_NE(r.row(2600, 6).find("HOLD  80.0 %"), std::string::npos);
}

TEST(Monitor, SavesTheScreenAsTheMethodScreensDo) {
    Watch r;
    r.feed.every(0, 5000, peaks(50, 50));
    r.h.driver.press({'s'}, 300);
    r.h.type("mon.txt\r");
    r.go(1000);
    ASSERT_TRUE(r.h.driver.files.has("mon.txt"));
    // The prompt on the command line, never in a row that a terminal of 24 lines drops.
    EXPECT_TRUE(std::any_of(r.command_lines.begin(), r.command_lines.end(),
                            [](const std::string& l) { return l.rfind("SAVE TO", 0) == 0; }));
    const std::string saved = r.h.driver.files.at("mon.txt");
    EXPECT_EQ(saved.size(), 1968u);
    EXPECT_EQ(saved.substr(0, 6), "TOVRIX");
}

TEST(Monitor, TheStreamsEndStaysOnTheScreenUntilAKey) {
    Watch r;
    r.feed.every(0, 1000, peaks(50, 50));
    r.feed.at(500, peaks(70, 100));
    r.feed.end_at = 1000;
    r.h.driver.key('x');  // the key that leaves, once the end is shown
    r.go(100000);
    const std::string status = r.row(1000, 22);
    EXPECT_EQ(status.substr(0, 4), "END:");
    EXPECT_NE(status.find("peaks +70.0 % and -100.0 %"), std::string::npos) << status;
    EXPECT_NE(r.row(1000, 25).find("END OF STREAM"), std::string::npos);
    EXPECT_EQ(r.h.driver.pending(), 1u);  // the Q at 100 s was never needed
}

// Laid out in rows 1 to 23 and the command line, so that a terminal of 24 lines shows it
// all: the places of the figures others fill are there from the start, "-" until then.
TEST(Monitor, TheScreenFitsTwentyFourRowsWithAPlaceForEveryFigure) {
    Watch r;
    r.feed.every(0, 1000, peaks(60, 55));
    r.go(500);
    EXPECT_EQ(r.row(400, 24), std::string(80, ' '));
    expect_golden(r.text(400), "monitor");
}

TEST(Monitor, AveragesShiftAndAlarmsStandInTheirPlaces) {
    Watch r;
    Frame f = peaks(60, 55);
    f.negative_average = 54.3;
    f.negative_uncertainty = 0.21;
    f.positive_average = 59.5;
    f.positive_uncertainty = 12.5;
    f.settling = true;
    f.carrier_shift_percent = -3.25;
    r.feed.every(0, 1000, f);
    using monitor::AlarmState;
    r.feed.alarms = {AlarmState::raised, AlarmState::clear,     AlarmState::unwatched,
                     AlarmState::clear,  AlarmState::unwatched, AlarmState::raised};
    r.go(500);
    EXPECT_EQ(r.row(400, 5),
              "AVERAGE  NEG  54.3 % \xF1"
              "0.21   POS  59.5 % \xF1"
              "12.50  SETTLING  CARRIER SHIFT  -3.2 %");
    EXPECT_EQ(r.row(400, 12),
              "ALARMS  OVERMODULATION  RAISED  LOW MODULATION  ok      CARRIER LOSS    -       ");
    EXPECT_EQ(r.row(400, 13),
              "        NO SIGNAL       ok      CARRIER SHIFT   -       LOG             RAISED  ");
    // Settled, an averaged reading that is the envelope's extremes says so in the same place.
    Watch e;
    f.settling = false;
    f.extremes = true;
    e.feed.every(0, 1000, f);
    e.go(500);
    EXPECT_EQ(e.row(400, 5).substr(49, 8), "EXTREMES");
}

// The old carrier, its figures and its envelope go once nothing comes, and come back with
// the signal.
TEST(Monitor, NoSignalBlanksTheOldFigures) {
    Watch r;
    Frame f = peaks(60, 55);
    f.negative_average = 54;
    r.feed.every(0, 1000, f);
    r.feed.every(4000, 6000, f);
    r.go(5000);
    const auto trace_empty = [&](std::int64_t t) {
        for (int y = 15; y <= 21; ++y)
            if (r.row(t, y).find_first_not_of(' ') != std::string::npos) return false;
        return true;
    };
    EXPECT_FALSE(trace_empty(900));
    EXPECT_EQ(r.row(3100, 22).substr(0, 9), "NO SIGNAL");
    EXPECT_EQ(r.row(3100, 4).substr(0, 10), "CARRIER: -");
    EXPECT_EQ(r.row(3100, 5).substr(0, 20), "AVERAGE  NEG       -");
    EXPECT_TRUE(trace_empty(3100));
    EXPECT_NE(r.row(4500, 4).find("TONE 1000 Hz"), std::string::npos);
    EXPECT_FALSE(trace_empty(4500));
}

// A carrier coming on: while its reference settles the screen says so, neither a carrier
// nor none; settled, the figures come.
TEST(Monitor, SettlingIsSaidUntilTheCarrierIsSettled) {
    Watch r;
    Frame coming;
    coming.slices = 10;
    coming.settling = true;
    r.feed.every(0, 1000, coming);
    Frame mixed = peaks(60, 55);
    mixed.settling = true;
    r.feed.at(1000, mixed);
    r.feed.every(1100, 3000, peaks(60, 55));
    r.go(2000);
    EXPECT_EQ(r.row(500, 22).substr(0, 9), "SETTLING:");
    EXPECT_EQ(r.row(500, 5).substr(49, 8), "SETTLING");
    EXPECT_EQ(r.row(500, 4).substr(0, 10), "CARRIER: -");
    EXPECT_EQ(r.row(1050, 5).substr(49, 8), "SETTLING");
    EXPECT_EQ(r.row(1050, 22).substr(0, 6), "SIGNAL");
    EXPECT_EQ(r.row(1500, 5).substr(49, 8), "        ");
    EXPECT_EQ(r.row(1500, 22).substr(0, 6), "SIGNAL");
}

// H or ? shows the keys and the figures; any key goes back, and the lamps were counted
// meanwhile.
TEST(Monitor, HelpShowsTheKeysAndTheFiguresUntilAKey) {
    for (const int help_key : {'h', 'H', '?'}) {
        Watch r;
        r.feed.every(0, 5000, peaks(50, 50));
        r.feed.at(1500, peaks(50, 100));
        r.h.driver.press({help_key}, 1000);
        r.h.driver.press({'x'}, 2000);
        r.go(3000);
        EXPECT_EQ(r.row(1400, 3).substr(0, 4), "KEYS") << help_key;
        EXPECT_NE(r.row(1400, 25).find("ANY KEY TO GO BACK"), std::string::npos);
        EXPECT_EQ(r.row(1400, 6).find("NEGATIVE PEAK"), std::string::npos);
        EXPECT_EQ(r.row(2500, 3).substr(0, 7), "SOURCE:");
        EXPECT_NE(r.row(2500, 6).find("  1 in the last min"), std::string::npos);
        EXPECT_NE(r.row(2500, 25).find("<H>elp"), std::string::npos);
    }
}

// Q gives the run's summary for the shell's screen, as the lines end with one.
TEST(Monitor, QuitGivesTheRunsSummary) {
    Watch r;
    r.feed.every(0, 5000, peaks(50, 60));
    r.feed.at(1000, peaks(70, 100));
    r.go(2000);
    EXPECT_EQ(monitor::summary_line(r.summary),
              "# 1.000 s of signal: peaks +70.00 % and -100.00 %; NEG100 lit 1, POS125 0 "
              "times");
    Watch silent;
    Frame nothing;
    nothing.slices = 10;
    nothing.signal_s = 2.5;
    silent.feed.every(0, 5000, nothing);
    silent.go(1000);
    EXPECT_EQ(monitor::summary_line(silent.summary), "# 2.500 s of signal, no carrier at any time");
}

}  // namespace
}  // namespace tvx::test
