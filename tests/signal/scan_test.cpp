// tovrix scan on a generated stretch of the medium-wave band in cu8: stations on a 9 kHz
// grid, their levels spread over 45 dB, tones, two tones, noise-like programme and speech
// under 4 kHz, weak stations beside ones 20 dB and more stronger, an overmodulated one, an
// unmodulated spur on a channel and the receiver's DC spike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

struct Scanned {
    Ran ran;
    json rows;      // the stations, where the JSON was asked for
    json left_out;  // the rows of the carriers left out
};

Scanned scan(const Scratch& scratch, std::vector<std::string> args) {
    args.insert(args.begin(), "scan");
    Scanned s{tovrix(scratch, args), {}, json::array()};
    s.rows = json::parse(s.ran.out, nullptr, false);
    if (s.rows.is_array()) {
        json listed = json::array();
        for (const json& row : s.rows)
            (row.at("left_out").get<bool>() ? s.left_out : listed).push_back(row);
        s.rows = listed;
    }
    return s;
}

const Scratch& recording() {
    static const Scratch scratch;
    static const bool written = (gen::write_band(band(), "cu8", scratch.path("band.cu8")), true);
    (void)written;
    return scratch;
}

// What the generator made of each station, and how far above the noise it stands.
struct Truth {
    double offset_hz, positive, negative, cn_db;
    bool steady, clipped;
};

// The carrier to noise in a channel of half the spacing each side: the noise added and the
// 8-bit steps.
double cn_db_of(double amplitude, double noise, double band_rate) {
    constexpr double step = 1 / 127.5;
    const double in_channel = (noise * noise + 2 * step * step / 12) * spacing / band_rate;
    return 10 * std::log10(amplitude * amplitude / in_channel);
}

std::vector<Truth> truth_of(const gen::Band& b, const std::vector<bool>& steady,
                            const std::vector<bool>& clipped) {
    std::vector<Truth> t;
    for (std::size_t i = 0; i < steady.size(); ++i) {
        const gen::Am am = b.station(i);
        t.push_back({am.carrier_hz, am.positive_percent(), am.negative_percent(),
                     cn_db_of(am.amplitude, b.noise_rms, b.rate), steady[i], clipped[i]});
    }
    return t;
}

// Every station that stands 30 dB above the noise in its channel is found, and nothing
// else: not the spur, not the DC spike; each row's peaks within its own uncertainty, and
// steady tones within 1 point. A station cut flat at 0 is held within 1 point: its
// harmonics reach past a channel of half the spacing, which rounds its crest by more than
// the noise does.
void check_rows(const json& rows, bool absolute, const std::vector<Truth>& truth) {
    ASSERT_TRUE(rows.is_array());
    std::vector<bool> found(truth.size(), false);
    for (const json& row : rows) {
        const double hz =
            absolute ? row["frequency_hz"].get<double>() - centre : row["carrier_hz"].get<double>();
        SCOPED_TRACE("the row at " + std::to_string(hz) + " Hz");
        std::size_t i = 0;
        while (i < truth.size() && std::fabs(truth[i].offset_hz - hz) > 5) ++i;
        ASSERT_LT(i, truth.size()) << "no station there";
        EXPECT_FALSE(found[i]) << "found twice";
        found[i] = true;
        const double want[2] = {truth[i].positive, truth[i].negative};
        const char* names[2] = {"positive", "negative"};
        for (int k = 0; k < 2; ++k) {
            const double got = row[names[k]].get<double>();
            const double u = row[std::string(names[k]) + "_uncertainty"].get<double>();
            EXPECT_LE(std::fabs(got - want[k]), truth[i].clipped ? 1.0 : u)
                << names[k] << ": " << got << " for " << want[k];
            if (truth[i].steady && truth[i].cn_db >= 30) {
                EXPECT_LE(std::fabs(got - want[k]), 1.0) << names[k];
            }
        }
    }
    for (std::size_t i = 0; i < truth.size(); ++i)
        if (truth[i].cn_db >= 30) {
            EXPECT_TRUE(found[i]) << "the station at " << truth[i].offset_hz << " Hz, C/N "
                                  << truth[i].cn_db << " dB";
        }
}

// Whether the notes name a carrier left out within a few hertz of hz.
bool named(const std::string& err, double hz) {
    const std::string said = "the carrier at ";
    for (std::size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1))
        if (std::fabs(std::strtod(err.c_str() + at + said.size(), nullptr) - hz) < 10)
            return err.find("is left out", at) != std::string::npos;
    return false;
}

void check_rows(const json& rows, bool absolute) {
    std::vector<bool> steady, clipped;
    for (const Station& s : stations) {
        steady.push_back(s.steady);
        clipped.push_back(s.clipped);
    }
    steady.push_back(false);  // the spur, which is no station
    clipped.push_back(false);
    std::vector<Truth> truth = truth_of(band(), steady, clipped);
    truth.back().cn_db = 0;
    check_rows(rows, absolute, truth);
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
    const Scanned t = scan(
        scratch, {"--rate", "480k", "--frequency", "1M", "--plot", scratch.path("band.png"), file});
    ASSERT_EQ(t.ran.status, 0) << t.ran.err;
    // The figure beside the table: a PNG of the figure's size.
    const std::string png = slurp(scratch.path("band.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1400);
    EXPECT_EQ(be32(20), 800);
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
    // The overmodulated station's row says so. The strongest's neighbour 9 kHz up stands in
    // the far part of its filter's edge, its sideband 7.5 kHz away 44 dB under it there: no
    // neighbour; that neighbour's channel takes the strongest's sideband 8.6 kHz away at
    // 39 dB under its carrier: a neighbour.
    EXPECT_NE(t.ran.out.find("1008.000"), std::string::npos);
    for (const auto& r : rows) {
        if (r[0] == "1008.000") {
            EXPECT_NE(r.back().find("NEG100"), std::string::npos);
        }
        if (r[0] == "918.000") {
            EXPECT_EQ(r.back().find("neighbour"), std::string::npos);
        }
        if (r[0] == "927.000") {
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

// The medium-wave band as one 8-bit receiver at 2.4 MS/s holds it, centred on 1 MHz: 40
// stations on the 9 kHz grid from 531 to 1395 kHz in pairs, each weak one beside one 20 dB
// stronger, their levels 10 to 60 dB under the strongest, depths 20 to 110 %, tones, two
// tones and noise-like programme under 4 kHz, the receiver's DC spike; the sum of every
// station's crest at 0.7 of full scale, so that the band's peaks stand under it.
struct Wide {
    double offset_hz, level_db;
    Shape shape;
    double tone_hz, depth;
};
std::vector<Wide> wide_stations() {
    std::vector<Wide> w;
    for (int i = 0; i < 20; ++i) {
        const double strong = i == 0 ? 0 : -10 - (i - 1) * 30.0 / 18;
        const double channel = -52 + 5 * i;
        const Shape shape = i % 6 == 2 ? Shape::two_tones
                            : i == 9   ? Shape::noise_like
                                       : Shape::tone;
        const double depth = 0.2 + (i % 8) * 0.1, weak_depth = 1.1 - (i % 10) * 0.09;
        w.push_back({channel * spacing - 1000, strong, shape,
                     shape == Shape::two_tones ? 400.0 + 100 * i : 300.0 + (i * 173) % 3500,
                     depth});
        w.push_back({(channel + 1) * spacing - 1000, strong - 20,
                     weak_depth > 1 ? Shape::overmodulated : Shape::tone, 3800.0 - (i * 211) % 3300,
                     weak_depth});
    }
    return w;
}

// The table of that band, whole: each station's row as scan gives it. The frequency, the
// tone and the flags are held exactly; the figures within a few hundredths (the level and
// C/N within a tenth), so that a change in the last digit of an estimate shows as that.
const char* const forty_table[] = {
    "     kHz  dBFS C/N_dB       positive       negative total         tone            flags",
    " 531.000 -15.9   27.0  20.00% +-0.15  20.00% +-0.15 20.00       300 Hz        neighbour",
    " 540.000 -35.8   36.8 107.23% +-0.07 100.00% +-0.02 107.2      3800 Hz           NEG100",
    " 576.000 -25.9   27.8  29.99% +-0.14  29.99% +-0.14 30.00       473 Hz        neighbour",
    " 585.000 -45.9   26.6 100.74% +-0.19 100.00% +-0.02 100.8      3589 Hz           NEG100",
    " 621.000 -27.6   28.8  39.91% +-0.17  37.63% +-0.17     -  600+1500 Hz        neighbour",
    " 666.000 -29.3   30.0  49.99% +-0.12  49.99% +-0.12 49.99       819 Hz        neighbour",
    " 675.000 -49.3   20.7  83.27% +-0.33  83.27% +-0.33 83.25      3167 Hz        neighbour",
    " 711.000 -30.9   31.5  60.00% +-0.10  60.00% +-0.10 60.00       992 Hz        neighbour",
    " 756.000 -32.6   33.0  69.99% +-0.09  69.99% +-0.09 69.97      1165 Hz        neighbour",
    " 801.000 -34.3   34.3  80.00% +-0.08  80.00% +-0.08 79.99      1338 Hz        neighbour",
    " 846.000 -35.9   35.0  90.01% +-0.08  90.01% +-0.08 90.04      1511 Hz                -",
    " 891.000 -37.6   34.6  20.01% +-0.10  18.86% +-0.10     - 1200+3000 Hz                -",
    " 936.000 -39.3   33.3  43.89% +-7.60  32.91% +-7.60     -    programme                -",
    " 981.000 -40.9   31.0  40.04% +-0.11  40.04% +-0.11 40.06      2030 Hz        neighbour",
    "1026.000 -42.6   30.0  49.97% +-0.12  49.97% +-0.12 49.99      2203 Hz                -",
    "1071.000 -44.3   28.5  60.03% +-0.14  60.03% +-0.14 60.01      2376 Hz                -",
    "1116.000 -45.9   26.8  69.91% +-0.17  69.91% +-0.17 69.88      2549 Hz                -",
    "1161.000 -47.6   25.1  79.90% +-0.27  75.36% +-0.27     - 1800+4500 Hz                -",
    "1206.000 -49.3   23.4  90.10% +-0.26  90.10% +-0.26 90.13      2895 Hz                -",
    "1251.000 -50.9   21.4  19.97% +-0.27  19.97% +-0.27 20.14      3068 Hz                -",
};

TEST(Scan, FortyStationsOfTheMediumWaveBandAt2400k) {
    Scratch scratch;
    gen::Band b;
    b.rate = 2.4e6;
    b.seconds = 0.5;
    b.noise_rms = 0.002;
    b.dc = 0.02;
    const std::vector<Wide> wide = wide_stations();
    double crests = 0;
    for (const Wide& w : wide) crests += std::pow(10, w.level_db / 20) * (1 + w.depth);
    const double top = 0.7 / crests;
    std::vector<bool> steady, clipped;
    for (const Wide& w : wide) {
        gen::Am am;
        am.carrier_hz = w.offset_hz;
        am.amplitude = top * std::pow(10, w.level_db / 20);
        am.shape = w.shape;
        am.tone_hz = w.tone_hz;
        am.depth = w.depth;
        if (w.shape == Shape::two_tones) {
            // Two tones of a short common period, 2.5 times apart, half and half.
            am.depth = w.depth / 2;
            am.tones.push_back({w.tone_hz * 2.5, w.depth / 2});
        }
        b.stations.push_back(am);
        steady.push_back(w.shape == Shape::tone || w.shape == Shape::overmodulated);
        clipped.push_back(w.shape == Shape::overmodulated);
    }
    const std::string file = scratch.path("mw.cu8");
    gen::write_band(b, "cu8", file);
    const std::vector<Truth> truth = truth_of(b, steady, clipped);
    // The stations 30 dB above the noise are those down to 26.7 dB under the strongest,
    // and some below it are found too.
    ASSERT_EQ(
        std::count_if(truth.begin(), truth.end(), [](const Truth& t) { return t.cn_db >= 30; }),
        13);
    const Scanned s = scan(scratch, {"--json", "--rate", "2.4M", "--frequency", "1M", file});
    ASSERT_EQ(s.ran.status, 0) << s.ran.err;
    check_rows(s.rows, true, truth);

    const Ran t = tovrix(scratch, {"scan", "--rate", "2.4M", "--frequency", "1M", file});
    ASSERT_EQ(t.status, 0) << t.err;
    const auto got = table_rows(t.out);
    std::string held;
    for (const char* line : forty_table) held += std::string(line) + "\n";
    const auto want = table_rows(held);
    ASSERT_EQ(got.size(), want.size()) << t.out;
    // A figure: a number, with its % or as an uncertainty after its sign.
    const auto figure = [](std::string w, double& v) {
        if (w.rfind("+-", 0) == 0) w = w.substr(2);
        if (!w.empty() && w.back() == '%') w.pop_back();
        std::size_t used = 0;
        try {
            v = std::stod(w, &used);
        } catch (const std::exception&) {
            return false;
        }
        return used == w.size();
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(forty_table[i]);
        ASSERT_EQ(got[i].size(), want[i].size()) << t.out;
        for (std::size_t k = 0; k < want[i].size(); ++k) {
            double w = 0, g = 0;
            if (i > 0 && k >= 1 && k <= 7 && figure(want[i][k], w)) {
                ASSERT_TRUE(figure(got[i][k], g)) << got[i][k];
                EXPECT_NEAR(g, w, k <= 2 ? 0.15 : 0.03) << "column " << k;
            } else {
                EXPECT_EQ(got[i][k], want[i][k]) << "column " << k;
            }
        }
    }
    std::filesystem::remove(file);
}

// A receiver whose I and Q are not quite equal mirrors every station about 0 Hz, its
// sidebands mirrored too, far under it: that image is no station. A station of its own at
// the mirror of another, as weak, is one: its sidebands are its own.
TEST(Scan, AReceiversImageOfAStationIsNoStationButAStationAtTheMirrorIs) {
    Scratch scratch;
    gen::Band b;
    b.rate = rate;
    b.seconds = 1;
    b.noise_rms = 0.003;
    const auto add = [&](double offset_hz, double level_db, double tone_hz, double depth) {
        gen::Am am;
        am.carrier_hz = offset_hz;
        am.amplitude = 0.2 * std::pow(10, level_db / 20);
        am.tone_hz = tone_hz;
        am.depth = depth;
        b.stations.push_back(am);
        return b.stations.size() - 1;
    };
    b.stations[add(60000, 0, 1000, 0.6)].image_db = -26;
    add(130000, 0, 700, 0.5);
    add(-130000, -22, 1700, 0.8);
    const std::string file = scratch.path("images.cu8");
    gen::write_band(b, "cu8", file);
    // The image stands well out of the noise in its channel: measured, it would be a row.
    ASSERT_GE(cn_db_of(0.2 * std::pow(10, -26 / 20.0), b.noise_rms, b.rate), 24);
    const Scanned s = scan(scratch, {"--json", "--rate", "480k", file});
    ASSERT_EQ(s.ran.status, 0) << s.ran.err;
    check_rows(s.rows, false, truth_of(b, {true, true, true}, {false, false, false}));
    ASSERT_EQ(s.rows.size(), 3u) << s.ran.out;
    EXPECT_NE(s.ran.err.find("-60000 Hz"), std::string::npos) << s.ran.err;
    EXPECT_NE(s.ran.err.find("image"), std::string::npos) << s.ran.err;
    ASSERT_EQ(s.left_out.size(), 1u) << s.ran.out;
    EXPECT_NEAR(s.left_out[0]["carrier_hz"].get<double>(), -60000, 5);
    EXPECT_NE(s.left_out[0]["notes"][0].get<std::string>().find("image"), std::string::npos);
}

// A station that stands out of the noise is in the table, or named with the reason it is
// not, whatever its tone: off the grid (its tone's sideband on the grid or not), or two
// stations each within the other's channel of a --bandwidth wider than the spacing.
TEST(Scan, AStationThatStandsOutIsListedOrNamedWhateverItsTone) {
    Scratch scratch;
    struct Case {
        double tone_hz;
        std::vector<std::string> args;
        double offsets[2];  // of two stations, the second 1 kHz off the grid
        const char* said;   // on stderr, of the second or of the pair
    };
    const std::vector<Case> cases = {
        {3000, {"--frequency", "1M"}, {-100000, -54000}, "off the grid of 9000 Hz by 1000 Hz"},
        {1000, {"--frequency", "1M"}, {-100000, -54000}, "off the grid of 9000 Hz by 1000 Hz"},
        {300, {"--frequency", "1M"}, {-100000, -54000}, "off the grid of 9000 Hz by 1000 Hz"},
        {2000, {"--bandwidth", "12000"}, {-10000, 8000}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tone_hz) + " Hz, " + c.args[0]);
        gen::Band b;
        b.rate = rate;
        b.noise_rms = 0.003;
        for (const double hz : c.offsets) {
            gen::Am am;
            am.carrier_hz = hz;
            am.amplitude = 0.2;
            am.tone_hz = c.tone_hz;
            am.depth = 0.5;
            b.stations.push_back(am);
        }
        b.stations.push_back(b.stations.front());  // one far from both, always listed
        b.stations.back().carrier_hz = 152000;
        const std::string file = scratch.path("off.cu8");
        gen::write_band(b, "cu8", file);
        std::vector<std::string> args = {"--json", "--rate", "480k"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        const Scanned s = scan(scratch, args);
        ASSERT_EQ(s.ran.status, 0) << s.ran.err;
        ASSERT_TRUE(s.rows.is_array());
        const bool absolute = c.args[0] == "--frequency";
        for (const double hz : c.offsets) {
            const double at = absolute ? centre + hz : hz;
            const bool listed = std::any_of(s.rows.begin(), s.rows.end(), [&](const json& r) {
                const double got = absolute ? r["frequency_hz"].get<double>() - centre
                                            : r["carrier_hz"].get<double>();
                return std::fabs(got - hz) < 5;
            });
            EXPECT_TRUE(listed || named(s.ran.err, at))
                << at << " neither listed nor named: " << s.ran.out << s.ran.err;
            // Named in the text, named in the JSON: a row of its own, with the same words.
            const auto row = std::find_if(s.left_out.begin(), s.left_out.end(), [&](const json& r) {
                return std::fabs(r["carrier_hz"].get<double>() - hz) < 10;
            });
            EXPECT_EQ(row != s.left_out.end(), named(s.ran.err, at)) << s.ran.out;
            if (row != s.left_out.end()) {
                EXPECT_NE(s.ran.err.find((*row)["notes"][0].get<std::string>()), std::string::npos);
            }
        }
        if (c.said) {
            EXPECT_NE(s.ran.err.find(c.said), std::string::npos) << s.ran.err;
            EXPECT_NE(s.ran.out.find(c.said), std::string::npos) << s.ran.out;
        }
    }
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
        {"scan", "--spacing", "200", "--rate", "480k", "f.cu8"},
        {"scan", "--spacing", "1M", "--rate", "480k", scratch.path("quiet.cu8")},
        {"scan", "--min-cn", "500", "--rate", "480k", "f.cu8"},
        {"scan", "--carrier", "1000", "--rate", "480k", "f.cu8"},
        {"scan", "--rate", "480k", "a.cu8", "b.cu8"},
        {"scan", "--plot", "band.txt", "--rate", "480k", "f.cu8"},
        {"measure", "--spacing", "9k", "--rate", "480k", "f.cu8"},
    };
    for (const auto& args : wrong) {
        const Ran ran = tovrix(scratch, args);
        EXPECT_EQ(ran.status, 2) << args[1] << ": " << ran.err;
        EXPECT_NE(ran.err.find("Usage:"), std::string::npos) << ran.err;
        // A spacing is refused by what it makes of the channels, not by a --bandwidth never
        // given.
        if (args[0] == "scan" && args[1] == "--spacing" && args[2] != "0") {
            EXPECT_NE(ran.err.find(args[2] == "200" ? "finer than any channel grid"
                                                    : "--spacing 1000000 Hz gives each channel"),
                      std::string::npos)
                << ran.err;
        }
    }
}

}  // namespace
}  // namespace tvx::test
