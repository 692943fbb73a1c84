// tovrix monitor in a pipe: a stream whose tone steps from 30 % to 90 %, then into
// overmodulation, through the real binary fed by a pipe; a line, or a JSON object, for each
// interval of signal, and the whole run's at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using gen::Am;

// Three seconds at 30 %, three at 90 %, three overmodulated at m = 1.3, carrier and tone
// going on without a break.
std::string stepped_stream(const Scratch& scratch) {
    const std::string path = scratch.path("steps.cu8");
    Am am;
    am.cnr_db = 45;
    am.seconds = 3;
    am.depth = 0.3;
    gen::write(am, "cu8", path);
    am.first = am.count();
    am.depth = 0.9;
    gen::write(am, "cu8", path);
    am.first = 2 * am.count();
    am.shape = Am::Shape::overmodulated;
    am.depth = 1.3;
    gen::write(am, "cu8", path);
    return slurp(path);
}

// The lines of intervals and the summary; the watchdog's lines of alarms raised and cleared
// stand among them, with an "event" of their own, and are left out.
std::vector<nlohmann::json> objects(const std::string& out) {
    std::vector<nlohmann::json> all;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        all.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_FALSE(all.back().is_discarded()) << line;
        if (all.back().contains("event")) all.pop_back();
    }
    return all;
}

TEST(MonitorLines, JsonFollowsTheStepsAndFlagsTheOvermodulation) {
    Scratch scratch;
    const Ran ran =
        tovrix_piped(scratch, {"monitor", "--json", "--format", "cu8", "--rate", "1.2e6", "-"},
                     stepped_stream(scratch));
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 10u);  // nine seconds, then the summary
    Am over;
    over.shape = Am::Shape::overmodulated;
    over.depth = 1.3;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(j[i]["time"].get<double>(), i + 1);
        EXPECT_NEAR(j[i]["carrier_hz"].get<double>(), 100e3, 1);
        EXPECT_TRUE(j[i]["carrier_dbfs"].is_number());
        // The first interval of a step also holds the step itself.
        if (i % 3 == 0) continue;
        const double depth = i < 3 ? 30 : 90;
        if (i < 6) {
            EXPECT_NEAR(j[i]["positive"].get<double>(), depth, 1.0);
            EXPECT_NEAR(j[i]["negative"].get<double>(), depth, 1.0);
            EXPECT_FALSE(j[i]["overmodulated"].get<bool>());
            EXPECT_NEAR(j[i]["tone_hz"].get<double>(), 1000, 1);
        } else {
            EXPECT_NEAR(j[i]["positive"].get<double>(), over.positive_percent(), 1.0);
            EXPECT_NEAR(j[i]["negative"].get<double>(), 100, 0.5);
            EXPECT_TRUE(j[i]["overmodulated"].get<bool>());
        }
    }
    const nlohmann::json& summary = j.back();
    EXPECT_TRUE(summary["summary"].get<bool>());
    EXPECT_EQ(summary["time"].get<double>(), 9);
    EXPECT_NEAR(summary["negative"].get<double>(), 100, 0.5);
    EXPECT_TRUE(summary["overmodulated"].get<bool>());
    EXPECT_EQ(summary["intervals"].get<double>(), 9);
}

TEST(MonitorLines, LinesInColumnsWithTheLamps) {
    Scratch scratch;
    const Ran ran =
        tovrix_piped(scratch, {"monitor", "--format=cu8", "--rate=1.2M", "--interval", "3", "-"},
                     stepped_stream(scratch));
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(ran.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" raised (") == std::string::npos &&
            line.find(" cleared (") == std::string::npos)
            rows.push_back(line);  // not the watchdog's lines of alarms
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0],
              "      time                       utc  positive  negative   positive_avg   "
              "negative_avg  carrier_dbfs  carrier_hz    tone_hz  lamps          flashes  alarms");
    EXPECT_EQ(rows[1].substr(0, 10), "     3.000");
    // The first interval holds the carrier's reference settling in.
    EXPECT_EQ(rows[1].substr(rows[1].size() - 27), "  settling           0/0  -");
    EXPECT_EQ(rows[2].substr(rows[2].size() - 27), "  -                  0/0  -");
    // The averaged reading with its uncertainty, under its heading: time, utc, the two
    // peaks, then each average as 90.00±x.xx (89.99 is as right; the noise is under the 8-bit
    // steps, which the uncertainty holds). (No std::regex: GCC's sanitized build warns inside
    // it, and warnings are errors there.)
    std::istringstream words(rows[2]);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 6u) << rows[2];
    EXPECT_EQ(w[0], "6.000") << rows[2];
    for (const std::string& average : {w[4], w[5]}) {
        const std::string::size_type pm = average.find("\u00b1");
        EXPECT_NEAR(std::stod(average.substr(0, 5)), 90, 0.3) << rows[2];
        EXPECT_EQ(pm, 5u) << rows[2];
        EXPECT_LT(std::stod(average.substr(pm == std::string::npos ? 0 : pm + 2)), 2) << rows[2];
    }
    EXPECT_NE(rows[3].find("NEG100"), std::string::npos) << rows[3];
    EXPECT_EQ(rows[4].substr(0, 23), "# 9.000 s of signal: po");
}

// Each interval's end in UTC, so that a log can be matched to a transmitter's: from the
// start a recording names plus the signal time; a live stream's from the clock as it was
// read; none where a file says nothing of when it was made.
TEST(MonitorLines, EachIntervalsEndInUtc) {
    Scratch scratch;
    Am am;
    am.cnr_db = 45;
    am.seconds = 2;
    am.datetime = "2026-12-31T14:03:04.120Z";
    gen::write(am, "sigmf:cf32_le", scratch.path("dated"));
    std::vector<nlohmann::json> j =
        objects(tovrix(scratch, {"monitor", "--json", scratch.path("dated.sigmf-meta")}).out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["utc"], "2026-12-31T14:03:05.120Z");
    EXPECT_EQ(j[1]["utc"], "2026-12-31T14:03:06.120Z");
    EXPECT_EQ(j[2]["utc"], "2026-12-31T14:03:06.120Z");  // the summary: the run's end
    // Across midnight and into the next year, in the lines too.
    am.datetime = "2026-12-31T23:59:59.5Z";
    gen::write(am, "sigmf:cf32_le", scratch.path("late"));
    const Ran lines = tovrix(scratch, {"monitor", scratch.path("late.sigmf-meta")});
    EXPECT_NE(lines.out.find("     1.000  2027-01-01T00:00:00.500Z     "), std::string::npos)
        << lines.out;

    gen::write(am, "cu8", scratch.path("plain.cu8"));
    j = objects(
        tovrix(scratch, {"monitor", "--json", "--rate", "1.2e6", scratch.path("plain.cu8")}).out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_TRUE(j[0]["utc"].is_null());

    // A live stream's time is the machine's clock; its value is the wall-clock test's.
    j = objects(tovrix_piped(scratch,
                             {"monitor", "--json", "--format", "cu8", "--rate", "1.2e6", "-"},
                             slurp(scratch.path("plain.cu8")))
                    .out);
    ASSERT_EQ(j.size(), 3u);
    ASSERT_TRUE(j[0]["utc"].is_string());
    const std::string utc = j[0]["utc"];
    EXPECT_EQ(utc.size(), 24u) << utc;
    EXPECT_EQ(utc.substr(10, 1) + utc.substr(19, 1) + utc.substr(23), "T.Z") << utc;
}

TEST(MonitorLines, NoCarrierIntervalsAreNullAndTheStatusIsOne) {
    Scratch scratch;
    const Ran ran =
        tovrix_piped(scratch, {"monitor", "--json", "--format", "cf32", "--rate", "48000", "-"},
                     std::string(48000 * 8 * 2, '\0'));
    EXPECT_EQ(ran.status, 1);
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 3u);
    for (const char* key : {"positive", "negative", "carrier_dbfs", "carrier_hz", "tone_hz"})
        EXPECT_TRUE(j[0][key].is_null()) << key;
    EXPECT_FALSE(j[0]["overmodulated"].get<bool>());
    EXPECT_EQ(j[2]["no_carrier_intervals"].get<double>(), 2);
}

TEST(MonitorLines, AToneNearTheBandsEdgeLightsNoLampAt95Percent) {
    Scratch scratch;
    Am am;
    am.depth = 0.95;
    am.tone_hz = 8000;
    am.cnr_db = 50;
    am.seconds = 2;
    gen::write(am, "cs16", scratch.path("high.cs16"));
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--rate", "1.2e6", scratch.path("high.cs16")});
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 3u) << ran.err;
    for (const nlohmann::json& line : j) {
        EXPECT_NEAR(line["negative"].get<double>(), 95, 1.0);
        EXPECT_FALSE(line["overmodulated"].get<bool>());
    }
}

// A receiver's stream as it starts and changes: the carrier coming on over 0.2 s, the
// tuner's flat sample for 20 ms first, a gain step either way. The tone never passes 80 %:
// no lamp may light, the settling shows, and the figures after it are the tone's.
TEST(MonitorLines, ACarrierComingOnOrAGainStepLightsNoLamp) {
    struct Case {
        const char* name;
        double rise_s, flat_s, step;  // step: the level after 1.5 s against before it
    };
    const Case cases[] = {
        {"coming on", 0.2, 0, 1}, {"a flat start", 0, 0.02, 1}, {"flat, then on", 0.2, 0.02, 1},
        {"6 dB up", 0, 0, 2},     {"12 dB down", 0, 0, 0.25},   {"20 dB up", 0, 0, 10},
    };
    for (const Case& c : cases) {
        for (const char* format : {"cf32", "cu8"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + format);
            Scratch scratch;
            const std::string path = scratch.path("on");
            Am am;
            am.rate = 240e3;
            am.depth = 0.8;
            am.cnr_db = 50;
            am.rise_s = c.rise_s;
            am.flat_s = c.flat_s;
            am.amplitude = c.step > 1 ? 0.5 / c.step : 0.5;
            am.seconds = 1.5;
            gen::write(am, format, path);
            am.first = am.count();
            am.amplitude *= c.step;
            gen::write(am, format, path);
            const Ran ran = tovrix_piped(scratch,
                                         {"monitor", "--json", "--interval", "0.5", "--format",
                                          format, "--rate", "240e3", "-"},
                                         slurp(path));
            ASSERT_EQ(ran.status, 0) << ran.err;
            const std::vector<nlohmann::json> j = objects(ran.out);
            ASSERT_EQ(j.size(), 7u);
            bool settled = false;
            for (std::size_t i = 0; i + 1 < j.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_FALSE(j[i]["overmodulated"].get<bool>()) << j[i];
                settled = settled || j[i]["settling"].get<bool>();
                if (j[i]["positive"].is_number()) {
                    EXPECT_LT(j[i]["positive"].get<double>(), 110) << j[i];
                }
            }
            EXPECT_TRUE(settled);
            EXPECT_EQ(j[6]["negative_lamp_intervals"], 0);
            EXPECT_EQ(j[6]["positive_lamp_intervals"], 0);
            // Away from the start and the step: the tone as it is (in 8 bits the weaker
            // part's steps shape the envelope).
            if (std::string(format) == "cu8") continue;
            for (const std::size_t i : {1u, 4u, 5u}) {
                EXPECT_FALSE(j[i]["settling"].get<bool>());
                EXPECT_NEAR(j[i]["positive_average"].get<double>(), 80, 0.6) << j[i];
                EXPECT_NEAR(j[i]["negative_average"].get<double>(), 80, 0.6) << j[i];
            }
        }
    }
}

// A carrier coming on (over 0.2 s, and over 1.5 s, whose ramp goes on after the first
// second), a tuner's flat start, and a 6 dB gain step either way, on an 80 % tone: while the
// carrier's reference settles nothing counts, no flash and no alarm, and whatever is held
// is the tone as it is. The 100 ms mean lags a moving level, so it is followed as settling
// until every slice it holds stands at the new level (before, 102.5 % was held and an
// overmodulation alarm raised at 0.02 s, and 89.4 % held after the slow ramp).
TEST(MonitorLines, WhileTheCarrierSettlesNothingCountsAndThePeaksReadTheTone) {
    struct Case {
        const char* name;
        double rise_s, flat_s, step;  // step: the level after 2 s against before it
    };
    const Case cases[] = {
        {"on over 0.2 s", 0.2, 0, 1}, {"on over 1.5 s", 1.5, 0, 1}, {"a flat start", 0, 0.02, 1},
        {"6 dB up", 0, 0, 2},         {"6 dB down", 0, 0, 0.5},
    };
    for (const Case& c : cases) {
        for (const char* format : {"cs16", "cu8"}) {
            SCOPED_TRACE(std::string(c.name) + " in " + format);
            Scratch scratch;
            const std::string path = scratch.path("on");
            Am am;
            am.rate = 240e3;
            am.depth = 0.8;
            am.cnr_db = 45;
            am.rise_s = c.rise_s;
            am.flat_s = c.flat_s;
            am.amplitude = c.step > 1 ? 0.4 / c.step : 0.4;
            am.seconds = 2;
            gen::write(am, format, path);
            am.first = am.count();
            am.amplitude *= c.step;
            gen::write(am, format, path);
            const Ran ran = tovrix_piped(
                scratch, {"monitor", "--json", "--format", format, "--rate", "240e3", "-"},
                slurp(path));
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ran.out.find("\"alarm\""), std::string::npos) << ran.out;
            const std::vector<nlohmann::json> j = objects(ran.out);
            ASSERT_EQ(j.size(), 5u);
            bool settled = false;
            // In 8 bits the weaker part's steps shape its envelope (measure's ±1.2 there).
            const double tolerance = std::string(format) == "cu8" ? 2.5 : 1;
            for (std::size_t i = 0; i + 1 < j.size(); ++i) {
                SCOPED_TRACE(i);
                settled = settled || j[i]["settling"].get<bool>();
                EXPECT_EQ(j[i]["positive_flashes"], 0) << j[i];
                EXPECT_EQ(j[i]["negative_flashes"], 0) << j[i];
                if (!j[i]["positive"].is_number()) continue;
                EXPECT_NEAR(j[i]["positive"].get<double>(), 80, tolerance) << j[i];
                EXPECT_NEAR(j[i]["negative"].get<double>(), 80, tolerance) << j[i];
            }
            EXPECT_TRUE(settled);
            EXPECT_EQ(j[4]["negative_lamp_intervals"], 0);
            EXPECT_EQ(j[4]["positive_lamp_intervals"], 0);
        }
    }
}

// A tone whose cycle is longer than a slice moves each slice's mean far more than a level
// jump does; the carrier's level is that of whole cycles of it. The bass of a programme the
// same. The monitor settles once and reads the tone from then on.
TEST(MonitorLines, ALowToneOrBassIsNoLevelMoving) {
    struct Case {
        const char* name;
        double tone_hz, depth;
        std::optional<double> bass_hz;  // a second tone of depth under the first
        double truth;
    };
    const Case cases[] = {
        {"40 Hz at 80 %", 40, 0.8, std::nullopt, 80},
        {"60 Hz at 50 %", 60, 0.5, std::nullopt, 50},
        {"25 Hz at 60 %", 25, 0.6, std::nullopt, 60},
        {"1 kHz and 40 Hz bass", 1000, 0.4, 40, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.path("low");
        Am am;
        am.rate = 48e3;
        am.carrier_hz = 5000;
        am.tone_hz = c.tone_hz;
        am.depth = c.depth;
        if (c.bass_hz) {
            am.shape = Am::Shape::two_tones;
            am.tones.push_back({*c.bass_hz, c.depth});
        }
        am.cnr_db = 45;
        am.seconds = 4;
        am.seed = 4;
        gen::write(am, "cs16", path);
        const Ran ran =
            tovrix(scratch, {"monitor", "--json", "--format", "cs16", "--rate", "48e3", path});
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out.find("\"alarm\""), std::string::npos) << ran.out;
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_EQ(j.size(), 5u);
        for (std::size_t i = 0; i + 1 < j.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(j[i]["positive_flashes"], 0) << j[i];
            EXPECT_EQ(j[i]["negative_flashes"], 0) << j[i];
            if (i == 0) continue;
            EXPECT_FALSE(j[i]["settling"].get<bool>()) << j[i];
            ASSERT_TRUE(j[i]["positive"].is_number()) << j[i];
            EXPECT_NEAR(j[i]["positive"].get<double>(), c.truth, 1.5) << j[i];
            EXPECT_NEAR(j[i]["negative"].get<double>(), c.truth, 1.5) << j[i];
        }
        EXPECT_EQ(j[4]["positive_lamp_intervals"], 0);
        EXPECT_EQ(j[4]["negative_lamp_intervals"], 0);
    }
}

// Slow flat fading off the sky (6 dB and back every 2 s): the level moves faster than the
// reference holds still through most of it, and the crests are read against the carrier of
// the last 100 ms, not against one left from where the fade last turned (which read a 90 %
// tone 243 % on the way up). The 100 ms mean still lags a rising carrier by a few points.
TEST(MonitorLines, UnderSlowFadingThePeaksReadTheTone) {
    Scratch scratch;
    const std::string path = scratch.path("fade");
    Am am;
    am.rate = 48e3;
    am.carrier_hz = 5000;
    am.depth = 0.9;
    am.fade_db = 6;
    am.fade_hz = 0.5;
    am.cnr_db = 45;
    am.seconds = 6;
    am.seed = 2;
    gen::write(am, "cs16", path);
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--format", "cs16", "--rate", "48e3", path});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.find("\"alarm\""), std::string::npos) << ran.out;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 7u);
    for (std::size_t i = 0; i + 1 < j.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(j[i]["positive_flashes"], 0) << j[i];
        ASSERT_TRUE(j[i]["positive"].is_number()) << j[i];
        EXPECT_NEAR(j[i]["positive"].get<double>(), 92, 3) << j[i];
        EXPECT_NEAR(j[i]["negative"].get<double>(), 91, 2) << j[i];
        EXPECT_NEAR(j[i]["positive_average"].get<double>(), 90, 1.5) << j[i];
    }
    EXPECT_EQ(j[6]["positive_lamp_intervals"], 0);
}

// A receiver tuned onto the station: the carrier a few hundred hertz from 0 Hz, where the
// receiver's DC offset is taken away. The monitor reads what measure reads once the DC is
// taken over the stream's first second, as measure takes it.
TEST(MonitorLines, ACarrierNearZeroHzReadsWhatMeasureReads) {
    for (const double carrier : {-500.0, -1000.0, 700.0}) {
        for (const char* format : {"cf32", "cu8"}) {
            SCOPED_TRACE(testing::Message() << carrier << " Hz in " << format);
            Scratch scratch;
            const std::string path = scratch.path("near");
            Am am;
            am.carrier_hz = carrier;
            am.tone_hz = 400;
            am.depth = 0.8;
            am.seconds = 2;
            gen::write(am, format, path);
            const Ran measured =
                tovrix(scratch, {"measure", "--json", "--format", format, "--rate", "1.2e6", path});
            ASSERT_EQ(measured.status, 0) << measured.err;
            const nlohmann::json m = nlohmann::json::parse(measured.out);
            const std::vector<nlohmann::json> j = objects(
                tovrix(scratch, {"monitor", "--json", "--format", format, "--rate", "1.2e6", path})
                    .out);
            ASSERT_EQ(j.size(), 3u);
            for (const std::size_t i : {1u}) {
                for (const char* side : {"positive", "negative"}) {
                    SCOPED_TRACE(side);
                    const double truth = m[side].get<double>();
                    EXPECT_NEAR(j[i][std::string(side) + "_average"].get<double>(), truth, 0.5);
                    EXPECT_NEAR(j[i][side].get<double>(), truth, 0.7);
                }
            }
        }
    }
}

// The stream's last fragment, shorter than a slice, counts in the interval it ends: its
// time and its peaks, and no interval of its own without figures.
// A real IF whose channel would reach past 0 Hz folds its image into itself: the monitor
// takes no carrier there (a 50 % tone read 134 / 97 % and lit POS125), as measure refuses it.
TEST(MonitorLines, ARealIfTooNearZeroHzIsNoCarrier) {
    Scratch scratch;
    Am am;
    am.rate = 48000;
    am.carrier_hz = 5000;
    am.real = true;
    am.tone_hz = 400;
    am.seconds = 2;
    gen::write(am, "wav16", scratch.path("if.wav"));
    const Ran measured =
        tovrix(scratch, {"measure", "--bandwidth", "8000", scratch.path("if.wav")});
    EXPECT_EQ(measured.status, 1);
    EXPECT_NE(measured.err.find("too near 0 Hz"), std::string::npos) << measured.err;
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--bandwidth", "8000", scratch.path("if.wav")});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("too near 0 Hz"), std::string::npos) << ran.err;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[2]["no_carrier_intervals"], 2);
    EXPECT_FALSE(j[2]["overmodulated"].get<bool>());
    // A channel that fits reads the tone.
    const std::vector<nlohmann::json> fits = objects(
        tovrix(scratch, {"monitor", "--json", "--bandwidth", "4000", scratch.path("if.wav")}).out);
    ASSERT_EQ(fits.size(), 3u);
    EXPECT_NEAR(fits[1]["positive"].get<double>(), 50, 0.5);
}

// The notes the monitor gives among its JSON lines, as events of their own.
std::vector<std::string> notes_in(const std::string& out) {
    std::vector<std::string> notes;
    for (const std::string& line : lines_of(out)) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("event", "") == "note")
            notes.push_back(j["note"].get<std::string>());
    }
    return notes;
}

// Signals as they come off the air, through the monitor as through measure: an envelope
// folding through 0 (a plain multiplier at m = 1.3), a station 9 kHz away and 10 dB down,
// a real IF nearer 0 Hz than the default band. The held peaks are the in-phase part's
// against the carrier, so the fold's crests read 130 % and its troughs 100 % with both lamps
// (the magnitude read 111 / 96 % and lit none); the channel is narrowed as measure narrows
// it, with measure's note, once, on stderr and among the JSON lines.
TEST(MonitorLines, OffTheAirItReadsWhatMeasureReads) {
    struct Case {
        const char* name;
        const char* format;
        double rate;
        Am::Shape shape;
        double depth, tone_hz, carrier_hz;
        std::optional<double> cnr_db;
        bool neighbour, real;
        double positive, negative;  // the truth
        double peak_tolerance, average_tolerance;
        bool lamps;  // both lit in every interval
        const char* note;
    };
    const Case cases[] = {
        {"fold at 5 kHz",
         "cs16",
         240e3,
         Am::Shape::folding,
         1.3,
         5000,
         100e3,
         {},
         false,
         false,
         130,
         100,
         0.3,
         0.1,
         true,
         nullptr},
        {"fold at 5 kHz in 8 bits", "cu8", 240e3, Am::Shape::folding, 1.3, 5000, 100e3, 45.0, false,
         false, 130, 100, 1.5, 0.5, true, nullptr},
        {"fold at 1 kHz",
         "cs16",
         240e3,
         Am::Shape::folding,
         1.3,
         1000,
         100e3,
         {},
         false,
         false,
         130,
         100,
         0.3,
         0.1,
         true,
         nullptr},
        {"a neighbour 9 kHz away",
         "cs16",
         240e3,
         Am::Shape::tone,
         0.6,
         1000,
         100e3,
         {},
         true,
         false,
         60,
         60,
         0.3,
         0.1,
         false,
         "it is narrowed to"},
        {"a real IF at 9990 Hz", "wav16", 96e3, Am::Shape::tone, 0.5, 1000, 9990, 60.0, false, true,
         50, 50, 0.5, 0.1, false, "too near 0 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.path("air");
        Am am;
        am.rate = c.rate;
        am.seconds = 3;
        am.shape = c.shape;
        am.depth = c.depth;
        am.tone_hz = c.tone_hz;
        am.carrier_hz = c.carrier_hz;
        am.cnr_db = c.cnr_db;
        am.real = c.real;
        if (c.neighbour) am.neighbour = gen::Neighbour{9000, -10};
        gen::write(am, c.format, path);
        const std::string rate = std::to_string(c.rate);
        const std::string as = std::string(c.format) == "wav16" ? "wav" : c.format;
        // A sound file gives its own rate.
        std::vector<std::string> source = {"--format", as, "--rate", rate};
        if (as == "wav") source.resize(2);
        std::vector<std::string> measure = {"measure", "--json"}, monitor = {"monitor", "--json"};
        measure.insert(measure.end(), source.begin(), source.end());
        monitor.insert(monitor.end(), source.begin(), source.end());
        measure.push_back(path);
        monitor.push_back("-");
        const Ran measured = tovrix(scratch, measure);
        ASSERT_EQ(measured.status, 0) << measured.err;
        const nlohmann::json m = nlohmann::json::parse(measured.out);
        // From a pipe, as off a receiver.
        const Ran ran = tovrix_piped(scratch, monitor, slurp(path));
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_EQ(j.size(), 4u);
        for (const std::size_t i : {1u, 2u}) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(j[i]["settling"].get<bool>());
            EXPECT_NEAR(j[i]["positive"].get<double>(), c.positive, c.peak_tolerance) << j[i];
            EXPECT_NEAR(j[i]["negative"].get<double>(), c.negative, c.peak_tolerance) << j[i];
            EXPECT_NEAR(j[i]["positive_average"].get<double>(), c.positive, c.average_tolerance);
            EXPECT_NEAR(j[i]["negative_average"].get<double>(), c.negative, c.average_tolerance);
            EXPECT_NEAR(j[i]["positive_average"].get<double>(), m["positive"].get<double>(),
                        c.average_tolerance);
            EXPECT_EQ(j[i]["overmodulated"].get<bool>(), c.lamps) << j[i];
            // One carrier to noise "in the channel": measure's (the monitor's was the band's),
            // where noise was put in.
            if (c.cnr_db) {
                EXPECT_NEAR(j[i]["cn_db"].get<double>(), m["cn_db"].get<double>(), 1) << j[i];
            }
        }
        EXPECT_EQ(j[3]["negative_lamp_intervals"], c.lamps ? 3 : 0);
        EXPECT_EQ(j[3]["positive_lamp_intervals"], c.lamps ? 3 : 0);
        if (!c.note) continue;
        const std::vector<std::string> notes = notes_in(ran.out);
        EXPECT_EQ(std::count_if(
                      notes.begin(), notes.end(),
                      [&](const std::string& n) { return n.find(c.note) != std::string::npos; }),
                  1)
            << ran.out;
        EXPECT_NE(measured.err.find(c.note), std::string::npos) << measured.err;
        EXPECT_NE(ran.err.find(c.note), std::string::npos) << ran.err;
    }
}

// What limits the averaged reading beside noise, as measure says it: an 8-bit receiver's
// steps where the noise is under them (the monitor claimed ±0.00 where measure says ±0.59),
// the DC spike beside a carrier near 0 Hz in 8 bits, and the receiver clipping, where the
// crests read low by what no uncertainty can say (measure's note, and no ± then).
TEST(MonitorLines, TheUncertaintyAndTheNotesAreMeasures) {
    struct Case {
        const char* name;
        const char* format;
        double carrier_hz, tone_hz, amplitude;
        std::optional<double> cnr_db;
        const char* note;
        bool clipped;
        // A line on the tone's harmonic, that no channel can leave out without cutting the
        // tone: it rides on the figures, and the monitor's uncertainty (±0.03) did not hold it.
        std::optional<gen::Spur> spur = {};
    };
    const Case cases[] = {
        {"8 bits, noise-free",
         "cu8",
         100e3,
         1000,
         0.4,
         {},
         "below the 8-bit receiver's steps",
         false},
        {"8 bits near 0 Hz", "cu8", -1000, 400, 0.4, 45.0, "DC spike", false},
        {"clipped in 16 bits", "cs16", 100e3, 1000, 0.8, 45.0, "at full scale", true},
        {"clipped in 8 bits", "cu8", 100e3, 1000, 0.8, 45.0, "at full scale", true},
        {"a line on the tone's harmonic", "cs16", 100e3, 1000, 0.4, 70.0, "rides on the figures",
         false, gen::Spur{2000, -30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = scratch.path("u");
        Am am;
        am.rate = 240e3;
        am.seconds = 3;
        am.depth = 0.8;
        am.carrier_hz = c.carrier_hz;
        am.tone_hz = c.tone_hz;
        am.amplitude = c.amplitude;
        am.cnr_db = c.cnr_db;
        am.seed = 3;
        am.spur = c.spur;
        gen::write(am, c.format, path);
        const Ran measured =
            tovrix(scratch, {"measure", "--json", "--format", c.format, "--rate", "240e3", path});
        ASSERT_EQ(measured.status, 0) << measured.err;
        const nlohmann::json m = nlohmann::json::parse(measured.out);
        const Ran ran = tovrix_piped(
            scratch, {"monitor", "--json", "--format", c.format, "--rate", "240e3", "-"},
            slurp(path));
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_EQ(j.size(), 4u);
        for (const std::size_t i : {1u, 2u, 3u}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(j[i]["clipped"].get<bool>(), c.clipped) << j[i];
            for (const char* side : {"positive", "negative"}) {
                const nlohmann::json& u = j[i][std::string(side) + "_average_uncertainty"];
                if (c.clipped) {
                    EXPECT_TRUE(u.is_null()) << j[i];
                    continue;
                }
                EXPECT_NEAR(u.get<double>(), m[std::string(side) + "_uncertainty"].get<double>(),
                            0.05);
            }
        }
        const std::vector<std::string> notes = notes_in(ran.out);
        EXPECT_EQ(std::count_if(
                      notes.begin(), notes.end(),
                      [&](const std::string& n) { return n.find(c.note) != std::string::npos; }),
                  1)
            << ran.out;
        EXPECT_NE(measured.err.find(c.note), std::string::npos) << measured.err;
        EXPECT_NE(ran.err.find(c.note), std::string::npos) << ran.err;
    }
}

// A neighbour that only a channel cutting this station's own 5 kHz tone would leave out:
// measure refuses, and the monitor gives no figures (no lamp, no wrong 29 % as measure once
// read) and says why.
TEST(MonitorLines, ANeighbourThatOnlyACutChannelLeavesOutGivesNoFigures) {
    Scratch scratch;
    Am am;
    am.rate = 240e3;
    am.seconds = 2;
    am.depth = 0.6;
    am.tone_hz = 5000;
    am.neighbour = gen::Neighbour{9000, -10};
    gen::write(am, "cs16", scratch.path("nb.cs16"));
    const Ran measured = tovrix(scratch, {"measure", "--rate", "240e3", scratch.path("nb.cs16")});
    EXPECT_EQ(measured.status, 1);
    EXPECT_NE(measured.err.find("cannot be trusted"), std::string::npos) << measured.err;
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--rate", "240e3", scratch.path("nb.cs16")});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("cannot be trusted"), std::string::npos) << ran.err;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[2]["no_carrier_intervals"], 2);
    EXPECT_EQ(notes_in(ran.out).size(), 1u);
}

// A sound file from a pipe that stays open, as a receiver's stream does: Ctrl-C ends the
// run at once (libsndfile waited in its read for the next bytes), and every sample that
// came counts in the summary.
TEST(MonitorLines, CtrlCEndsAWavStreamAtOnceWithAllItBrought) {
    Scratch scratch;
    Am am;
    am.seconds = 2;
    gen::write(am, "wav16", scratch.path("a.wav"));
    const std::string bytes = slurp(scratch.path("a.wav"));
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {TOVRIX_BIN, "monitor", "--json", "--format", "wav", "-", nullptr};
    const char* envp[] = {"LC_ALL=C", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, TOVRIX_BIN, &files, nullptr, const_cast<char**>(argv),
                          const_cast<char**>(envp)),
              0);
    posix_spawn_file_actions_destroy(&files);
    ::close(in[0]);
    ::close(out[1]);
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(in[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    });
    // Everything written and taken from the pipe; the writer stays, so the read waits.
    writer.join();
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto wait_output = [&](int ms) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    for (int unread = 1; unread > 0 && std::chrono::steady_clock::now() < deadline;) {
        ASSERT_EQ(::ioctl(in[1], FIONREAD, &unread), 0);
        if (unread > 0) wait_output(20);
    }
    ::kill(pid, SIGINT);
    const auto asked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline && wait_output(1000)) {
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ::close(in[1]);  // a run that did not stop ends now
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    EXPECT_LT(took, 5) << "the stop waited for the pipe";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<nlohmann::json> j = objects(got);
    ASSERT_EQ(j.size(), 3u) << got;
    EXPECT_EQ(j[2]["time"].get<double>(), 2);
    EXPECT_NEAR(j[2]["positive"].get<double>(), 50, 0.5);
}

// A transmitter or receiver that dies: the second before the stall is the one a technician
// wants, and it is printed once its samples are in, not when (or if) more come.
TEST(MonitorLines, TheLastIntervalBeforeAStallIsPrintedWhileTheStreamWaits) {
    Scratch scratch;
    Am am;
    am.rate = 240e3;
    am.seconds = 2;
    am.depth = 0.6;
    am.cnr_db = 50;
    gen::write(am, "cs16", scratch.path("two.cs16"));
    const std::string bytes = slurp(scratch.path("two.cs16"));
    const std::string fifo = scratch.path("stream"), out = scratch.path("out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open both ways, so that the monitor's open does not wait for a writer, and the
    // stream stays open after its two seconds.
    const int w = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(w, 0);
    const pid_t pid =
        start_tovrix({"monitor", "--json", "--rate", "240000", "--format", "cs16", "-"}, fifo, out,
                     scratch.path("err"));
    ASSERT_GT(pid, 0);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(w, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    // The intervals among the lines written whole (a no-signal alarm may come later).
    const auto intervals = [&] {
        std::string got = slurp(out);
        got.erase(got.rfind('\n') + 1);
        return objects(got).size();
    };
    EXPECT_TRUE(within(10, [&] { return intervals() >= 2; })) << slurp(out);
    ::close(w);
    int status = -1;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<nlohmann::json> j = objects(slurp(out));
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[1]["time"].get<double>(), 2);
    EXPECT_NEAR(j[1]["positive"].get<double>(), 60, 1);
    EXPECT_EQ(j[2]["time"].get<double>(), 2);
}

TEST(MonitorLines, TheLastFragmentCountsWithItsInterval) {
    Scratch scratch;
    Am am;
    am.seconds = 2.004;
    am.depth = 0.6;
    am.cnr_db = 50;
    gen::write(am, "cs16", scratch.path("fragment.cs16"));
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--rate", "1.2e6", scratch.path("fragment.cs16")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[1]["time"].get<double>(), 2.004);
    EXPECT_NEAR(j[1]["positive"].get<double>(), 60, 1);
    EXPECT_EQ(j[2]["no_carrier_intervals"], 0);
    EXPECT_EQ(j[2]["time"].get<double>(), 2.004);
}

// Beside the held peaks, the averaged reading that a technician setting a transmitter
// reads: at 50 dB the peaks ride on the noise, the average stands on the tone, and its
// uncertainty covers it.
TEST(MonitorLines, AnAveragedReadingBesideTheHeldPeak) {
    Scratch scratch;
    Am am;
    am.seconds = 3;
    am.depth = 0.7;
    am.channel_cnr_db = 50;
    gen::write(am, "cf32", scratch.path("steady.cf32"));
    const std::vector<nlohmann::json> j = objects(
        tovrix(scratch, {"monitor", "--json", "--rate", "1.2e6", scratch.path("steady.cf32")}).out);
    ASSERT_EQ(j.size(), 4u);
    for (const std::size_t i : {1u, 2u}) {
        for (const char* side : {"positive", "negative"}) {
            SCOPED_TRACE(testing::Message() << i << " " << side);
            const double peak = j[i][side].get<double>();
            const double average = j[i][std::string(side) + "_average"].get<double>();
            const double u = j[i][std::string(side) + "_average_uncertainty"].get<double>();
            EXPECT_GT(peak, average);
            EXPECT_NEAR(average, 70, 0.3);
            EXPECT_GT(u, 0);
            EXPECT_LT(u, 0.3);
            EXPECT_FALSE(j[i]["settling"].get<bool>());
        }
    }
    EXPECT_TRUE(j[3]["positive_average"].is_number());  // the whole run's too
}

// Noise in the channel lifts every crest of the envelope's magnitude: the averaged reading
// is the in-phase part averaged over the tone's cycles, as measure takes it, and within its
// stated uncertainty of the depth asked for and of measure's figure.
TEST(MonitorLines, TheAveragedReadingHoldsItsUncertaintyInNoise) {
    for (const double cnr : {30.0, 20.0}) {
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << cnr << " dB, seed " << seed);
            Scratch scratch;
            const std::string path = scratch.path("noisy.cs16");
            Am am;
            am.rate = 240e3;
            am.carrier_hz = 30e3;
            am.depth = 0.6;
            am.seconds = 3;
            am.channel_cnr_db = cnr;
            am.seed = seed;
            gen::write(am, "cs16", path);
            const Ran measured = tovrix(scratch, {"measure", "--json", "--rate", "240k", path});
            ASSERT_EQ(measured.status, 0) << measured.err;
            const nlohmann::json m = nlohmann::json::parse(measured.out);
            const std::vector<nlohmann::json> j =
                objects(tovrix(scratch, {"monitor", "--json", "--rate", "240k", path}).out);
            ASSERT_EQ(j.size(), 4u);
            for (const std::size_t i : {1u, 2u}) {
                for (const char* side : {"positive", "negative"}) {
                    SCOPED_TRACE(testing::Message() << i << " " << side);
                    const double average = j[i][std::string(side) + "_average"].get<double>();
                    const double u = j[i][std::string(side) + "_average_uncertainty"].get<double>();
                    const double mu = m[std::string(side) + "_uncertainty"].get<double>();
                    EXPECT_NEAR(average, 60, u);
                    EXPECT_NEAR(average, m[side].get<double>(), u + mu);
                    EXPECT_LT(u, cnr == 30 ? 0.5 : 1.5);
                }
            }
        }
    }
}

// What the averaged cycle does not hold, the monitor's averaged reading may not claim. A
// tone that wows (it read 19.06 ±0.03 for 80 %) or drifts (78.67 ±0.03) is followed, its
// cycles laid on each other 10 ms at a time by their phase. A tone keyed in bursts (24.00
// ±0.03, the duty cycle), hum beside the tone (60.00 ±0.03 for crests of 80 %) and bass
// beside it (no tone found: the slices' own crests averaged read 66.75 ±3.22) are not: where
// the blocks or the held peaks show it, the averaged reading is the envelope's extremes
// with their wider uncertainty, and flagged so. In noise (20 dB in the channel) the first
// interval's reading stands on the in-phase cycles of its settled part, not on the slices'
// crests (it read 99.55 ±1.11 for 90 %).
TEST(MonitorLines, AnAverageTheCycleDoesNotExplainIsTheExtremes) {
    struct Case {
        const char* name;
        Am am;
        double truth;  // the envelope's crest and trough, percent
        // Intervals whose reading is flagged as the extremes: every one after the first,
        // none, or some (where a tone whose cycles hold it all is found now and then).
        enum { every, none, some } extremes;
        // Points beyond the uncertainty: hum's crest falls between the highest points of it
        // and the tone; 10 ms runs of cycles leave a little of a 3 Hz wow's smear.
        double slack = 0;
    };
    const auto tone = [](double depth) {
        Am am;
        am.rate = 48e3;
        am.carrier_hz = 5e3;
        am.seconds = 4;
        am.depth = depth;
        am.channel_cnr_db = 45;
        return am;
    };
    Am wow = tone(0.8), keyed = tone(0.8), hum = tone(0.6), noisy = tone(0.9), bass = tone(0.4),
       fading = tone(0.9);
    wow.wow_hz = 3;
    Am drift = wow;
    drift.wow_hz = 0;
    drift.drift_hz = 1;
    drift.seconds = 10;
    keyed.on_s = 0.3;
    keyed.off_s = 0.5;
    hum.hum_depth = 0.2;
    noisy.channel_cnr_db = 20;
    bass.tones.push_back({40, 0.4});
    // QSB: the whole signal 12 dB down and back at 0.3 Hz (intervals wholly settling gave
    // no average at all).
    fading.fade_db = 12;
    fading.fade_hz = 0.3;
    const Case cases[] = {
        {"wow", wow, 80, Case::none, 0.2},  {"drift", drift, 80, Case::none},
        {"keyed", keyed, 80, Case::every},  {"hum", hum, 80, Case::every, 1.0},
        {"20 dB", noisy, 90, Case::none},   {"bass", bass, 80, Case::some},
        {"fading", fading, 90, Case::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        gen::write(c.am, "cs16", scratch.path("s.cs16"));
        const Ran ran = tovrix(scratch, {"monitor", "--json", "--rate", "48000", "--format", "cs16",
                                         scratch.path("s.cs16")});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        const auto intervals = static_cast<std::size_t>(c.am.seconds);
        ASSERT_EQ(j.size(), intervals + 1);
        // The first interval too where nothing is to be flagged.
        std::size_t flagged = 0, from = c.extremes == Case::none ? 0 : 1;
        for (std::size_t i = from; i < intervals; ++i) {
            const bool extremes = j[i]["average_extremes"].get<bool>();
            flagged += extremes ? 1 : 0;
            EXPECT_EQ(j[i]["average_note"].is_string(), extremes);
            for (const char* side : {"positive", "negative"}) {
                SCOPED_TRACE(testing::Message() << "interval " << i + 1 << " " << side);
                const double average = j[i][std::string(side) + "_average"].get<double>();
                const double u = j[i][std::string(side) + "_average_uncertainty"].get<double>();
                EXPECT_NEAR(average, c.truth, u + c.slack);
                EXPECT_LT(u, extremes ? 3.0 : 1.5);
            }
        }
        EXPECT_EQ(flagged == intervals - from, c.extremes == Case::every);
        EXPECT_EQ(flagged > 0, c.extremes != Case::none);
        EXPECT_EQ(ran.err.find("E-MAX and E-MIN are the envelope's extremes") != std::string::npos,
                  c.extremes != Case::none);
    }
}

// A watchdog stops for no damaged sample: one float of 1e6 (a divide by almost 0 in the
// flowgraph), NaN or infinity, in a file or a stream, is named, counted, logged and left out
// of the figures, and the monitor goes on to the end with every interval right. measure
// still refuses the recording, naming the sample.
TEST(MonitorLines, ADamagedSampleIsNamedAndLeftOutAndTheMonitorGoesOn) {
    struct Row {
        const char* what;
        std::size_t sample;
        float value;
        const char* named;
    };
    const Row rows[] = {
        {"1e6", 20000, 1e6f, "sample 20000 is 1e+06, far beyond the rest"},
        // Before the stream's level is known (its first 4096 samples).
        {"1e6 at once", 1000, 1e6f, "sample 1000 is 1e+06, far beyond the rest"},
        {"NaN", 20000, std::nanf(""), "sample 20000 is not a number (NaN)"},
        {"inf", 20000, -INFINITY, "sample 20000 is infinite"},
    };
    Scratch scratch;
    Am am;
    am.rate = 48000;
    am.carrier_hz = 5000;
    am.depth = 0.7;
    am.channel_cnr_db = 50;
    am.seconds = 4;
    gen::write(am, "cf32", scratch.path("clean.cf32"));
    const std::string clean = slurp(scratch.path("clean.cf32"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bytes = clean;
        std::memcpy(bytes.data() + r.sample * 8 + 4, &r.value, 4);  // its Q part
        const std::string path = scratch.path("glitch.cf32");
        std::ofstream(path, std::ios::binary) << bytes;
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "piped" : "file");
            const std::vector<std::string> args = {
                "monitor",         "--json", "--format", "cf32",
                "--rate",          "48k",    "--log",    scratch.path("m.log"),
                piped ? "-" : path};
            std::filesystem::remove(scratch.path("m.log"));
            const Ran ran = piped ? tovrix_piped(scratch, args, bytes) : tovrix(scratch, args);
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_NE(ran.err.find(r.named), std::string::npos) << ran.err;
            const std::vector<nlohmann::json> j = objects(ran.out);
            ASSERT_EQ(j.size(), 5u) << ran.out;
            for (std::size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                ASSERT_TRUE(j[i]["positive"].is_number()) << j[i];
                EXPECT_NEAR(j[i]["positive"].get<double>(), 70, 1.5);
                EXPECT_NEAR(j[i]["negative"].get<double>(), 70, 1.5);
                EXPECT_FALSE(j[i]["overmodulated"].get<bool>());
                if (i > 0) {
                    EXPECT_NEAR(j[i]["positive_average"].get<double>(), 70, 0.3);
                }
            }
            EXPECT_EQ(j[4]["damaged_samples"], 1);
            EXPECT_EQ(j[4]["no_carrier_intervals"], 0);
            std::size_t logged = 0;
            for (const std::string& l : lines_of(slurp(scratch.path("m.log"))))
                if (nlohmann::json::parse(l)["event"] == "damage") ++logged;
            EXPECT_EQ(logged, 1u);
            const Ran report = tovrix(scratch, {"report", "--json", scratch.path("m.log")});
            EXPECT_EQ(nlohmann::json::parse(report.out)["damaged_samples"], 1) << report.out;
        }
        const Ran measured = tovrix(scratch, {"measure", "--rate", "48k", path});
        EXPECT_EQ(measured.status, 1);
        EXPECT_NE(measured.err.find(r.named), std::string::npos) << measured.err;
    }
}

// Noise in the channel reaches through a 90 % tone's troughs and over its crests: at 20 dB
// C/N the held peaks read 118-124 / 100 %, which lit NEG100 and raised overmodulation in
// every interval. A lamp lights for a peak past its limit by more than the noise lifts a
// slice's peaks by; an envelope pinched off or folding, or a crest of 130 %, still lights
// its lamp at the same C/N. A carrier that jumps 300 Hz (a receiver retuned) turns out of
// the phase followed until the turn catches up: a 60 % tone read 437 % there with both lamps
// and an alarm; those slices settle. One-sample clicks (static crashes, 5 a second) set no
// peak (a 60 % tone held 155 % and lit both lamps): the peaks are the envelope's away from
// them. Under QSB (10 dB at 0.5 Hz) each slice is read against the carrier as it stands
// then: every interval was settling, and a rising 90 % tone's crests read 93 %.
TEST(MonitorLines, TheLampsLightForOvermodulationNotForNoise) {
    struct Case {
        const char* name;
        Am::Shape shape;
        double depth, cnr;
        int negative_lamps, positive_lamps;  // of the 4 intervals, the first settling
        double jump_hz = 0;                  // at 2.5 s
        double clicks = 0;                   // a second
        double fade_db = 0;                  // down and back at 0.5 Hz; no interval settles
        double held_within = 0;              // points of the depth, where set
    };
    const Case cases[] = {
        // The held peaks too are what the modulation reached, less what the noise lifts
        // them by (they read 118-124 / 100 % beside unlit lamps).
        {"90 % at 20 dB", Am::Shape::tone, 0.9, 20, 0, 0, 0, 0, 0, 9},
        {"90 % at 30 dB", Am::Shape::tone, 0.9, 30, 0, 0, 0, 0, 0, 3},
        {"pinched off at 30 dB", Am::Shape::overmodulated, 1.0, 30, 3, 0},
        {"folding at 130 %, 20 dB", Am::Shape::folding, 1.3, 20, 3, 3},
        {"folding at 130 %, 45 dB", Am::Shape::folding, 1.3, 45, 3, 3},
        {"a carrier jumping 300 Hz", Am::Shape::tone, 0.6, 45, 0, 0, 300},
        {"clicks", Am::Shape::tone, 0.6, 45, 0, 0, 0, 5},
        {"90 % fading", Am::Shape::tone, 0.9, 60, 0, 0, 0, 0, 10, 1.5},
        {"folding at 130 %, fading", Am::Shape::folding, 1.3, 45, 3, 3, 0, 0, 10},
        // A deep fade (the sky wave at night): C/N 10 dB in its trough, where the magnitude's
        // noise about the troughs lit NEG100 and made the averages the extremes (100 %).
        {"70 % in a 30 dB fade", Am::Shape::tone, 0.7, 40, 0, 0, 0, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        Am am;
        am.rate = 48e3;
        am.carrier_hz = 5e3;
        am.seconds = 4;
        am.shape = c.shape;
        am.depth = c.depth;
        am.channel_cnr_db = c.cnr;
        am.seed = 3;
        am.jump_hz = c.jump_hz;
        am.jump_s = 2.5;
        am.clicks_per_s = c.clicks;
        am.fade_db = c.fade_db;
        gen::write(am, "cs16", scratch.path("s.cs16"));
        const Ran ran = tovrix(scratch, {"monitor", "--json", "--rate", "48000", "--format", "cs16",
                                         scratch.path("s.cs16")});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_EQ(j.size(), 5u);
        int negative = 0, positive = 0, flashes = 0;
        for (std::size_t i = 1; i < 4; ++i) {
            negative += j[i]["overmodulated"].get<bool>() && j[i]["negative"] >= 99.5;
            positive += j[i]["overmodulated"].get<bool>() && j[i]["positive"] > 125;
            flashes += j[i]["negative_flashes"].get<int>() + j[i]["positive_flashes"].get<int>();
            if (c.fade_db > 0 && c.fade_db < 30) {
                EXPECT_FALSE(j[i]["settling"].get<bool>()) << i;
            }
            if (c.shape == Am::Shape::tone) {
                EXPECT_NEAR(j[i]["negative_average"].get<double>(), 100 * c.depth,
                            j[i]["negative_average_uncertainty"].get<double>() + 0.1)
                    << i;
            }
            if (c.held_within > 0) {
                for (const char* side : {"positive", "negative"}) {
                    EXPECT_NEAR(j[i][side].get<double>(), 100 * c.depth, c.held_within) << i;
                    // As they stood, noise and all, and what was taken off.
                    EXPECT_GE(j[i][std::string(side) + "_raw"].get<double>() + 1e-9,
                              j[i][side].get<double>() - j[i]["peak_noise"].get<double>());
                }
            }
        }
        EXPECT_EQ(negative, c.negative_lamps);
        EXPECT_EQ(positive, c.positive_lamps);
        if (c.clicks > 0) {
            EXPECT_NEAR(j[4]["positive"].get<double>(), 60, 3);
            EXPECT_NEAR(j[4]["negative"].get<double>(), 60, 3);
            EXPECT_NE(ran.err.find("isolated impulses"), std::string::npos);
        }
        EXPECT_EQ(flashes > 0, c.negative_lamps + c.positive_lamps > 0);
        EXPECT_EQ(ran.out.find("overmodulation") != std::string::npos,
                  c.negative_lamps + c.positive_lamps > 0);
    }
}

// The envelope as it is received, where the in-phase part alone is not it or the tone does
// not hold its phase: two paths meeting with the carrier in their null (the received
// envelope swings to 200 % and folds: the monitor called it "settling" throughout, a
// carrier never read, status 1, while measure read it), 1 rad of incidental phase modulation
// and a stereo carrier (the held peaks were the in-phase part's: 137 % with POS125 for an
// 80 % tone, 92 / 99 % in stereo), and a receiver losing 1037 samples every 0.7 s (the
// cycles either side of a gap smeared: 79.41 % ±0.04 for 80 %).
TEST(MonitorLines, TheEnvelopeAsReceivedThroughTwoPathsPhaseModulationAndGaps) {
    struct Case {
        const char* name;
        Am am;
        double positive, negative;  // the truth
        bool lamps;                 // both lit in every interval, else none
        double held_within;         // points of the truth
        double average_slack;       // points beyond the uncertainty
    };
    const auto tone = [](double depth) {
        Am am;
        am.rate = 48e3;
        am.carrier_hz = 5e3;
        am.seconds = 4;
        am.depth = depth;
        am.channel_cnr_db = 45;
        am.seed = 4;
        return am;
    };
    // Two paths 15 samples apart (0.3125 ms, 0.3125 of the tone's cycle), the second at half
    // the first and meeting its carrier in opposite phase: the baseband stays real, its
    // carrier a half, and the in-phase part folds through 0.
    Am paths = tone(0.8), ipm = tone(0.8), stereo = tone(0.8), gaps = tone(0.8);
    paths.echo = Am::Echo{15, 0.5, std::numbers::pi};
    double top = 0;
    for (int j = 0; j < 4096; ++j) {
        const double t = 2 * std::numbers::pi * j / 4096;
        top =
            std::max(top, std::fabs(1 + 0.8 * std::cos(t) -
                                    0.5 * (1 + 0.8 * std::cos(t - 2 * std::numbers::pi * 0.3125))));
    }
    ipm.ipm_rad = 1;
    stereo.stereo_left = true;
    gaps.drop_every_s = 0.7;
    gaps.drop_samples = 1037;
    gaps.seconds = 6;
    const Case cases[] = {
        {"two paths, the carrier in their null", paths, 100 * (top - 0.5) / 0.5, 100, true, 6,
         0.05},
        {"1 rad of phase modulation", ipm, 80, 80, false, 2.5, 0.05},
        // The stereo carrier's averaged cycle (the magnitude's) reads 0.6 high on its negative
        // side, as measure's does: that is the cycle's, not the held peaks'.
        {"a stereo carrier, left only", stereo, 80, 80, false, 2.5, 0.7},
        {"1037 samples lost every 0.7 s", gaps, 80, 80, false, 2.5, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        gen::write(c.am, "cs16", scratch.path("s.cs16"));
        const Ran ran = tovrix(scratch, {"monitor", "--json", "--rate", "48000", "--format", "cs16",
                                         scratch.path("s.cs16")});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        const auto intervals = static_cast<std::size_t>(c.am.seconds);
        ASSERT_EQ(j.size(), intervals + 1);
        for (std::size_t i = 1; i < intervals; ++i) {
            SCOPED_TRACE(testing::Message() << "interval " << i + 1);
            ASSERT_TRUE(j[i]["positive"].is_number()) << j[i];
            EXPECT_EQ(j[i]["overmodulated"].get<bool>(), c.lamps) << j[i];
            for (const auto& [side, truth] :
                 {std::pair{"positive", c.positive}, std::pair{"negative", c.negative}}) {
                SCOPED_TRACE(side);
                EXPECT_NEAR(j[i][side].get<double>(), truth, c.held_within);
                const double average = j[i][std::string(side) + "_average"].get<double>();
                const double u = j[i][std::string(side) + "_average_uncertainty"].get<double>();
                EXPECT_NEAR(average, truth, u + c.average_slack);
            }
        }
        EXPECT_EQ(j[intervals]["negative_lamp_intervals"].get<int>() >= int(intervals) - 1,
                  c.lamps);
        EXPECT_EQ(j[intervals]["positive_lamp_intervals"].get<int>() >= int(intervals) - 1,
                  c.lamps);
        EXPECT_EQ(j[intervals]["positive_lamp_intervals"].get<int>() == 0, !c.lamps);
    }
}

TEST(MonitorLines, AStreamShorterThanTheSearchIsStillMeasured) {
    Scratch scratch;
    Am am;
    am.seconds = 0.05;
    gen::write(am, "cs16", scratch.path("short.cs16"));
    const Ran ran =
        tovrix(scratch, {"monitor", "--json", "--rate", "1.2e6", scratch.path("short.cs16")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::vector<nlohmann::json> j = objects(ran.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_NEAR(j[0]["positive"].get<double>(), 50, 0.5);
    EXPECT_EQ(j[0]["time"].get<double>(), 0.05);
}

// The summary says how the run ended: settled, after the first interval's settling; and a
// recording too short for any figure is said to be so, with the length the monitor needs,
// not taken for one without a carrier.
TEST(MonitorLines, TheSummarySaysHowTheRunEndedAndWhatIsTooShort) {
    struct Row {
        double seconds;
        int status;
        bool settling, too_short;
    };
    for (const Row& r : {Row{3, 0, false, false}, Row{0.01, 1, false, true},
                         Row{0.036, 1, true, true}, Row{0.05, 0, true, false}}) {
        SCOPED_TRACE(r.seconds);
        Scratch scratch;
        Am am;
        am.rate = 240e3;
        am.carrier_hz = 30e3;
        am.seconds = r.seconds;
        am.channel_cnr_db = 40;
        gen::write(am, "cs16", scratch.path("s.cs16"));
        const Ran ran =
            tovrix(scratch, {"monitor", "--json", "--rate", "240k", scratch.path("s.cs16")});
        EXPECT_EQ(ran.status, r.status) << ran.err;
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_FALSE(j.empty());
        EXPECT_EQ(j.back()["settling"].get<bool>(), r.settling) << j.back();
        EXPECT_EQ(j.back()["too_short"].get<bool>(), r.too_short) << j.back();
        EXPECT_EQ(ran.err.find("too short to read") != std::string::npos, r.too_short) << ran.err;
        if (r.too_short) {
            EXPECT_NE(ran.err.find("take 0.040 s of signal"), std::string::npos) << ran.err;
            const Ran lines =
                tovrix(scratch, {"monitor", "--rate", "240k", scratch.path("s.cs16")});
            EXPECT_NE(lines.out.find("s of signal, too short to read"), std::string::npos)
                << lines.out;
        }
    }
}

// Short of address space, the monitor says so in words, as measure does, whichever of its
// memory or a thread is the first it cannot have.
TEST(MonitorLines, MemoryItCannotHaveIsSaidInWords) {
#ifdef TOVRIX_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#else
    Scratch scratch;
    Am am;
    gen::write(am, "cu8", scratch.path("a.cu8"));
    for (const rlim_t mb : {65, 70, 80, 100}) {
        rlimit was{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &was), 0);
        rlimit tight = was;
        tight.rlim_cur = mb << 20;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        const Ran ran =
            tovrix(scratch, {"monitor", "--lines", "--rate", "1.2e6", scratch.path("a.cu8")});
        ASSERT_EQ(setrlimit(RLIMIT_AS, &was), 0);
        // It fitted; or so little was left that the loader could not map the libraries.
        if (ran.status == 0 || ran.status == 127) continue;
        EXPECT_EQ(ran.status, 1) << mb << " MB: " << ran.err;
        EXPECT_NE(ran.err.find("cannot be had"), std::string::npos) << mb << " MB: " << ran.err;
        EXPECT_EQ(ran.err.find("std::"), std::string::npos) << mb << " MB: " << ran.err;
    }
#endif
}

TEST(MonitorLines, OutputThatCannotBeWrittenEndsTheRun) {
    Scratch scratch;
    Am am;
    am.seconds = 1;
    am.repeat = 30;
    gen::write(am, "cu8", scratch.path("long.cu8"));
    const Ran ran = tovrix(scratch, {"monitor", "--rate", "1.2e6", scratch.path("long.cu8")},
                           "/dev/null", "/dev/full");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("cannot write the output"), std::string::npos) << ran.err;
    // It stopped at once, not after the 30 s of signal (which take over a CPU second, and
    // five times that under the sanitizers, whose own stop may take half a second).
#ifdef TOVRIX_SANITIZED
    EXPECT_LT(ran.cpu_s, 2.0);
#else
    EXPECT_LT(ran.cpu_s, 0.5);
#endif
}

TEST(MonitorLines, HalfASampleAndGarbageNeverCrash) {
    Scratch scratch;
    std::string bytes = stepped_stream(scratch).substr(0, 2400000);  // one second
    bytes += "\x7f";                                                 // half a sample
    Ran ran = tovrix_piped(scratch,
                           {"monitor", "--json", "--format", "cu8", "--rate", "1.2e6", "-"}, bytes);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("part of a sample"), std::string::npos) << ran.err;
    std::string garbage;
    for (int i = 0; i < 1000000; ++i) garbage.push_back(static_cast<char>((i * 7919) ^ (i >> 3)));
    ran = tovrix_piped(scratch, {"monitor", "--json", "--format", "cs16", "--rate", "1e6", "-"},
                       garbage);
    EXPECT_TRUE(ran.status == 0 || ran.status == 1) << ran.err;
    EXPECT_FALSE(objects(ran.out).empty());
}

// The carrier as a receiver leaves it: drifting as a tuner warms up, beside a stronger
// station 5 kHz off with --carrier naming ours, tuned dead on it with the receiver's DC
// offset. Each interval's averaged reading holds the depth within its uncertainty, the
// carrier_hz follows the carrier, and the DC offset is said.
TEST(MonitorLines, ACarrierThatDriftsOrIsNamedBesideAnotherOrSitsOnTheDcOffset) {
    struct Case {
        const char* name;
        double drift_hz_s = 0, carrier_hz = 5000, dc = 0;
        std::optional<gen::Neighbour> neighbour;
        const char* carrier = nullptr;  // --carrier
        const char* note = nullptr;
    };
    const Case cases[] = {
        {"drifting", 6, 5000, 0, std::nullopt, nullptr, nullptr},
        {"beside_a_stronger_one", 0, 5000, 0, gen::Neighbour{5000, 6, 0.5, 2300}, "5000"},
        {"on_the_dc_offset", 0, 0, 0.012, std::nullopt, nullptr, "DC offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        Am am;
        am.rate = 48000;
        am.seconds = 5;
        am.carrier_hz = c.carrier_hz;
        am.amplitude = c.neighbour ? 0.2 : 0.4;
        am.depth = 0.6;
        am.channel_cnr_db = 40;
        am.drift_hz_s = c.drift_hz_s;
        am.dc = c.dc;
        am.neighbour = c.neighbour;
        gen::write(am, "cs16", scratch.path("a.cs16"));
        std::vector<std::string> args = {
            "monitor", "--json", "--rate", "48000", "--format", "cs16", scratch.path("a.cs16")};
        if (c.carrier) args.insert(args.end() - 1, {"--carrier", c.carrier});
        const Ran ran = tovrix(scratch, args);
        const std::vector<nlohmann::json> j = objects(ran.out);
        ASSERT_EQ(j.size(), 6u) << ran.err;
        for (std::size_t i = 1; i < 5; ++i) {
            SCOPED_TRACE(i);
            const double average = j[i]["positive_average"].get<double>();
            const double u = j[i]["positive_average_uncertainty"].get<double>();
            EXPECT_NEAR(average, 60, std::max(u, 0.1));
            if (!c.note) {
                EXPECT_LT(u, 0.3);
            }
            // The carrier where it stood over the interval's last blocks.
            const double t = static_cast<double>(i) + 1;
            EXPECT_NEAR(j[i]["carrier_hz"].get<double>(), c.carrier_hz + c.drift_hz_s * t,
                        1 + c.drift_hz_s);
        }
        if (c.note) {
            bool said = false;
            for (const std::string& n : notes_in(ran.out))
                said = said || n.find(c.note) != std::string::npos;
            EXPECT_TRUE(said) << ran.err;
        }
    }
}

}  // namespace
}  // namespace tvx::test
