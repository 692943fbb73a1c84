// A carrier that does not stay where it was found: a tuner warming up drifts it, a
// synthesiser relocking jumps it. Its phase is followed, so the levels, the C/N and the
// depth read as for a carrier that stays, with a note of how far it moved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "signal/measure.h"
#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

struct Moving {
    const char* name;
    double drift_hz_s, jump_hz;
    const char* note;  // "": none
    double moved_hz;   // carrier_drift_hz's truth, less the part of a span at each end
};

const Moving moving[] = {
    {"steady", 0, 0, "", 0},
    {"drifting_5Hz_a_second", 5, 0, "the carrier moved", 36.6},
    {"drifting_down_12Hz_a_second", -12, 0, "the carrier moved", 87.8},
    {"jumping_300Hz", 0, 300, "the carrier jumped 300", 300},
};

void PrintTo(const Moving& c, std::ostream* os) {
    *os << c.name;
}

class CarrierMoving : public testing::TestWithParam<Moving> {};

TEST_P(CarrierMoving, IsFollowedAndSaid) {
    const Moving& c = GetParam();
    gen::Am am;
    am.rate = 48000;
    am.seconds = 8;
    am.carrier_hz = 5000;
    am.depth = 0.6;
    am.channel_cnr_db = 40;
    am.drift_hz_s = c.drift_hz_s;
    am.jump_hz = c.jump_hz;
    am.jump_s = 3;
    Scratch scratch;
    const std::string path = scratch.path("a.cs16");
    gen::write(am, "cs16", path);
    signal::Recording rec = signal::open_recording({path, "", am.rate});
    const signal::Measurement m =
        signal::measure(*rec.samples, {}, [](std::uint64_t, std::optional<std::uint64_t>) {});
    const signal::EnvelopeFigures& e = m.envelope;
    EXPECT_NEAR(e.e_car, am.amplitude, 0.002 * am.amplitude);
    EXPECT_NEAR((e.e_max - e.e_car) / e.e_car * 100, 60, 0.25);
    EXPECT_NEAR((e.e_car - e.e_min) / e.e_car * 100, 60, 0.25);
    // Followed well, nothing is widened: the uncertainty of a carrier that stays.
    EXPECT_LT(m.positive_uncertainty, 0.1);
    ASSERT_TRUE(m.cn_db);
    EXPECT_NEAR(*m.cn_db, 40, 1.5);
    ASSERT_TRUE(m.carrier_drift_hz);
    EXPECT_NEAR(*m.carrier_drift_hz, c.moved_hz, 0.03 * c.moved_hz + 1);
    // A carrier that jumps does not go: where the turn lost its phase at the jump, that is
    // what is said, not "no carrier".
    bool said = false, other = false;
    for (const std::string& n : m.notes) {
        if (n.find("no carrier") != std::string::npos) other = true;
        if (c.jump_hz > 0 &&
            n.find("where the carrier's frequency jumped, its phase was lost") != std::string::npos)
            continue;
        if (n.find("the carrier") != std::string::npos &&
            (n.find("moved") != std::string::npos || n.find("jumped") != std::string::npos))
            (*c.note && n.find(c.note) != std::string::npos ? said : other) = true;
    }
    EXPECT_EQ(said, *c.note != 0) << testing::PrintToString(m.notes);
    EXPECT_FALSE(other) << testing::PrintToString(m.notes);
}

INSTANTIATE_TEST_SUITE_P(Recordings, CarrierMoving, testing::ValuesIn(moving),
                         [](const testing::TestParamInfo<Moving>& i) { return i.param.name; });

signal::Measurement measured(const gen::Am& am, const std::string& format,
                             const signal::MeasureSettings& settings = {}) {
    Scratch scratch;
    const std::string path = scratch.path("a." + format);
    gen::write(am, format, path);
    signal::Recording rec = signal::open_recording({path, "", am.rate});
    return signal::measure(*rec.samples, settings,
                           [](std::uint64_t, std::optional<std::uint64_t>) {});
}

double positive(const signal::Measurement& m) {
    return (m.envelope.e_max - m.envelope.e_car) / m.envelope.e_car * 100;
}

// Tuned dead on the carrier: the receiver's DC offset (3 % of the carrier) cannot be told
// from it, in any format, and the uncertainty must hold what it does to the figures.
TEST(CarrierOnZero, TheDcOffsetIsNotedAndHeldByTheUncertainty) {
    gen::Am am;
    am.rate = 48000;
    am.seconds = 3;
    am.carrier_hz = 0;
    am.depth = 0.6;
    am.channel_cnr_db = 40;
    am.dc = 0.012;
    for (const char* format : {"cs16", "cf32", "cu8"}) {
        const signal::Measurement m = measured(am, format);
        EXPECT_NEAR(positive(m), 60, m.positive_uncertainty) << format;
        bool noted = false;
        for (const std::string& n : m.notes) noted = noted || n.find("DC") != std::string::npos;
        EXPECT_TRUE(noted) << format << testing::PrintToString(m.notes);
    }
}

// The carrier's phase moved by the receiver's LO: the quadrature part holds it, the in-phase
// part and so the figures do not; the C/N is of the rest, with a note. A neighbour in the
// channel, whose lines stand in the quadrature part too, is no wander.
TEST(PhaseWander, TheCnIsOfTheNoiseNotOfThePhase) {
    struct Case {
        double wobble, wander;
        std::optional<gen::Neighbour> neighbour;
    };
    for (const Case& c : {Case{0.1, 0, std::nullopt}, Case{0, 0.5, std::nullopt},
                          Case{0, 0, gen::Neighbour{7000, -20, 0.5, 2300}}}) {
        SCOPED_TRACE(testing::Message() << c.wobble << " " << c.wander);
        gen::Am am;
        am.rate = 48000;
        am.seconds = 4;
        am.carrier_hz = 5000;
        am.depth = 0.6;
        am.channel_cnr_db = 40;
        am.lo_wobble_rad = c.wobble;
        am.wander_rad = c.wander;
        am.neighbour = c.neighbour;
        const signal::Measurement m =
            measured(am, "cs16", {10000.0, std::nullopt, std::nullopt, 0});
        // The neighbour, in the channel given, moves the figures: a warning says so.
        if (!c.neighbour) {
            EXPECT_NEAR(positive(m), 60, 0.2);
        }
        ASSERT_TRUE(m.cn_db);
        bool noted = false;
        for (const std::string& n : m.notes)
            noted = noted || n.find("phase wanders") != std::string::npos;
        EXPECT_EQ(noted, !c.neighbour) << testing::PrintToString(m.notes);
        // A wobble is taken away whole; a wander that the turn half follows leaves some of
        // its faster part in the rest, and the noise beside it is the channel's.
        if (c.wobble > 0 || c.wander > 0) {
            EXPECT_NEAR(*m.cn_db, 40, 1.5);
        }
    }
}

// Another carrier 50 Hz beside ours (given the channel, it stays in) beats slowly in the
// quadrature part but rides on no envelope: it is not called the carrier's phase wandering,
// and what the note says of the quadrature part is a share of it, no more than all of it.
TEST(PhaseWander, ACarrierBeatingSlowlyIsNoWanderNorMoreThanAll) {
    gen::Am am;
    am.rate = 48000;
    am.seconds = 3;
    am.carrier_hz = 5000;
    am.depth = 0.6;
    am.channel_cnr_db = 40;
    am.spur = gen::Spur{50, -20};
    const signal::Measurement m = measured(am, "cs16", {10000.0, std::nullopt, std::nullopt, 0});
    bool said = false;
    for (const std::string& n : m.notes) {
        EXPECT_EQ(n.find("phase wanders"), std::string::npos) << n;
        const std::size_t at = n.find("makes ");
        if (n.find("swings slowly") == std::string::npos || at == std::string::npos) continue;
        said = true;
        EXPECT_LE(std::stod(n.substr(at + 6)), 100) << n;
    }
    EXPECT_TRUE(said) << testing::PrintToString(m.notes);
}

// --carrier on a station 5 kHz under one 6 dB stronger: ours is the one measured.
TEST(GivenCarrier, TheNearestCarrierNotTheStrongestLineNearIt) {
    gen::Am am;
    am.rate = 48000;
    am.seconds = 2;
    am.carrier_hz = 5000;
    am.amplitude = 0.2;
    am.depth = 0.6;
    am.channel_cnr_db = 40;
    am.neighbour = gen::Neighbour{5000, 6, 0.5, 2300};
    const signal::Measurement m = measured(am, "cs16", {std::nullopt, 5000.0, std::nullopt, 0});
    EXPECT_NEAR(m.carrier.hz, 5000, 1);
    EXPECT_NEAR(positive(m), 60, 0.5);
}

}  // namespace
}  // namespace tvx::test
