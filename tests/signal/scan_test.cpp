// tovrix scan on a generated stretch of the medium-wave band in cu8: stations on a 9 kHz
// grid, their levels spread over 45 dB, tones, two tones, noise-like programme and speech
// under 4 kHz, weak stations beside ones 20 dB and more stronger, an overmodulated one, an
// unmodulated spur on a channel and the receiver's DC spike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using nlohmann::json;
using Shape = gen::Am::Shape;

constexpr double rate = 480000, centre = 1000000, spacing = 9000;
constexpr double strongest = 0.2, noise_rms = 0.006;

struct Station {
    int channel;  // on the grid, from the one just under the centre
    double level_db;
    Shape shape;
    double tone_hz, depth;
    bool steady = true;  // one tone held throughout
    // Cut flat at 0: its harmonics reach past a channel of half the spacing, which rounds
    // its crest by more than the noise does (0.6 points here); held within 1 point.
    bool clipped = false;
};

// Offsets -100 kHz to +98 kHz: the grid point just under the centre is 999 kHz, 1 kHz
// below the DC spike.
const std::vector<Station> stations = {
    {-11, -20, Shape::tone, 1000, 0.3},
    {-9, 0, Shape::tone, 400, 0.9},
    {-8, -16, Shape::tone, 1500, 0.5},  // beside the strongest
    {-5, -31, Shape::tone, 2000, 0.7},  // 21 dB under the one beside it
    {-6, -10, Shape::two_tones, 1000, 0.4, false},
    {-4, -38, Shape::tone, 1000, 0.8},
    {-2, -15, Shape::noise_like, 0, 0.7, false},
    {1, -5, Shape::overmodulated, 1000, 1.1, true, true},
    {3, -22, Shape::tone, 3000, 0.2},
    {4, -45, Shape::tone, 700, 0.6},  // 23 dB under the one beside it
    {7, -8, Shape::speech, 0, 0, false},
    {9, -12, Shape::tone, 250, 1.0},
    {11, -33, Shape::noise_like, 0, 0.9, false},
};
constexpr int spur_channel = 6;

double offset_of(int channel) {
    return channel * spacing - 1000;
}

gen::Band band() {
    gen::Band b;
    b.rate = rate;
    b.seconds = 1;
    b.noise_rms = noise_rms;
    b.dc = 0.02;
    for (const Station& s : stations) {
        gen::Am am;
        am.carrier_hz = offset_of(s.channel);
        am.amplitude = strongest * std::pow(10, s.level_db / 20);
        am.shape = s.shape;
        am.tone_hz = s.tone_hz;
        am.depth = s.depth;
        if (s.shape == Shape::two_tones) am.tones.push_back({2500, 0.3});
        b.stations.push_back(am);
    }
    gen::Am spur;  // a line with no modulation, on a channel of the grid
    spur.carrier_hz = offset_of(spur_channel);
    spur.amplitude = strongest * std::pow(10, -12 / 20.0);
    spur.shape = Shape::none;
    b.stations.push_back(spur);
    return b;
}

// The carrier to noise in a channel of half the spacing each side: the noise added and the
// 8-bit steps.
double true_cn_db(const Station& s) {
    constexpr double step = 1 / 127.5;
    const double noise = (noise_rms * noise_rms + 2 * step * step / 12) * spacing / rate;
    const double a = strongest * std::pow(10, s.level_db / 20);
    return 10 * std::log10(a * a / noise);
}

struct Scanned {
    Ran ran;
    json rows;
};

Scanned scan(const Scratch& scratch, std::vector<std::string> args) {
    args.insert(args.begin(), "scan");
    Scanned s{tovrix(scratch, args), {}};
    s.rows = json::parse(s.ran.out, nullptr, false);
    return s;
}

const Scratch& recording() {
    static const Scratch scratch;
    static const bool written = (gen::write_band(band(), "cu8", scratch.path("band.cu8")), true);
    (void)written;
    return scratch;
}

// Every station that stands 30 dB above the noise in its channel is found, and nothing
// else: not the spur, not the DC spike; each row's peaks within its own uncertainty, and
// steady tones within 1 point.
void check_rows(const json& rows, bool absolute) {
    ASSERT_TRUE(rows.is_array());
    const gen::Band b = band();
    std::vector<bool> found(stations.size(), false);
    for (const json& row : rows) {
        const double hz =
            absolute ? row["frequency_hz"].get<double>() - centre : row["carrier_hz"].get<double>();
        SCOPED_TRACE("the row at " + std::to_string(hz) + " Hz");
        std::size_t i = 0;
        while (i < stations.size() && std::fabs(offset_of(stations[i].channel) - hz) > 5) ++i;
        ASSERT_LT(i, stations.size()) << "no station there";
        EXPECT_FALSE(found[i]) << "found twice";
        found[i] = true;
        const gen::Am am = b.station(i);
        const double truth[2] = {am.positive_percent(), am.negative_percent()};
        const char* names[2] = {"positive", "negative"};
        for (int k = 0; k < 2; ++k) {
            const double got = row[names[k]].get<double>();
            const double u = row[std::string(names[k]) + "_uncertainty"].get<double>();
            if (!stations[i].clipped) {
                EXPECT_LE(std::fabs(got - truth[k]), u)
                    << names[k] << ": " << got << " for " << truth[k];
            }
            if (stations[i].steady && true_cn_db(stations[i]) >= 30) {
                EXPECT_LE(std::fabs(got - truth[k]), 1.0) << names[k];
            }
        }
    }
    for (std::size_t i = 0; i < stations.size(); ++i)
        if (true_cn_db(stations[i]) >= 30) {
            EXPECT_TRUE(found[i]) << "the station at " << offset_of(stations[i].channel)
                                  << " Hz, C/N " << true_cn_db(stations[i]) << " dB";
        }
}

// The table's rows, split on blanks: the same stations as the JSON, in its order.
std::vector<std::vector<std::string>> table_rows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        rows.emplace_back();
        for (std::string w; words >> w;) rows.back().push_back(w);
    }
    return rows;
}

TEST(Scan, FindsEveryStationOnTheGridAndMeasuresEachAsMeasureDoes) {
    Scratch scratch;
    const std::string file = recording().path("band.cu8");
    const Scanned s = scan(scratch, {"--json", "--rate", "480k", "--frequency", "1M", file});
    ASSERT_EQ(s.ran.status, 0) << s.ran.err;
    check_rows(s.rows, true);
    // The table: the same rows, each with its tone or programme and its flags.
    const Scanned t = scan(scratch, {"--rate", "480k", "--frequency", "1M", file});
    ASSERT_EQ(t.ran.status, 0) << t.ran.err;
    const auto rows = table_rows(t.ran.out);
    ASSERT_EQ(rows.size(), s.rows.size() + 1) << t.ran.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"kHz", "dBFS", "C/N_dB", "positive", "negative",
                                                 "total", "tone", "flags"}));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const json& j = s.rows[i - 1];
        const std::vector<std::string>& r = rows[i];
        SCOPED_TRACE(t.ran.out);
        // The peaks each a figure and its uncertainty; the tone "programme" or "N Hz".
        ASSERT_TRUE(r.size() == 10 || r.size() == 11);
        EXPECT_NEAR(std::stod(r[0]) * 1000, j["frequency_hz"].get<double>(), 0.5);
        EXPECT_NEAR(std::stod(r[2]), j["cn_db"].get<double>(), 0.05);
        EXPECT_NEAR(std::stod(r[1]), j["carrier_dbfs"].get<double>(), 0.05);
        EXPECT_NEAR(std::stod(r[3]), j["positive"].get<double>(), 0.005);
        EXPECT_NEAR(std::stod(r[4].substr(2)), j["positive_uncertainty"].get<double>(), 0.005);
        EXPECT_NEAR(std::stod(r[5]), j["negative"].get<double>(), 0.005);
        const std::string tone = r.size() == 11 ? r[8] + " " + r[9] : r[8];
        const std::size_t tones = j["tones_hz"].size();
        EXPECT_EQ(tone == "programme", tones == 0) << tone;
        EXPECT_EQ(std::count(tone.begin(), tone.end(), '+'), tones > 1 ? 1 : 0) << tone;
        EXPECT_EQ(r[7] == "-", tones != 1 || j["total"].is_null());
        const std::string& flags = r.back();
        EXPECT_EQ(flags.find("NEG100") != std::string::npos, j["negative"].get<double>() >= 99.995);
        EXPECT_EQ(flags.find("POS125") != std::string::npos, j["positive"].get<double>() > 125);
    }
    // The overmodulated station's row says so; the strongest has a neighbour 28 dB down.
    EXPECT_NE(t.ran.out.find("1008.000"), std::string::npos);
    for (const auto& r : rows) {
        if (r[0] == "1008.000") {
            EXPECT_NE(r.back().find("NEG100"), std::string::npos);
        }
        if (r[0] == "918.000") {
            EXPECT_NE(r.back().find("neighbour"), std::string::npos);
        }
    }
}

TEST(Scan, WithoutTheCentreTheCarriersAreWhereTheyStandAlsoFromAPipe) {
    Scratch scratch;
    const std::string bytes = slurp(recording().path("band.cu8"));
    const Ran ran =
        tovrix_piped(scratch, {"scan", "--json", "--format", "cu8", "--rate", "480k", "-"}, bytes);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const json rows = json::parse(ran.out, nullptr, false);
    check_rows(rows, false);
    for (const json& row : rows) EXPECT_TRUE(row["frequency_hz"].is_null());
    const Ran table =
        tovrix_piped(scratch, {"scan", "--format", "cu8", "--rate", "480k", "-"}, bytes);
    EXPECT_EQ(table.out.rfind("offset_kHz", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("+8.000"), std::string::npos) << table.out;
}

// The recording is read once for every station, and only a bounded stretch of it is held
// for the slowest of them: four times as long costs no more memory.
TEST(Scan, HoldsNoMoreMemoryForALongerRecording) {
#ifdef TOVRIX_SANITIZED
    GTEST_SKIP() << "the sanitizers keep what is freed, and their bookkeeping grows with it";
#endif
    Scratch scratch;
    gen::Band b = band();
    b.stations.resize(2);
    long peak_kb[2] = {0, 0};
    for (const int seconds : {3, 12}) {
        b.seconds = seconds;
        const std::string file = scratch.path("b" + std::to_string(seconds) + ".cu8");
        gen::write_band(b, "cu8", file);
        const Scanned s = scan(scratch, {"--json", "--rate", "480k", file});
        ASSERT_EQ(s.ran.status, 0) << s.ran.err;
        EXPECT_EQ(s.rows.size(), 2u);
        peak_kb[seconds == 12] = s.ran.peak_kb;
        std::filesystem::remove(file);
    }
    // What a held recording would cost is tens of MB more for the nine seconds more; the
    // threads' own stacks and arenas vary by a few MB from run to run.
    EXPECT_LT(peak_kb[1], peak_kb[0] + 16 * 1024) << peak_kb[0] << " kB for 3 s";
}

TEST(Scan, NoStationIsStatusOneAndWrongUseIsRefused) {
    Scratch scratch;
    gen::Band quiet = band();
    quiet.stations.erase(quiet.stations.begin(), quiet.stations.end() - 1);  // the spur alone
    gen::write_band(quiet, "cu8", scratch.path("quiet.cu8"));
    const Scanned none = scan(scratch, {"--json", "--rate", "480k", scratch.path("quiet.cu8")});
    EXPECT_EQ(none.ran.status, 1);
    EXPECT_EQ(none.ran.out, "[]\n");
    EXPECT_NE(none.ran.err.find("no station found"), std::string::npos) << none.ran.err;
    const std::vector<std::vector<std::string>> wrong = {
        {"scan", "--spacing", "0", "--rate", "480k", "f.cu8"},
        {"scan", "--min-cn", "500", "--rate", "480k", "f.cu8"},
        {"scan", "--carrier", "1000", "--rate", "480k", "f.cu8"},
        {"scan", "--rate", "480k", "a.cu8", "b.cu8"},
        {"measure", "--spacing", "9k", "--rate", "480k", "f.cu8"},
    };
    for (const auto& args : wrong) {
        const Ran ran = tovrix(scratch, args);
        EXPECT_EQ(ran.status, 2) << args[1] << ": " << ran.err;
        EXPECT_NE(ran.err.find("Usage:"), std::string::npos) << ran.err;
    }
}

}  // namespace
}  // namespace tvx::test
