// tovrix mask on the generator's recordings at 480 kS/s with a programme of tones under
// 4.5 kHz, and on its analyser traces: what passes, what fails and where, what cannot be
// judged and why, and the inputs refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"
#include "tests/station/svg_lines.h"

namespace tvx::test {
namespace {

using nlohmann::json;

// Runs the mask command on signals whose content is known beforehand and checks its exit status,
// JSON, notes and plot against that. programme makes the basic recording, mask_of writes one and
// passes it to mask, and mask runs the command and parses its output; tests with traces or several
// files keep a Scratch of their own and call mask or tovrix directly. The statuses expected are 0
// for a pass, 1 for a limit exceeded, 2 for wrong use, 3 for something that could not be judged
// and 4 for a file that cannot be used. This rate must stay equal to the "480000" spelt out in the
// arguments.
constexpr double rate = 480000;

// The base the other recordings are varied from. The carrier's frequency is left at the
// generator's default, which the tests expect to be 100 kHz; a new default there would shift the
// spans they check.
gen::Am programme(double depth) {
    gen::Am am;
    am.rate = rate;
    am.seconds = 2;
    am.amplitude = 0.5;
    am.shape = gen::Am::Shape::programme;
    am.depth = depth;
    am.cnr_db = 90;  // a 16-bit receiver's own noise, far under every limit
    return am;
}

// A programme with a 12 kHz tone that a transmitter's audio filter should have removed. Each
// sideband of a tone has half its depth, so 0.3 gives 20 log10(0.15) = -16.5 dB against the
// carrier, the level the tests look for. The programme's depth is lowered to 0.6 so that the sum,
// 0.9, stays below full modulation.
gen::Am audio_not_cut() {
    gen::Am am = programme(0.6);
    am.tones.push_back({12000, 0.3});
    return am;
}

// One run of the command: its raw result, kept for the status and the messages, and its standard
// output parsed as JSON.
struct Masked {
    Ran ran;
    json j;
};

// Puts the subcommand and --json ahead of the caller's arguments, so callers pass only options and
// the input's path.
Masked mask(const Scratch& scratch, std::vector<std::string> args) {
    args.insert(args.begin(), {"mask", "--json"});
    Masked m{tovrix(scratch, args), {}};
    // The last argument turns exceptions off: output that is not JSON gives a discarded value
    // here, and the caller's check of the status can still print what the command said.
    m.j = json::parse(m.ran.out, nullptr, false);
    return m;
}

// The format doubles as the file's extension, the only place in these arguments that names it. The
// rate is fixed, so a recording made at another rate must not come through here. The Scratch is
// local to the call: a test that needs the files afterwards has to keep its own.
Masked mask_of(const gen::Am& am, const std::string& format, std::vector<std::string> more = {}) {
    Scratch scratch;
    gen::write(am, format, scratch.path("r." + format));
    more.insert(more.end(), {"--rate", "480000", scratch.path("r." + format)});
    return mask(scratch, more);
}

// The rows of the segment starting at `from` Hz off the carrier (either sign).
std::vector<json> rows_from(const json& j, double from) {
    // A row below the carrier is found whichever way round its ends are written: for 10200, one
    // from -10200 outward matches the first test and one from -20000 to -10200 the second. The
    // null test must precede get<double>, which throws on null. The comparison is exact, so `from`
    // has to be the mask's own corner.
    std::vector<json> rows;
    for (const json& r : j["segments"])
        if (std::fabs(r["from_hz"].get<double>()) == from ||
            (!r["to_hz"].is_null() && std::fabs(r["to_hz"].get<double>()) == from && from > 0 &&
             r["to_hz"].get<double>() < 0))
            rows.push_back(r);
    return rows;
}

// The distinct verdicts of all rows. Comparing with {"pass"} thus says that every row passed and
// that there was at least one, since no rows give an empty set.
std::set<std::string> verdicts(const json& j) {
    std::set<std::string> v;
    for (const json& r : j["segments"]) v.insert(r["verdict"].get<std::string>());
    return v;
}

TEST(Mask, ACleanRecordingPassesWithTheReceiversOwnLeftOut) {
    // A DC spike 30 dB down and an image 40 dB down both stand above the 80 dB limit
    // beyond 75 kHz, and so do the window's skirts beside the spike for some kHz: judged
    // as the station's, they would fail it.
    gen::Am am = programme(0.85);
    // 0.016 / 0.5 is 0.032, or -30 dB. With the carrier at 100 kHz the spike at 0 Hz lies 100 kHz
    // below it and the image at -100 kHz lies 200 kHz below, both past 75 kHz.
    am.dc = 0.016;
    am.image_db = -40;
    const Masked m = mask_of(am, "cs16");
    EXPECT_EQ(m.ran.status, 0) << m.ran.out << m.ran.err;
    EXPECT_EQ(m.j["verdict"], "pass");
    EXPECT_EQ(verdicts(m.j), std::set<std::string>{"pass"});
    EXPECT_EQ(m.j["segments"].size(), 10u);  // five segments, both sides
    EXPECT_NEAR(m.j["carrier_hz"].get<double>(), 100e3, 1);
    // At 480 kS/s the recording covers -240 to 240 kHz, and offsets count from the carrier at 100
    // kHz: -240 - 100 = -340 and 240 - 100 = 140.
    EXPECT_NEAR(m.j["span_hz"][0].get<double>(), -340e3, 1e3);
    EXPECT_NEAR(m.j["span_hz"][1].get<double>(), 140e3, 1e3);
    // What was left out of the judgement has to be named in the notes, even when the verdict is a
    // pass.
    EXPECT_NE(m.ran.err.find("DC spike"), std::string::npos) << m.ran.err;
    EXPECT_NE(m.ran.err.find("the carrier's image"), std::string::npos) << m.ran.err;
    EXPECT_NE(m.ran.err.find("2.0 s of signal"), std::string::npos) << m.ran.err;
    EXPECT_NE(m.ran.err.find("80 dB, the strictest"), std::string::npos) << m.ran.err;
    // The JSON's keys, as a script reads them.
    std::set<std::string> keys;
    for (const auto& [k, v] : m.j.items()) keys.insert(k);
    // Whole sets are compared, so an added key fails this as surely as a missing or renamed one.
    EXPECT_EQ(keys,
              (std::set<std::string>{"verdict", "carrier_hz", "span_hz", "floor_dbc", "segments"}));
    keys.clear();
    for (const auto& [k, v] : m.j["segments"][0].items()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"from_hz", "to_hz", "limit_dbc", "worst_dbc",
                                           "worst_offset_hz", "margin_db", "verdict"}));
}

TEST(Mask, EmissionsOverTheLimitFailInTheirSegmentAtTheirLevel) {
    struct Case {
        const char* name;
        gen::Am am;
        double from_hz;  // the segment that fails
        double worst_dbc;
        std::vector<double> at_hz;  // the sides it fails on
    };
    gen::Am spur = programme(0.85);
    // A spur stands on one side of the carrier only, so one row is expected to fail, where the
    // tone's two sidebands fail a row each.
    spur.spur = gen::Spur{65e3, -58};
    for (const Case& c :
         {Case{"audio not cut at 10 kHz", audio_not_cut(), 10200, -16.5, {-12000, 12000}},
          Case{"a spur", spur, 60000, -58, {65000}}}) {
        SCOPED_TRACE(c.name);
        const Masked m = mask_of(c.am, "cs16");
        EXPECT_EQ(m.ran.status, 1) << m.ran.err;
        EXPECT_EQ(m.j["verdict"], "fail");
        std::vector<double> failed_at;
        for (const json& r : m.j["segments"]) {
            if (r["verdict"] != "fail") continue;
            // Ties the failing row to its case: the worst offset must lie within 20 kHz for the
            // audio and outside it for the spur. 12000 gives true on both sides of the comparison,
            // 65000 false on both.
            EXPECT_EQ(std::fabs(r["worst_offset_hz"].get<double>()) < 20000, c.from_hz == 10200);
            EXPECT_NEAR(r["worst_dbc"].get<double>(), c.worst_dbc, 1);
            EXPECT_LT(r["margin_db"].get<double>(), 0);
            // Limit and level are both negative dB against the carrier: a limit of -25 and a worst
            // of -16.5 would give a margin of -8.5, negative for a failure.
            EXPECT_NEAR(r["margin_db"].get<double>(),
                        r["limit_dbc"].get<double>() - r["worst_dbc"].get<double>(), 0.02);
            failed_at.push_back(r["worst_offset_hz"].get<double>());
        }
        // ASSERT, not EXPECT, because the loop below indexes at_hz by failed_at's length. The rows
        // are compared in the JSON's order, so the lower side has to come first.
        ASSERT_EQ(failed_at.size(), c.at_hz.size()) << m.ran.out;
        for (std::size_t i = 0; i < failed_at.size(); ++i)
            EXPECT_NEAR(failed_at[i], c.at_hz[i], 150);
    }
}

TEST(Mask, AnEightBitRecordingLeavesWhatLiesUnderItsNoiseNotJudged) {
    // The clean programme in cu8, with 1 LSB of noise in each of I and Q.
    gen::Am am = programme(0.85);
    am.amplitude = 0.3;
    am.cnr_db = 10 * std::log10(am.amplitude * am.amplitude / (2 / (127.5 * 127.5)));
    am.dc = 0.01;
    const Masked m = mask_of(am, "cu8");
    EXPECT_EQ(m.ran.status, 3) << m.ran.out << m.ran.err;
    EXPECT_EQ(m.j["verdict"], "not judged");
    EXPECT_EQ(verdicts(m.j).count("fail"), 0u);
    // The noise in a bin as generated and quantised, against the carrier.
    const double noise = (2.0 + 2.0 / 12) / (127.5 * 127.5) * 1.5 * 300 / 1.4382 / rate;
    EXPECT_NEAR(m.j["floor_dbc"].get<double>(), 10 * std::log10(noise / 0.09), 1);
    // A plain number beside the formula, so that a slip in editing the formula cannot move the
    // expectation along with it.
    EXPECT_NEAR(m.j["floor_dbc"].get<double>(), -60, 1.5);
    for (const json& r : m.j["segments"]) {
        const double from = std::fabs(r["from_hz"].get<double>());
        // An open end counts as very far out, so a row from 75000 to null has 75000 as its nearer
        // end and falls under the first check below.
        const double to = r["to_hz"].is_null() ? 1e9 : std::fabs(r["to_hz"].get<double>());
        // min and max make the checks independent of which end is written first. Rows that reach
        // between 30 and 60 kHz are left without a fixed verdict, though a fail anywhere is ruled
        // out above.
        if (std::min(from, to) >= 60000) {
            EXPECT_EQ(r["verdict"], "not judged") << r;
        }
        if (std::max(from, to) <= 30000) {
            EXPECT_EQ(r["verdict"], "pass") << r;
        }
    }
    EXPECT_NE(m.ran.err.find("a 12- or 16-bit receiver, more gain or a notch"), std::string::npos)
        << m.ran.err;
}

// What the notes say fits the recording: an image is left out only where one stands, the
// advice on the noise suits the receiver, and an open end reads as words, not "-inf".
TEST(Mask, TheNotesFitTheRecording) {
    {
        SCOPED_TRACE("16 bits without an image");
        const Masked m = mask_of(programme(0.85), "cs16");
        EXPECT_EQ(m.ran.status, 0) << m.ran.out << m.ran.err;
        // Looks for the bare word, so any note that mentions an image for whatever reason would
        // fail this.
        EXPECT_EQ(m.ran.err.find("image"), std::string::npos) << m.ran.err;
    }
    {
        SCOPED_TRACE("16 bits whose noise hides the farthest limit");
        gen::Am am = programme(0.85);
        am.cnr_db = 60;
        const Masked m = mask_of(am, "cs16");
        EXPECT_EQ(m.ran.status, 3) << m.ran.out << m.ran.err;
        EXPECT_NE(m.ran.err.find("above the noise"), std::string::npos) << m.ran.err;
        // The recording already has 16 bits, so the advice given for an 8-bit one must not appear.
        EXPECT_EQ(m.ran.err.find("12- or 16-bit"), std::string::npos) << m.ran.err;
        EXPECT_NE(m.ran.err.find("more gain ahead of the converter"), std::string::npos)
            << m.ran.err;
    }
    {
        SCOPED_TRACE("a trace of 20 kHz");
        Scratch scratch;
        gen::Sweep sweep;
        sweep.centre_hz = 1e6;
        sweep.carrier_dbm = -10;
        sweep.lsb_dbc = sweep.usb_dbc = -30;
        // 201 points 100 Hz apart span 20 kHz, 10 kHz each side of the carrier. That stops short
        // of 10.2 kHz, where the first segment starts, so nothing can be judged.
        sweep.start_hz = 1e6 - 10e3;
        sweep.step_hz = 100;
        sweep.points = 201;
        sweep.rbw_hz = 300;
        sweep.floor_dbm = -110;
        const std::string trace = scratch.path("narrow.csv");
        gen::write_sweep(sweep, trace, "RBW,300,Hz\nFrequency [Hz];Level [dBm]\n");
        const Ran ran = tovrix(scratch, {"mask", trace});
        EXPECT_EQ(ran.status, 3) << ran.out << ran.err;
        // Both outputs are searched for the bare letters, so a message with a word such as
        // "information" in it would also trip this.
        EXPECT_EQ((ran.out + ran.err).find("inf"), std::string::npos) << ran.out << ran.err;
        for (const char* open : {": beyond -75.0 kHz is not judged: the recording reaches only",
                                 ": beyond 75.0 kHz is not judged: the recording reaches only"})
            EXPECT_NE(ran.err.find(open), std::string::npos) << ran.err;
    }
}

TEST(Mask, AnAnalysersTraceIsJudgedAndAMaskFileCanAllowIt) {
    Scratch scratch;
    gen::Sweep sweep;
    sweep.centre_hz = 1e6;
    sweep.carrier_dbm = -10;
    sweep.lsb_dbc = sweep.usb_dbc = -30;  // the tone's pair; the programme's others beside
    sweep.tone_hz = 1610;
    // With the pair at 1610 Hz these make five tones, each a line on both sides of the carrier and
    // none beyond 4.43 kHz. Only the lines at 12 kHz added below lie inside the mask's segments.
    for (const double hz : {330.0, 870.0, 2790.0, 4430.0})
        for (const double side : {-1.0, 1.0}) sweep.lines.push_back({side * hz, -30});
    sweep.lines.push_back({-12000, -16.5});
    sweep.lines.push_back({12000, -16.5});
    // 3001 points 100 Hz apart cover 300 kHz, from 150 kHz below the carrier to 150 kHz above,
    // with the carrier itself on a point.
    sweep.start_hz = 1e6 - 150e3;
    sweep.step_hz = 100;
    sweep.points = 3001;
    sweep.rbw_hz = 300;
    sweep.floor_dbm = -110;
    const std::string trace = scratch.path("trace.csv");
    gen::write_sweep(sweep, trace, "Trace A\nRBW,300,Hz\nFrequency [Hz];Level [dBm]\n");

    // No --rate is given, unlike for recordings: a trace carries its own frequencies.
    const Masked fcc = mask(scratch, {"--power", "5000", trace});
    EXPECT_EQ(fcc.ran.status, 1) << fcc.ran.out << fcc.ran.err;
    const std::vector<json> first = rows_from(fcc.j, 10200);
    ASSERT_EQ(first.size(), 2u) << fcc.ran.out;
    for (const json& r : first) {
        EXPECT_EQ(r["verdict"], "fail");
        EXPECT_NEAR(r["worst_dbc"].get<double>(), -16.5, 1);
        EXPECT_NEAR(std::fabs(r["worst_offset_hz"].get<double>()), 12000, 150);
    }
    EXPECT_EQ(fcc.ran.err.find("names no resolution"), std::string::npos) << fcc.ran.err;

    // Between 10.2 and 20 kHz this mask asks for 12 dB only, so the lines at -16.5 dB pass with
    // 4.5 dB to spare. The offset 20 given twice makes a step from 12 to 35 dB. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before the command
    // reads it.
    std::ofstream(scratch.path("lenient.csv"))
        << "# a mask that allows audio to 15 kHz\noffset_khz,attenuation_db\n10.2,12\n"
           "20,12\n20,35\n150,80\n";
    const Masked lenient = mask(scratch, {"--mask", scratch.path("lenient.csv"), trace});
    EXPECT_EQ(lenient.ran.status, 0) << lenient.ran.out << lenient.ran.err;
    EXPECT_EQ(lenient.j["verdict"], "pass");
    // Two segments (the step at 20 kHz makes none), each side.
    EXPECT_EQ(lenient.j["segments"].size(), 4u) << lenient.ran.out;
}

TEST(Mask, ThePlotDrawsTheLimitLineBesideTheVerdict) {
    Scratch scratch;
    // Written once into the test's own Scratch, because several runs below read it and the plots
    // are looked at afterwards.
    gen::write(audio_not_cut(), "cs16", scratch.path("r.cs16"));
    const Masked m = mask(
        scratch, {"--plot", scratch.path("mask.svg"), "--rate", "480000", scratch.path("r.cs16")});
    EXPECT_EQ(m.ran.status, 1) << m.ran.err;
    EXPECT_EQ(m.j["verdict"], "fail");
    // The limit's segments, both sides, each a straight red line: eight of them flat, and
    // the legend's sample.
    int flat = 0, sloped = 0;
    for (const test::SvgLine& l : test::svg_lines(slurp(scratch.path("mask.svg")))) {
        // The limit line is told from the other lines by its colour alone, so a change of that red
        // in the plot has to be made here too.
        if (l.stroke != test::svg_rgb(0.80, 0.12, 0.12)) continue;
        ++(std::fabs(l.y0 - l.y1) < 0.01 ? flat : sloped);
    }
    // Ten segments in all, five on each side: four flat and one sloped per side. That gives eight
    // flat and two sloped, and the legend's sample is one more flat line.
    EXPECT_EQ(flat, 8 + 1);
    EXPECT_EQ(sloped, 2);
    const Masked png = mask(
        scratch, {"--plot", scratch.path("mask.png"), "--rate", "480000", scratch.path("r.cs16")});
    // A PNG file starts with these eight bytes.
    EXPECT_EQ(slurp(scratch.path("mask.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A name that says no format is a wrong use, found before the recording is read; a
    // file that cannot be written is said, and the status says so.
    EXPECT_EQ(
        tovrix(scratch, {"mask", "--plot", scratch.path("m.gif"), scratch.path("none")}).status, 2);
    // The directory "no" was never made, so the plot cannot be written. The status must be 4 and
    // not the 1 that the same recording earns through its verdict.
    const Ran unwritable = tovrix(scratch, {"mask", "--plot", scratch.path("no/m.png"), "--rate",
                                            "480000", scratch.path("r.cs16")});
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_NE(unwritable.err.find("no/m.png"), std::string::npos) << unwritable.err;
}

TEST(Mask, ATracesResolutionIsWhatItsHeaderSays) {
    struct Case {
        const char* header;
        std::vector<std::string> args;
        std::string rbw;  // as the lines print it
        bool noted;       // that none was found
    };
    // The headers differ in separator, number format and unit. The one in kHz must be scaled to Hz
    // and must not yield the 3 kHz of the VBW beside it. The last case has neither a header value
    // nor an option, so 300 Hz is assumed and the note has to say so.
    const Case cases[] = {
        {"RBW,300,Hz\n", {}, "300 Hz", false},
        {"Resolution Bandwidth;1.000000e+03\n", {}, "1000 Hz", false},
        {"# RBW: 1 kHz, VBW: 3 kHz\n", {}, "1000 Hz", false},
        {"Trace A\n", {"--rbw", "100"}, "100 Hz", false},
        {"Trace A\n", {}, "300 Hz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Scratch scratch;
        gen::Sweep sweep;
        gen::write_sweep(sweep, scratch.path("t.csv"),
                         std::string(c.header) + "Frequency [Hz];Level [dBm]\n");
        std::vector<std::string> args = {"mask"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(scratch.path("t.csv"));
        const Ran ran = tovrix(scratch, args);
        // The label and its run of spaces are matched exactly, so this depends on the layout of
        // the text output.
        EXPECT_NE(ran.out.find("rbw      " + c.rbw), std::string::npos) << ran.out << ran.err;
        // Compares two truth values, so the note must be there when expected and absent otherwise.
        // The next check does the same for the note about 300 Hz, due whenever another resolution
        // is in use.
        EXPECT_EQ(ran.err.find("names no resolution") != std::string::npos, c.noted) << ran.err;
        EXPECT_EQ(ran.err.find("the rule reads the mask at 300 Hz") != std::string::npos,
                  c.rbw != "300 Hz")
            << ran.err;
    }
}

TEST(Mask, BadInputsAreRefusedOrLeftNotJudgedWithTheReason) {
    Scratch scratch;
    // Without a header line the first two lines are good and the third is the one to be named,
    // which also checks that lines count from 1.
    std::ofstream(scratch.path("bad.csv")) << "10.2,25\n20,25\n30,thirty\n";
    std::ofstream(scratch.path("falls.csv")) << "10.2,25\n5,25\n";
    gen::Sweep flat;
    // Carrier and floor get the same level and the sidebands 0 dB against the carrier, so no point
    // of the trace stands out as a carrier.
    flat.carrier_dbm = flat.floor_dbm;
    flat.lsb_dbc = flat.usb_dbc = 0;
    gen::write_sweep(flat, scratch.path("flat.csv"), "Frequency [Hz];Level [dBm]\n");
    gen::Am narrow = programme(0.85);
    // 16 kS/s with the carrier at 0 Hz reaches 8 kHz each side, short of the first segment at 10.2
    // kHz.
    narrow.rate = 16000;
    narrow.carrier_hz = 0;
    gen::write(narrow, "cs16", scratch.path("narrow.cs16"));
    gen::write(programme(0.85), "cs16", scratch.path("clean.cs16"));
    const std::string clean = scratch.path("clean.cs16");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Wherever a mask file or an option is at fault the recording is the good one, so the status
    // can only come from that argument. A span that is too short is no error of use or of the
    // file: it gives 3, not judged.
    const Case cases[] = {
        {"a mask line that is not two numbers",
         {"--mask", scratch.path("bad.csv"), "--rate", "480000", clean},
         4,
         "bad.csv: line 3:"},
        {"a mask whose offsets fall back",
         {"--mask", scratch.path("falls.csv"), "--rate", "480000", clean},
         4,
         "line 2:"},
        {"a mask file that is not there",
         {"--mask", scratch.path("none.csv"), "--rate", "480000", clean},
         4,
         "none.csv"},
        {"a trace with no carrier", {scratch.path("flat.csv")}, 4, "has no carrier"},
        {"a span short of the first segment",
         {"--rate", "16000", scratch.path("narrow.cs16")},
         3,
         "reaches only"},
        {"a recording that is not there",
         {"--rate", "480000", scratch.path("gone.cs16")},
         4,
         "gone.cs16"},
        {"a power that is no number", {"--power", "lots", "--rate", "480000", clean}, 2, "--power"},
        {"an option of measure", {"--tone", "1000", "--rate", "480000", clean}, 2, "--tone"},
        {"a resolution finer than memory holds",
         {"--rbw", "1", "--rate", "480000", clean},
         2,
         "5 Hz or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"mask"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ran ran = tovrix(scratch, args);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        // Each message must name its cause: the file, the line, the option or the limit that was
        // not met.
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    }
    // measure takes none of mask's options.
    EXPECT_EQ(tovrix(scratch, {"measure", "--rbw", "300", "--rate", "480000", clean}).status, 2);
}

}  // namespace
}  // namespace tvx::test
