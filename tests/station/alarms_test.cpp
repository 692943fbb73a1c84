// The alarms on a virtual clock: scripted streams of 10 ms slices, each alarm raised and
// cleared at its on and off times, on the signal's own clock (no-signal on the wall's).
#include "station/alarms.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tvx {
namespace {

using station::Alarm;

constexpr double start_utc = 1798761600;  // 2027-01-01T00:00Z

// Until `until` s of signal, slices of these figures.
struct Segment {
    double until;
    bool carrier = true;
    double positive = 50, negative = 50;
    double dbfs = -20;
    double noise = 0;  // points the channel's noise lifts the peaks by
};

struct Seen {
    Alarm alarm;
    bool raised;
    double signal_s, utc;
};

// Runs the script; the wall clock runs `speed` times slower than the signal's (a replay
// faster than real time has speed < 1).
std::vector<Seen> run(station::Watch& w, const std::vector<Segment>& script, double speed = 1) {
    std::vector<Seen> seen;
    std::vector<station::Change> changes;
    long k = 0;
    for (const Segment& seg : script) {
        for (; (static_cast<double>(k) + 1) * 0.01 <= seg.until + 1e-9; ++k) {
            signal::Slice s;
            s.end_s = static_cast<double>(k + 1) * 0.01;
            s.carrier = seg.carrier;
            s.positive = seg.positive;
            s.negative = seg.negative;
            if (seg.noise > 0) {
                s.lamp_positive = seg.positive - seg.noise;
                s.lamp_negative = seg.negative - seg.noise;
            }
            s.carrier_dbfs = seg.dbfs;
            w.take(s, start_utc + s.end_s * speed, changes);
            if ((k + 1) % 100 == 0) w.close_interval();
        }
    }
    for (const station::Change& c : changes) seen.push_back({c.alarm, c.raised, c.signal_s, c.utc});
    return seen;
}

station::Watch watch_with(const std::vector<std::string>& options,
                          std::optional<double> reference = {}) {
    station::WatchSettings s;
    s.carrier_reference_dbfs = reference;
    for (const std::string& o : options) {
        std::string why;
        EXPECT_TRUE(station::apply_alarm_option(o, s, why)) << why;
    }
    return station::Watch(s);
}

struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<Segment> script;
    Alarm alarm;
    double raised_at, cleared_at;  // signal seconds
};

TEST(Alarms, EachIsRaisedAndClearedAtItsOnAndOffTimes) {
    const double ref = -20, up30 = ref + 20 * std::log10(1.3);
    const Case cases[] = {
        {"a positive flash, at once; clear a minute of signal later",
         {},
         {{20}, {20.01, true, 130, 50}, {100}},
         Alarm::overmodulation,
         20.01,
         80.01},
        {"three negative flashes where two a minute are allowed, on 1 s, off 3 s",
         {"overmodulation:2:1:3"},
         {{10},
          {10.01, true, 50, 100},
          {10.5},
          {10.51, true, 50, 100},
          {11},
          {11.01, true, 50, 100},
          {90}},
         Alarm::overmodulation,
         12.00,
         // The first flash leaves the minute at 70.01, and two remain.
         73.00},
        // Held lit, the lamp counts a flash each half second: the 21st at 20.01; the 40th
        // (at 29.51) leaves the minute at 89.51, and 20 remain.
        {"the negative lamp held lit 30 s where 20 flashes a minute are allowed",
         {"overmodulation:20"},
         {{10}, {40, true, 50, 100}, {120}},
         Alarm::overmodulation,
         20.01,
         89.51},
        {"peaks under 30 % for 30 s, then back for 5 s",
         {},
         {{10}, {100, true, 20, 20}, {120}},
         Alarm::low_modulation,
         40.00,
         105.00},
        // Dead air at 20 dB C/N in the channel: its peaks stand at 45 % on the noise alone.
        {"peaks of 45 % that the noise lifts by 35 points, for 30 s",
         {},
         {{10}, {100, true, 45, 45, -20, 35}, {120}},
         Alarm::low_modulation,
         40.00,
         105.00},
        {"the carrier gone 10 s with carrier-loss::2:1",
         {"carrier-loss::2:1"},
         {{10}, {20, false}, {30}},
         Alarm::carrier_loss,
         12.00,
         21.00},
        // The shift is the last second's mean: 17 slices at +30 % take it past 5 %, and it
        // falls to 4.8 % when 16 remain.
        {"the carrier 30 % up for 20 s",
         {},
         {{10}, {30, true, 50, 50, up30}, {50}},
         Alarm::carrier_shift,
         15.16,
         35.83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        station::Watch w = watch_with(c.options, ref);
        const std::vector<Seen> seen = run(w, c.script);
        std::vector<Seen> mine;
        for (const Seen& s : seen)
            if (s.alarm == c.alarm) mine.push_back(s);
        ASSERT_EQ(mine.size(), 2u);
        EXPECT_TRUE(mine[0].raised);
        EXPECT_NEAR(mine[0].signal_s, c.raised_at, 1e-6);
        EXPECT_NEAR(mine[0].utc, start_utc + c.raised_at, 1e-6);
        EXPECT_FALSE(mine[1].raised);
        EXPECT_NEAR(mine[1].signal_s, c.cleared_at, 1e-6);
        // No other alarm stirs.
        EXPECT_EQ(seen.size(), 2u);
    }
}

TEST(Alarms, AnOccasionalOvershootWithinTheOnTimeSendsNothing) {
    station::Watch w = watch_with({"carrier-loss::2:1", "low-modulation:30:3:1"}, -20);
    const auto seen = run(w, {{10}, {11.5, false}, {20}, {22, true, 10, 10}, {30}});
    EXPECT_TRUE(seen.empty());
}

TEST(Alarms, ARecordingReplayedFasterRaisesThemAtTheSameMomentsOfTheSignal) {
    for (double speed : {1.0, 0.1}) {
        station::Watch w = watch_with({"carrier-loss::2:1"});
        const auto seen = run(w, {{10}, {20, false}, {30}}, speed);
        ASSERT_EQ(seen.size(), 2u) << speed;
        EXPECT_NEAR(seen[0].signal_s, 12, 1e-6);
        EXPECT_NEAR(seen[1].signal_s, 21, 1e-6);
        // UTC: the wall clock when the stream began, plus the signal's time.
        EXPECT_NEAR(seen[0].utc, start_utc + speed * 0.01 + 11.99, 1e-6);
    }
}

// One clock for every stamp: the signal's own time base, never running backwards. A file or
// a pipe read faster than real time runs ahead of the wall clock by its own time (a log of
// 150 s read in 3 s covers 150 s); a stream that pauses is set forward to the wall again.
TEST(SampleClock, StampsFromTheSignalsTimeBaseAndNeverBackwards) {
    struct Row {
        const char* what;
        std::optional<double> start;
        double speed;            // wall seconds a second of signal takes
        double pause_at, pause;  // the wall clock jumps by `pause` at this signal time
        double end_utc;          // the stamp of the last slice, at 30 s of signal
    };
    const Row rows[] = {
        {"dated, read in a flash", start_utc - 3600, 0.01, 0, 0, start_utc - 3600 + 30},
        // The first slice came at 0.001 s of the wall clock, at 0.01 s of signal.
        {"undated, 30 s read in 3 s", {}, 0.1, 0, 0, start_utc + 29.991},
        {"undated, real time", {}, 1, 0, 0, start_utc + 30},
        {"live, paused 20 s at 10 s", {}, 1, 10, 20, start_utc + 50},
        // Set forward to the wall at the pause's end, then ahead of it again.
        {"fast, paused 20 s at 10 s", {}, 0.1, 10, 20, start_utc + 1 + 20 - 10 + 30},
    };
    for (const Row& c : rows) {
        SCOPED_TRACE(c.what);
        station::SampleClock clock(c.start);
        double last = 0, wall = start_utc, prev_t = 0;
        for (int k = 1; k <= 3000; ++k) {
            const double t = k * 0.01;
            wall += (t - prev_t) * c.speed;
            if (c.pause > 0 && std::abs(t - c.pause_at) < 1e-9) {
                wall += c.pause;
                // Something on the wall clock while nothing comes: not before the last stamp.
                const double now = clock.now(wall);
                ASSERT_GE(now, last);
                last = now;
            }
            prev_t = t;
            const double stamp = clock.at(t, wall);
            ASSERT_GE(stamp, last) << t;
            last = stamp;
        }
        EXPECT_NEAR(last, c.end_utc, 1e-3);
    }
    // A live stream whose slices are made 0.3 s after their samples came (the carrier's
    // search, a slice held for the next): stamped when they came, from what was read.
    station::SampleClock live;
    for (int k = 1; k <= 300; ++k) {
        const double t = k * 0.01, wall = start_utc + t + 0.3;
        live.read(t + 0.3, wall);
        EXPECT_NEAR(live.at(t, wall), start_utc + t, 1e-6) << t;
    }
}

// The F12 run: a minute modulated, 30 s overmodulated, 30 s with no carrier, 30 s again,
// read ten times faster than real time: raised before cleared, in the signal's order.
TEST(Alarms, ReadFasterThanRealTimeTheAlarmsAreStampedInTheSignalsOrder) {
    station::Watch w = watch_with({});
    const auto seen = run(w, {{60}, {90, true, 130, 100}, {120, false}, {150}}, 0.02);
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t k = 1; k < seen.size(); ++k) {
        EXPECT_GE(seen[k].utc, seen[k - 1].utc) << k;
        EXPECT_NEAR(seen[k].utc - seen[0].utc, seen[k].signal_s - seen[0].signal_s, 1e-6) << k;
    }
    EXPECT_EQ(seen[1].alarm, Alarm::carrier_loss);
    EXPECT_TRUE(seen[1].raised);
    EXPECT_EQ(seen[2].alarm, Alarm::carrier_loss);
    EXPECT_FALSE(seen[2].raised);
}

TEST(Alarms, NoSignalRunsOnTheWallClock) {
    station::Watch w = watch_with({"no-signal::3:2"});
    std::vector<station::Change> changes;
    signal::Slice s;
    s.carrier = true;
    s.positive = s.negative = 50;
    s.carrier_dbfs = -20;
    long ticks = 0, signal_ticks = 0;  // of 10 ms, so that no error adds up
    double wall = start_utc;
    const auto flow = [&](double seconds) {
        for (int k = 0; k < static_cast<int>(std::lround(seconds * 100)); ++k) {
            wall = start_utc + static_cast<double>(++ticks) * 0.01;
            s.end_s = static_cast<double>(++signal_ticks) * 0.01;
            w.take(s, wall, changes);
            if (k % 20 == 0) w.idle(wall, changes);
        }
    };
    const auto stall = [&](double seconds) {
        for (int k = 0; k < static_cast<int>(std::lround(seconds * 5)); ++k) {
            ticks += 20;
            wall = start_utc + static_cast<double>(ticks) * 0.01;
            w.idle(wall, changes);
        }
    };
    flow(10);
    stall(2.8);
    EXPECT_TRUE(changes.empty());
    stall(0.2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].alarm, Alarm::no_signal);
    EXPECT_TRUE(changes[0].raised);
    EXPECT_NEAR(changes[0].utc, start_utc + 13, 1e-3);
    EXPECT_NEAR(changes[0].signal_s, 10, 1e-6);  // the signal's clock stood still
    stall(20);
    flow(1.5);  // not yet the off time
    EXPECT_EQ(changes.size(), 1u);
    stall(1.6);
    flow(2.5);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1].raised);
    // Two seconds from the first samples after the stall.
    EXPECT_NEAR(changes[1].utc, start_utc + 10 + 3 + 20 + 1.5 + 1.6 + 0.01 + 2, 1e-3);
    // The UTC of the signal is set again by the wall clock after the stall.
    EXPECT_NEAR(w.status().utc, wall, 1e-3);
}

TEST(Alarms, FlashesAreRisingEdgesCountedInTheMinuteTheirIntervalEnds) {
    station::WatchSettings settings;
    station::Watch w(settings);
    std::vector<station::Change> changes;
    const double begin = start_utc + 55;  // the minute turns 5 s in
    // Lit for three slices in a row is one flash; 99.4 % lights nothing, 99.5 % does; a
    // crest of 125 % lights nothing, one past it does.
    const std::vector<std::pair<double, double>> negatives = {
        {2.00, 100}, {2.01, 100}, {2.02, 100}, {3.00, 99.4}, {7.00, 99.5}, {8.00, 100}};
    double t = 0;
    for (int k = 1; k <= 1000; ++k) {
        t = k * 0.01;
        signal::Slice s;
        s.end_s = t;
        s.carrier = true;
        s.positive = k == 400 ? 125.01 : k == 450 ? 125 : 60;
        s.negative = 50;
        for (const auto& [at, v] : negatives)
            if (std::abs(at - t) < 1e-9) s.negative = v;
        w.take(s, begin + t, changes);
        if (k % 100 == 0) w.close_interval();
    }
    const station::Status& st = w.status();
    EXPECT_EQ(st.negative_flashes, 3u);
    EXPECT_EQ(st.positive_flashes, 1u);
    EXPECT_EQ(st.last_minute.minute_utc, start_utc);
    EXPECT_EQ(st.last_minute.negative, 1);
    EXPECT_EQ(st.last_minute.positive, 1);  // at 4.00 s, in the interval that ends there
    EXPECT_EQ(st.minute.minute_utc, start_utc + 60);
    EXPECT_EQ(st.minute.negative, 2);
    // A positive flash raised overmodulation at once.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].alarm, Alarm::overmodulation);
    EXPECT_NEAR(changes[0].signal_s, 2.00, 1e-6);
    EXPECT_EQ(changes[0].value, 1);  // the negative flashes in the last minute
}

// Sustained overmodulation is no single flash: a lamp held lit counts again each hold, and
// the intervals say how long each lamp was lit.
TEST(Alarms, ALampHeldLitCountsEachHoldAndItsTime) {
    station::Watch w{station::WatchSettings{}};
    std::vector<station::Change> changes;
    double negative_lit = 0, positive_lit = 0;
    int negatives = 0, positives = 0;
    for (int k = 1; k <= 4000; ++k) {
        signal::Slice s;
        s.end_s = k * 0.01;
        s.carrier = true;
        const bool held = k > 500 && k <= 3500;  // 30 s pinched off
        s.negative = held ? 100 : 80;
        s.positive = held ? 130 : k == 3800 ? 126 : 80;  // and one crest alone
        w.take(s, start_utc + s.end_s, changes);
        if (k % 100 != 0) continue;
        const station::IntervalCounts c = w.close_interval();
        negative_lit += c.negative_lit_s;
        positive_lit += c.positive_lit_s;
        negatives += c.negative_flashes;
        positives += c.positive_flashes;
    }
    EXPECT_EQ(negatives, 60);
    EXPECT_EQ(positives, 61);
    EXPECT_NEAR(negative_lit, 30, 1e-6);
    EXPECT_NEAR(positive_lit, 30.01, 1e-6);
    EXPECT_EQ(w.status().negative_flashes, 60u);
}

TEST(Alarms, TheCarrierReferenceIsGivenOrTheFirstQuietSecondOrTheFirstMinute) {
    // Modulated at -20 dBFS for 5 s, then quiet at -26 dBFS for 1 s.
    station::Watch quiet = watch_with({});
    run(quiet, {{5, true, 50, 50, -20}, {6, true, 5, 5, -26}, {8, true, 50, 50, -26}});
    EXPECT_EQ(quiet.status().reference_source, "quiet");
    EXPECT_NEAR(*quiet.status().reference_dbfs, -26, 1e-9);
    EXPECT_NEAR(*quiet.status().carrier_shift_pct, 0, 1e-9);

    station::Watch busy = watch_with({});
    run(busy, {{59.99, true, 50, 50, -20}});
    EXPECT_EQ(busy.status().reference_source, "");
    EXPECT_FALSE(busy.status().carrier_shift_pct);
    run(busy, {{60.00, true, 50, 50, -20}});
    // (the script restarts its slice count, but the reference looks only at levels)
    EXPECT_EQ(busy.status().reference_source, "first minute");

    station::Watch given = watch_with({}, -14);
    run(given, {{2, true, 5, 5, -20}});
    EXPECT_EQ(given.status().reference_source, "given");
    EXPECT_NEAR(*given.status().carrier_shift_pct, (std::pow(10, -6 / 20.0) - 1) * 100, 1e-9);
}

TEST(Alarms, TheOptionIsReadFieldByField) {
    struct Row {
        const char* text;
        bool ok;
        double threshold, on, off;  // of the alarm named, where ok
        const char* why;            // part of the reason, where not
    };
    const Row rows[] = {
        {"carrier-loss::2:1", true, 0, 2, 1, ""},
        {"low-modulation:20", true, 20, 30, 5, ""},
        {"low-modulation::::", false, 0, 0, 0, "at most"},
        {"overmodulation:3::10", true, 3, 0, 10, ""},
        {"overmodulation:2.5", false, 0, 0, 0, "whole number"},
        {"carrier-loss:5", false, 0, 0, 0, "takes no threshold"},
        {"carrier-shift:x", false, 0, 0, 0, "'x' is not a number"},
        {"carrier-shift:5:-1", false, 0, 0, 0, "0 to 86400 s"},
        {"log", false, 0, 0, 0, "the alarms are"},
        {"loud", false, 0, 0, 0, "the alarms are"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        station::WatchSettings s;
        std::string why;
        EXPECT_EQ(station::apply_alarm_option(r.text, s, why), r.ok) << why;
        if (!r.ok) {
            EXPECT_NE(why.find(r.why), std::string::npos) << why;
            continue;
        }
        const std::string name(r.text, std::string(r.text).find(':'));
        const auto& a =
            s.alarms[static_cast<std::size_t>(station::index_of(*station::alarm_by_name(name)))];
        EXPECT_EQ(a.threshold, r.threshold);
        EXPECT_EQ(a.on_s, r.on);
        EXPECT_EQ(a.off_s, r.off);
    }
}

}  // namespace
}  // namespace tvx
