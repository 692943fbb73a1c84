// tovrix measure on files laid out as instruments and SDR programs write them, each made
// here (by the generator, or as a few lines of text) and read to its known depth; and the
// bad cases of each layout.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using gen::Am;

nlohmann::json json_of(const Ran& ran) {
    EXPECT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json j = nlohmann::json::parse(ran.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << ran.out;
    return j;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scope's trace of an IF, small: 1000 points at 100 kS/s.
Am small_trace(double depth) {
    Am am;
    am.rate = 100e3;
    am.seconds = 0.01;
    am.carrier_hz = 20e3;
    am.tone_hz = 1000;
    am.depth = depth;
    am.amplitude = 2;
    am.real = true;
    return am;
}

TEST(ScopeLayouts, AreReadToTheirDepth) {
    struct Case {
        const char* layout;
        double depth;
    };
    for (const Case& c : {Case{"numbered", 0.6}, Case{"settings", 0.45}, Case{"scope", 0.3}}) {
        SCOPED_TRACE(c.layout);
        Scratch scratch;
        gen::write(small_trace(c.depth), c.layout, scratch.path("t.csv"));
        const nlohmann::json j =
            json_of(tovrix(scratch, {"measure", "--json", scratch.path("t.csv")}));
        EXPECT_EQ(j["format"], "scope");
        EXPECT_NEAR(j["rate"].get<double>(), 100e3, 1e-3);
        EXPECT_EQ(j["samples"], 1000);
        EXPECT_NEAR(j["positive"].get<double>(), c.depth * 100, 0.3);
        EXPECT_NEAR(j["negative"].get<double>(), c.depth * 100, 0.3);
        EXPECT_NEAR(j["total"].get<double>(), c.depth * 100, 0.3);
        EXPECT_NEAR(j["carrier_hz"].get<double>(), 20e3, 5);
    }
}

TEST(ScopeLayouts, AnEnvelopeAlreadyDetectedIsReadAsTheEnvelope) {
    Scratch scratch;
    Am am = small_trace(0.6);
    am.cnr_db = 60;
    gen::write(am, "envelope", scratch.path("env.csv"));
    const Ran ran = tovrix(scratch, {"measure", "--json", scratch.path("env.csv")});
    const nlohmann::json j = json_of(ran);
    EXPECT_NEAR(j["positive"].get<double>(), 60, 0.5);
    EXPECT_NEAR(j["negative"].get<double>(), 60, 0.5);
    EXPECT_NEAR(j["e_car"].get<double>(), 2, 0.01);
    EXPECT_NEAR(j["tone_hz"].get<double>(), 1000, 1);
    for (const char* key : {"carrier_hz", "lsb_dbc", "total"}) EXPECT_TRUE(j[key].is_null()) << key;
    EXPECT_NE(ran.err.find("holds no carrier but an envelope already detected"), std::string::npos)
        << ran.err;
}

// An analyser's trace at -10 dBc each side (63.25 %), with its levels in every unit the
// header may name.
TEST(AnalyserUnits, AreReadFromTheHeader) {
    using L = gen::Sweep::Levels;
    struct Case {
        const char* heading;
        L levels;
    };
    const Case cases[] = {
        {"Frequency [Hz],Level [mV]", L::amplitude},
        {"Frequency [Hz],Level [uV]", L::amplitude},
        {"Frequency [Hz],Level [\xc2\xb5V]", L::amplitude},
        {"Frequency [Hz],Level [V]", L::amplitude},
        {"Frequency [Hz],Level [W]", L::power},
        {"Frequency [Hz],Level [mW]", L::power},
        {"Frequency [Hz],Level [dBm]", L::db},
        {"Frequency [Hz],Level [dB\xc2\xb5V]", L::db},
        {"Frequency [Hz],Level [dBmV]", L::db},
        {"Frequency [Hz],Level [dBV]", L::db},
        {"Frequency [Hz],Level [dBc]", L::db},
        {"Frequency,Level", L::db},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Scratch scratch;
        gen::Sweep sweep;
        sweep.lsb_dbc = sweep.usb_dbc = -10;
        sweep.levels = c.levels;
        gen::write_sweep(sweep, scratch.path("s.csv"), std::string(c.heading) + "\n");
        const nlohmann::json j =
            json_of(tovrix(scratch, {"measure", "--json", scratch.path("s.csv")}));
        EXPECT_NEAR(j["lsb_dbc"].get<double>(), -10, 0.05);
        EXPECT_NEAR(j["usb_dbc"].get<double>(), -10, 0.05);
        EXPECT_NEAR(j["total"].get<double>(), 63.25, 0.4);
    }
}

TEST(AnalyserUnits, AnUnknownUnitIsReadAsDbWhereItsLevelsLookLikeDb) {
    Scratch scratch;
    gen::Sweep sweep;
    gen::write_sweep(sweep, scratch.path("s.csv"), "Frequency [Hz],Level [dBfs]\n");
    const Ran ran = tovrix(scratch, {"measure", "--json", scratch.path("s.csv")});
    EXPECT_NEAR(json_of(ran)["lsb_dbc"].get<double>(), -12.04, 0.05);
    EXPECT_NE(ran.err.find("gives its levels in 'dBfs', a unit this program does not know: its "
                           "levels are read as dB"),
              std::string::npos)
        << ran.err;
}

// An unmodulated carrier shows no sideband: the floor bounds what it may hold; a carrier
// modulated just above the floor is measured, not bounded.
TEST(AnalyserTrace, AnUnmodulatedCarrierGivesABoundFromTheFloor) {
    struct Case {
        double sidebands_dbc;
        bool bounded;
    };
    for (const Case& c : {Case{-200, true}, Case{-40, false}}) {
        SCOPED_TRACE(c.sidebands_dbc);
        Scratch scratch;
        gen::Sweep sweep;
        sweep.floor_dbm = -70;  // 60 dB under the carrier
        sweep.lsb_dbc = sweep.usb_dbc = c.sidebands_dbc;
        gen::write_sweep(sweep, scratch.path("s.csv"), "Frequency [Hz],Level [dBm]\n");
        const Ran ran = tovrix(scratch, {"measure", "--json", scratch.path("s.csv")});
        const nlohmann::json j = json_of(ran);
        if (c.bounded) {
            EXPECT_TRUE(j["total"].is_null());
            EXPECT_GT(j["total_below"].get<double>(), 0);
            EXPECT_LT(j["total_below"].get<double>(), 1);
            EXPECT_NE(ran.err.find("the modulation is below"), std::string::npos) << ran.err;
        } else {
            EXPECT_NEAR(j["total"].get<double>(), 2, 0.05);
            EXPECT_FALSE(j.contains("total_below"));
        }
    }
}

// Sidebands of 80 % within the resolution filter's reach merge into the carrier's skirt:
// no figure and no bound (which would be false), but the fault named; a filter narrow
// enough parts them, and a carrier with nothing beside it keeps its bound.
TEST(AnalyserTrace, SidebandsTheResolutionBandwidthDoesNotPartAreNamed) {
    struct Case {
        double rbw_hz, sidebands_dbc;
        const char* header;
        const char* says;  // "" where the figures come
    };
    const Case cases[] = {
        {1000, -7.96, "", "the resolution bandwidth looks about 1100 Hz; narrow it"},
        {1500, -7.96, "RBW 1.5 kHz\n",
         "wider than a line at the resolution bandwidth of 1500 Hz its header gives"},
        {300, -7.96, "RBW 300 Hz\n", ""},
        {1000, -200, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rbw_hz) + " " + c.header);
        Scratch scratch;
        gen::Sweep sweep;
        sweep.rbw_hz = c.rbw_hz;
        sweep.step_hz = 25;
        sweep.start_hz = 995e3;
        sweep.lsb_dbc = sweep.usb_dbc = c.sidebands_dbc;
        gen::write_sweep(sweep, scratch.path("s.csv"),
                         std::string(c.header) + "Frequency [Hz],Level [dBm]\n");
        const Ran ran = tovrix(scratch, {"measure", "--json", scratch.path("s.csv")});
        const nlohmann::json j = nlohmann::json::parse(ran.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << ran.out;
        EXPECT_EQ(ran.status, *c.says ? 1 : 0) << ran.err;
        if (*c.says) {
            EXPECT_TRUE(j["total"].is_null());
            EXPECT_FALSE(j.contains("total_below"));
            EXPECT_NE(ran.err.find("the sidebands are not resolved"), std::string::npos) << ran.err;
            EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        } else if (c.sidebands_dbc > -100) {
            EXPECT_NEAR(j["total"].get<double>(), 80, 0.2);
        } else {
            EXPECT_LT(j["total_below"].get<double>(), 1);
        }
    }
    // Wider still and with no RBW in the header, the lobe looks like a line: the bound is
    // given, but only for tones beyond the lobe, which the 1 kHz tone is not.
    Scratch scratch;
    gen::Sweep sweep;
    sweep.rbw_hz = 1500;
    sweep.step_hz = 25;
    sweep.start_hz = 995e3;
    sweep.lsb_dbc = sweep.usb_dbc = -7.96;
    gen::write_sweep(sweep, scratch.path("s.csv"), "Frequency [Hz],Level [dBm]\n");
    const Ran ran = tovrix(scratch, {"measure", scratch.path("s.csv")});
    const std::size_t at = ran.err.find("for a tone above ");
    ASSERT_NE(at, std::string::npos) << ran.err;
    EXPECT_GT(std::stod(ran.err.substr(at + 17)), 1000) << ran.err;
}

// rtl_power's sweeps of the same carrier, once at -12 dBc and once at -30 dBc each side:
// averaged in power, -14.94 dBc (in dB it would be -21).
TEST(RtlPower, SweepsAreAveragedInPowerOrOneTaken) {
    Scratch scratch;
    gen::Sweep loud, quiet;
    loud.lsb_dbc = loud.usb_dbc = -12;
    quiet.lsb_dbc = quiet.usb_dbc = -30;
    gen::write_rtl_power({loud, quiet}, 4, scratch.path("scan.csv"));
    const Ran averaged = tovrix(scratch, {"measure", "--json", scratch.path("scan.csv")});
    const nlohmann::json j = json_of(averaged);
    EXPECT_EQ(j["format"], "spectrum");
    EXPECT_NEAR(j["lsb_dbc"].get<double>(), -14.94, 0.05);
    EXPECT_NEAR(j["usb_dbc"].get<double>(), -14.94, 0.05);
    EXPECT_NEAR(j["carrier_hz"].get<double>(), 1e6, 5);
    EXPECT_NE(averaged.err.find("the power average of its 2 sweeps"), std::string::npos)
        << averaged.err;
    for (const auto& [sweep, dbc] : {std::pair{"1", -12.0}, std::pair{"2", -30.0}}) {
        const nlohmann::json one = json_of(
            tovrix(scratch, {"measure", "--json", "--sweep", sweep, scratch.path("scan.csv")}));
        EXPECT_NEAR(one["lsb_dbc"].get<double>(), dbc, 0.05) << sweep;
    }
}

// A short IQ recording with its carrier 12 kHz above the centre, at 50 %: 4800 samples.
Am short_iq() {
    Am am;
    am.rate = 48000;
    am.carrier_hz = 12e3;
    am.seconds = 0.1;
    am.depth = 0.5;
    am.cnr_db = 50;
    return am;
}

// The rate, the format and the centre frequency from what SDR programs write: gqrx's
// names, the WAV auxi chunk, the frequency in SDR#'s and HDSDR's names.
TEST(SdrFiles, TellTheirRateAndCentreFrequency) {
    struct Case {
        const char* file;
        const char* generator;  // format
        std::optional<double> auxi_hz;
        double centre_hz;
    };
    const Case cases[] = {
        {"gqrx_20261231_140305_7100000_48000_fc.raw", "cf32", std::nullopt, 7.1e6},
        {"SDRSharp_20261231_140305Z_7100000Hz_IQ.wav", "wav16", std::nullopt, 7.1e6},
        {"HDSDR_20261231_140305Z_7150kHz_RF.wav", "wav16", std::nullopt, 7.15e6},
        {"plain.wav", "wav16", 3.5e6, 3.5e6},
        // The file's own chunk stands above what its name says.
        {"SDRSharp_20261231_140305Z_7100000Hz_IQ.wav", "wav16", 3.5e6, 3.5e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Scratch scratch;
        Am am = short_iq();
        am.auxi_hz = c.auxi_hz;
        gen::write(am, c.generator, scratch.path(c.file));
        const Ran ran = tovrix(scratch, {"measure", "--json", scratch.path(c.file)});
        const nlohmann::json j = json_of(ran);
        EXPECT_EQ(j["rate"], 48000);
        EXPECT_NEAR(j["frequency_hz"].get<double>(), c.centre_hz + 12e3, 5);
        EXPECT_NEAR(j["positive"].get<double>(), 50, 0.3);
        EXPECT_EQ(ran.err, "");
    }
}

// --frequency gives a raw file its centre, over what its name says: measure, mask and the
// monitor's JSON (each interval and the summary) and closing line put the carrier at it.
TEST(SdrFiles, AGivenCentreStandsAlikeInMeasureMaskAndTheMonitor) {
    Scratch scratch;
    const std::string file = scratch.path("gqrx_20261231_140305_7100000_48000_fc.raw");
    Am am = short_iq();
    am.seconds = 2;
    gen::write(am, "cf32", file);
    constexpr double at_hz = 3.5e6 + 12e3;
    for (const char* command : {"measure", "mask"}) {
        SCOPED_TRACE(command);
        // The mask's verdict on so narrow a recording does not matter here.
        const Ran ran = tovrix(scratch, {command, "--json", "--frequency", "3.5M", file});
        const nlohmann::json j = nlohmann::json::parse(ran.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << ran.out << ran.err;
        EXPECT_NEAR(j["frequency_hz"].get<double>(), at_hz, 5);
        EXPECT_NE(ran.err.find("--frequency 3500000 Hz is taken instead"), std::string::npos)
            << ran.err;
    }
    const Ran json = tovrix(scratch, {"monitor", "--json", "--frequency", "3.5M", file});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream lines(json.out);
    int intervals = 0;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.contains("carrier_hz")) continue;
        SCOPED_TRACE(line);
        ++intervals;
        EXPECT_NEAR(j["frequency_hz"].get<double>(), at_hz, 5);
    }
    EXPECT_EQ(intervals, 3);  // two intervals and the summary
    const Ran text = tovrix(scratch, {"monitor", "--lines", "--frequency", "3.5M", file});
    EXPECT_NE(text.out.find("; the carrier at 3512.000 kHz\n"), std::string::npos) << text.out;
    // Where no centre is known there is none to give.
    const Ran plain = tovrix_piped(
        scratch, {"monitor", "--json", "--format", "cf32", "--rate", "48k", "-"}, slurp(file));
    EXPECT_NE(plain.out.find("\"frequency_hz\":null"), std::string::npos) << plain.out;
}

TEST(SdrFiles, TheCommandLineWinsOverTheNameWithANote) {
    Scratch scratch;
    const std::string file = scratch.path("gqrx_20261231_140305_7100000_96000_fc.raw");
    gen::write(short_iq(), "cf32", file);
    const Ran ran = tovrix(scratch, {"measure", "--json", "--rate", "48k", file});
    const nlohmann::json j = json_of(ran);
    EXPECT_EQ(j["rate"], 48000);
    EXPECT_NEAR(j["carrier_hz"].get<double>(), 12e3, 5);  // at 96 kS/s it would be 24 kHz
    EXPECT_NE(ran.err.find("--rate 48000 is taken, not the 96000 its name says"), std::string::npos)
        << ran.err;
    const Ran formatted = tovrix(scratch, {"measure", "--json", "--format", "cs16", file});
    EXPECT_NE(formatted.err.find("--format cs16 is taken, not the cf32 its name says"),
              std::string::npos)
        << formatted.err;
}

// Two captures in one SigMF dataset: 30 % with the carrier 12 kHz above 7.1 MHz, then
// 70 % with it 9 kHz below 7.2 MHz; written by the generator, described by this meta.
std::string two_captures(const Scratch& scratch, const std::string& base,
                         const std::string& datatype = "ci16_le") {
    Am first = short_iq();
    first.depth = 0.3;
    gen::write(first, "cs16", scratch.path(base + ".sigmf-data"));
    Am second = short_iq();
    second.depth = 0.7;
    second.carrier_hz = -9e3;
    second.first = first.count();  // appended
    gen::write(second, "cs16", scratch.path(base + ".sigmf-data"));
    const std::string meta = R"({"global":{"core:datatype":")" + datatype +
                             R"(","core:sample_rate":48000,"core:version":"1.0.0"},"captures":[)"
                             R"({"core:sample_start":0,"core:frequency":7100000},)"
                             R"({"core:sample_start":)" +
                             std::to_string(first.count()) +
                             R"(,"core:frequency":7200000}],"annotations":[]})";
    put(scratch.path(base + ".sigmf-meta"), meta);
    return meta;
}

void expect_capture(const nlohmann::json& j, int number, double depth, double frequency_hz) {
    EXPECT_EQ(j["capture"], number);
    EXPECT_EQ(j["samples"], 4800);
    EXPECT_NEAR(j["positive"].get<double>(), depth * 100, 0.3);
    EXPECT_NEAR(j["frequency_hz"].get<double>(), frequency_hz, 5);
}

TEST(Sigmf, EachCaptureIsMeasuredOnItsOwn) {
    Scratch scratch;
    two_captures(scratch, "rec");
    const std::string meta = scratch.path("rec.sigmf-meta");
    const nlohmann::json all = json_of(tovrix(scratch, {"measure", "--json", meta}));
    ASSERT_TRUE(all.is_array()) << all.dump();
    ASSERT_EQ(all.size(), 2u);
    expect_capture(all[0], 1, 0.3, 7.112e6);
    expect_capture(all[1], 2, 0.7, 7.191e6);
    expect_capture(json_of(tovrix(scratch, {"measure", "--json", "--capture", "2", meta})), 2, 0.7,
                   7.191e6);
    // In lines, a block each.
    const Ran lines = tovrix(scratch, {"measure", meta});
    EXPECT_EQ(lines.status, 0) << lines.err;
    std::vector<std::string> blocks_begin;  // the first line of each block, its blanks as one
    std::istringstream text(lines.out);
    bool after_blank = true;
    for (std::string line; std::getline(text, line);) {
        if (after_blank) {
            std::istringstream words(line);
            std::string name, value;
            words >> name >> value;
            blocks_begin.push_back(name + " " + value);
        }
        after_blank = line.empty();
    }
    EXPECT_EQ(blocks_begin, (std::vector<std::string>{"capture 1", "capture 2"})) << lines.out;
}

TEST(Sigmf, ADatatypeWithoutByteOrderIsTakenAsLittleEndian) {
    Scratch scratch;
    two_captures(scratch, "rec", "ci16");
    const Ran ran =
        tovrix(scratch, {"measure", "--json", "--capture", "1", scratch.path("rec.sigmf-meta")});
    expect_capture(json_of(ran), 1, 0.3, 7.112e6);
    EXPECT_NE(ran.err.find("the datatype 'ci16' says no byte order: taken as little-endian"),
              std::string::npos)
        << ran.err;
}

// A .sigmf archive of two recordings: the first is read, saying so, or the one named; the
// figures name the recording they are of.
TEST(Sigmf, AnArchiveIsReadInPlace) {
    Scratch scratch;
    gen::write(short_iq(), "sigmf:ci16_le", scratch.path("one"));
    two_captures(scratch, "two");
    const std::string archive = scratch.path("both.sigmf");
    gen::write_archive(archive, {{"one/one.sigmf-meta", scratch.path("one.sigmf-meta")},
                                 {"one/one.sigmf-data", scratch.path("one.sigmf-data")},
                                 {"two/two.sigmf-data", scratch.path("two.sigmf-data")},
                                 {"two/two.sigmf-meta", scratch.path("two.sigmf-meta")}});
    Ran ran = tovrix(scratch, {"measure", "--json", archive});
    const nlohmann::json first = json_of(ran);
    EXPECT_NEAR(first["positive"].get<double>(), 50, 0.3);
    EXPECT_EQ(first["samples"], 4800);
    EXPECT_EQ(first["recording"], "one");
    EXPECT_NE(ran.err.find("both.sigmf: holds 2 recordings (one, two): one is read; "
                           "--recording NAME picks one (measure, mask)"),
              std::string::npos)
        << ran.err;
    ran = tovrix(scratch, {"measure", "--json", "--recording", "two", "--capture", "2", archive});
    const nlohmann::json named = json_of(ran);
    expect_capture(named, 2, 0.7, 7.191e6);
    EXPECT_EQ(named["recording"], "two");
    EXPECT_EQ(ran.err.find("holds 2 recordings"), std::string::npos) << ran.err;
    ran = tovrix(scratch, {"measure", archive});
    EXPECT_EQ(lines_of(ran.out).front(), "recording                one") << ran.out;
    // The mask says the same, and takes the one named.
    ran = tovrix(scratch, {"mask", archive});
    EXPECT_NE(ran.err.find("holds 2 recordings (one, two): one is read"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("the peak hold ran over 0.1 s"), std::string::npos) << ran.err;
    ran = tovrix(scratch, {"mask", "--recording", "two", archive});
    EXPECT_EQ(ran.err.find("holds 2 recordings"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("the peak hold ran over 0.2 s"), std::string::npos) << ran.err;
}

// What each layout must refuse: status 1, a message naming the file and the fault, and
// no figure.
struct Bad {
    const char* name;
    const char* text;  // the file's text
    std::vector<std::string> options;
    const char* says;
};

const Bad bad_layouts[] = {
    {"start_not_a_number",
     "X,CH1,Start,Increment,\nSequence,Volt,soon,1e-6,\n0,0.1,\n1,0.2,\n",
     {},
     "t.csv: line 2: the Start 'soon' is not a number"},
    {"increment_zero",
     "X,CH1,Start,Increment,\nSequence,Volt,0,0,\n0,0.1,\n1,0.2,\n",
     {},
     "t.csv: line 2: the Increment '0' is not above 0"},
    {"start_increment_no_values",
     "X,CH1,Start,Increment,\n",
     {},
     "t.csv: names columns Start and Increment, and no line gives their values"},
    {"settings_without_a_pair",
     "Record Length,2500,Points,,\nSample Interval,1e-8,s,,\nSource,CH1,,,\n",
     {},
     "t.csv: holds no line of two numbers side by side"},
    {"settings_trace_breaks_off",
     "Record Length,4,Points,0,0.1\nSample Interval,1e-6,s,1e-6,0.2\n,,,2e-6,\n",
     {},
     "t.csv: line 3 holds no two numbers in columns 4 and 5"},
    {"unknown_unit_linear_levels",
     "Frequency [Hz],Level [counts]\n1,3\n2,5\n3,90000\n4,5\n5,3\n6,4\n",
     {},
     "t.csv: gives its levels in 'counts', a unit this program does not know, and they do not "
     "look like dB"},
    {"linear_level_below_0",
     "Frequency [Hz],Level [mV]\n1,3\n2,-5\n3,9\n4,5\n5,3\n",
     {},
     "t.csv: point 2 is -5.000000 mV: a level in mV cannot be below 0"},
    {"sweep_past_the_sweeps",
     "2026-12-31, 14:03:05, 1000, 1500, 100, 10, -50, -40, -10, -40, -50\n",
     {"--sweep", "2"},
     "t.csv: holds 1 sweep: there is no sweep 2"},
    {"sweep_line_broken",
     "2026-12-31, 14:03:05, 1000, 1500, 100, 10, -50, -40, -10, -40, -50\n"
     "2026-12-31, 14:03:10, 1000, 1500, 100, 10, -50, loud, -10, -40, -50\n",
     {},
     "t.csv: line 2 is not a line of rtl_power's sweeps"},
};

void PrintTo(const Bad& b, std::ostream* os) {
    *os << b.name;
}

class RefusesLayout : public testing::TestWithParam<Bad> {};

TEST_P(RefusesLayout, NamingTheFileAndTheFault) {
    Scratch scratch;
    put(scratch.path("t.csv"), GetParam().text);
    std::vector<std::string> args = {"measure"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(scratch.path("t.csv"));
    const Ran ran = tovrix(scratch, args);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find(GetParam().says), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
}

// The bad cases of SigMF's archives and captures, each in files of its own.
TEST(Sigmf, RefusesWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const Scratch&)> make;  // the arguments
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"archive without a meta",
         [](const Scratch& s) {
             put(s.path("x.sigmf-data"), std::string(4000, 'x'));
             gen::write_archive(s.path("a.sigmf"), {{"x/x.sigmf-data", s.path("x.sigmf-data")}});
             return std::vector<std::string>{s.path("a.sigmf")};
         },
         1, "a.sigmf: holds no SigMF recording: no .sigmf-meta in it"},
        {"archive without the recording named",
         [](const Scratch& s) {
             gen::write(short_iq(), "sigmf:ci16_le", s.path("one"));
             gen::write_archive(s.path("a.sigmf"), {{"one.sigmf-meta", s.path("one.sigmf-meta")},
                                                    {"one.sigmf-data", s.path("one.sigmf-data")}});
             return std::vector<std::string>{"--recording", "two", s.path("a.sigmf")};
         },
         1, "a.sigmf: holds no recording 'two'; it holds one"},
        {"archive without the data",
         [](const Scratch& s) {
             gen::write(short_iq(), "sigmf:ci16_le", s.path("one"));
             gen::write_archive(s.path("a.sigmf"), {{"one.sigmf-meta", s.path("one.sigmf-meta")}});
             return std::vector<std::string>{s.path("a.sigmf")};
         },
         1, "a.sigmf: holds no one.sigmf-data, the data of its recording one"},
        {"not an archive",
         [](const Scratch& s) {
             put(s.path("a.sigmf"), "these are my notes\n");
             return std::vector<std::string>{s.path("a.sigmf")};
         },
         1, "a.sigmf: is not an archive this program can read"},
        {"capture past the data",
         [](const Scratch& s) {
             gen::write(short_iq(), "cs16", s.path("r.sigmf-data"));
             put(s.path("r.sigmf-meta"),
                 R"({"global":{"core:datatype":"ci16_le","core:sample_rate":48000},)"
                 R"("captures":[{"core:sample_start":0},{"core:sample_start":5000000}]})");
             return std::vector<std::string>{s.path("r.sigmf-meta")};
         },
         1,
         "r.sigmf-meta: capture 2 starts at sample 5000000, past the end of the data (4800 "
         "samples in "},
        {"capture not there",
         [](const Scratch& s) {
             two_captures(s, "r");
             return std::vector<std::string>{"--capture", "3", s.path("r.sigmf-meta")};
         },
         1, "holds 2 captures: there is no capture 3"},
        {"capture for another format",
         [](const Scratch& s) {
             return std::vector<std::string>{"--capture", "1", "--rate", "1M", s.path("r.cu8")};
         },
         2, "--capture and --recording are for SigMF recordings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        std::vector<std::string> args = {"measure"};
        for (const std::string& a : c.make(scratch)) args.push_back(a);
        const Ran ran = tovrix(scratch, args);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(BadLayouts, RefusesLayout, testing::ValuesIn(bad_layouts),
                         [](const testing::TestParamInfo<Bad>& i) { return i.param.name; });

}  // namespace
}  // namespace tvx::test
