// Which line is the carrier, and what beside it is another carrier: the carrier search and
// the channel's fit on the start of recordings whose lines are known. A sideband stronger
// than its faded carrier, sidebands made unequal by phase modulation, a real signal's
// mirror below 0 Hz and a receiver's image of the station are none of them another station.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "signal/channel.h"
#include "signal/plan.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using gen::Am;

struct Case {
    const char* name;
    Am am;
    std::optional<double> bandwidth;  // given; else the default
    const char* note = "";            // one of the fit's notes holds it
    const char* not_note = "";        // none of them does
    const char* refused = "";         // the fit refuses, saying this; "" for none
    double rides_points = 0;          // the uncertainty the fit adds, at least (0: none)
};

Am station(const std::function<void(Am&)>& change) {
    Am am;
    am.rate = 48000;
    am.seconds = 1;
    am.carrier_hz = 5000;
    am.depth = 0.8;
    am.channel_cnr_db = 50;
    change(am);
    return am;
}

// A second path 0.3 ms late at half the amplitude, meeting the carrier in opposite phase:
// the carrier falls to half, its 1 kHz sidebands rise to as strong as it.
const Am two_paths =
    station([](Am& a) { a.echo = Am::Echo{static_cast<std::uint64_t>(0.0003 * a.rate)}; });

const Case cases[] = {
    {"carrier_in_a_fade_under_its_sidebands", two_paths, std::nullopt, "stands in a fade",
     "another carrier"},
    // Nearly as strong a second path: the carrier falls to a fifth, its sidebands stand
    // 9 dB over it: said, no figures.
    {"carrier_in_a_deep_fade_refused", station([](Am& a) {
         a.echo = Am::Echo{static_cast<std::uint64_t>(0.0003 * a.rate), 0.8};
     }),
     std::nullopt, "", "", "dB under its sidebands 1000 Hz either side: a carrier in a deep fade"},
    // Two radians of phase modulation raise the sidebands over the carrier too, with lines on
    // the tone's grid beyond them: not said to be a fade.
    {"phase_modulation_2rad_no_fade_but_its_own_reason", station([](Am& a) { a.ipm_rad = 2; }),
     std::nullopt, "", "", "as phase modulation of more than a radian on the tone puts them"},
    {"phase_modulation_makes_its_sidebands_unequal", station([](Am& a) { a.ipm_rad = 0.6; }),
     std::nullopt, "", "another carrier"},
    // A radian of it puts the carrier under its upper first sideband, with lines each side
    // of both: the carrier is the line the station's phase does not wind round.
    {"phase_modulation_1rad_carrier_under_its_first_sideband",
     station([](Am& a) { a.ipm_rad = 1; }), std::nullopt, "", "another carrier"},
    // On a 50 % tone it leaves no line two tones below the carrier, one 10 dB under it two
    // tones above: a line of the pattern, not another carrier.
    {"phase_modulation_1rad_a_line_with_no_twin", station([](Am& a) {
         a.depth = 0.5;
         a.ipm_rad = 1;
     }),
     std::nullopt, "", "another carrier"},
    // Beside a neighbour 9 kHz away, found; a channel that left its sidebands out (3350 Hz
    // each side) would cut the pattern's lines 4 kHz out: refused, not read 0.7 points off.
    {"phase_modulation_1rad_beside_a_neighbour_9kHz", station([](Am& a) {
         a.ipm_rad = 1;
         a.neighbour = gen::Neighbour{9000, -10};
     }),
     std::nullopt, "", "", "another carrier 9000 Hz from this one"},
    {"real_if_mirror_below_0Hz", station([](Am& a) {
         a.rate = 96000;
         a.carrier_hz = 10000;
         a.depth = 0.5;
         a.real = true;
     }),
     std::nullopt, "", "another carrier"},
    {"iq_image_outside_the_channel", station([](Am& a) {
         a.carrier_hz = 8000;
         a.depth = 0.6;
         a.image_db = -26;
     }),
     std::nullopt, "", "another carrier"},
    // The image of the carrier on its lower sideband, and of the upper sideband 2 kHz below
    // the carrier, in the channel: 23 dB under the lines they mirror, 11 points at most.
    {"iq_image_in_the_channel", station([](Am& a) {
         a.carrier_hz = 500;
         a.depth = 0.6;
         a.image_db = -23;
     }),
     std::nullopt, "image of this station", "another carrier", "", 10},
    // A co-channel carrier 50 Hz away, too near to be left out: weak, it is left in and
    // the uncertainty holds it; strong, the recording is refused.
    {"co_channel_30dB_down_left_in", station([](Am& a) {
         a.depth = 0.6;
         a.spur = gen::Spur{50, -30};
     }),
     std::nullopt, "rides on the figures by up to 3.2 points", "", "", 3},
    {"co_channel_20dB_down_refused", station([](Am& a) {
         a.depth = 0.6;
         a.spur = gen::Spur{50, -20};
     }),
     std::nullopt, "", "", "would cut this station's own modulation"},
    // In a channel given, no advice of a band that would cut the station's own tone.
    {"co_channel_in_a_given_band_no_advice_that_cuts_the_tone", station([](Am& a) {
         a.depth = 0.6;
         a.spur = gen::Spur{50, -20};
     }),
     10000, "would cut this station's own modulation", "a --bandwidth of"},
    {"neighbour_9kHz_still_narrowed", station([](Am& a) {
         a.depth = 0.6;
         a.neighbour = gen::Neighbour{9000, -10};
     }),
     std::nullopt, "it is narrowed to"},
    // A neighbour 10 kHz away: its sideband 9 kHz from ours stands in the far edge of a
    // channel of 4500 Hz, which leaves it 80 dB under: it reaches nothing.
    {"neighbours_sideband_in_the_filters_far_edge", station([](Am& a) {
         a.tone_hz = 2300;
         a.neighbour = gen::Neighbour{-10000, -1, 0.6, 1000};
     }),
     4500, "", "another carrier"},
    // Its sideband 4500 Hz from ours, in the channel: the station it belongs to is named,
    // its carrier beyond the channel's reach, and the line that reaches.
    {"neighbours_sideband_in_the_channel_names_its_carrier", station([](Am& a) {
         a.neighbour = gen::Neighbour{-10000, -3, 0.8, 5500};
     }),
     4500,
     " Hz from this one, at -3 dBc, reaches the channel of 4500 Hz each side (its nearest "
     "line standing -4500 Hz from this one",
     "another carrier -4500 Hz"},
    // At 8 kS/s the default channel, 3200 Hz, would reach past the band's edge 2000 Hz above
    // the carrier, into the band's other end: it is kept within the band, the 400 Hz tone in.
    {"default_channel_kept_within_the_recorded_band", station([](Am& a) {
         a.rate = 8000;
         a.carrier_hz = 2000;
         a.tone_hz = 400;
         a.depth = 0.7;
         a.channel_cnr_db = std::nullopt;
         a.cnr_db = 50;
     }),
     std::nullopt, "stands too near the edge of the recorded band", "reaches past the edge"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CarrierAndNeighbours : public testing::TestWithParam<Case> {};

TEST_P(CarrierAndNeighbours, TheCarrierIsTheCentreAndOnlyAStationIsAnotherCarrier) {
    const Case& c = GetParam();
    std::vector<std::complex<double>> made;
    gen::generate(c.am, 0, static_cast<std::size_t>(c.am.count()), made);
    std::vector<signal::Sample> x(made.size());
    for (std::size_t i = 0; i < made.size(); ++i)
        x[i] =
            signal::Sample(static_cast<float>(made[i].real()), static_cast<float>(made[i].imag()));
    signal::SourceInfo info;
    info.rate = c.am.rate;
    info.real = c.am.real;

    const signal::CarrierSearch found = signal::find_carrier(x.data(), x.size(), info);
    ASSERT_TRUE(found.carrier) << found.why_none;
    EXPECT_NEAR(found.carrier->hz, c.am.carrier_hz, 1);

    std::vector<std::string> notes;
    const double bandwidth = signal::bandwidth_for(info, c.bandwidth, notes);
    const signal::ChannelFit fit = signal::fit_channel(x.data(), x.size(), info, found.carrier->hz,
                                                       bandwidth, c.bandwidth.has_value(), notes);
    const std::string said = testing::PrintToString(notes);
    if (*c.refused) {
        EXPECT_NE(fit.refused.find(c.refused), std::string::npos) << fit.refused;
        return;
    }
    EXPECT_EQ(fit.refused, "");
    if (*c.note) {
        EXPECT_NE(said.find(c.note), std::string::npos) << said;
    }
    if (*c.not_note) {
        EXPECT_EQ(said.find(c.not_note), std::string::npos) << said;
    }
    if (c.rides_points > 0) {
        EXPECT_GE(fit.rides_points, c.rides_points) << said;
        EXPECT_LE(fit.rides_points, 2 * c.rides_points) << said;
    } else {
        EXPECT_EQ(fit.rides_points, 0) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, CarrierAndNeighbours, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Asked for near an offset, a weak line at the mirror of a strong carrier about 0 Hz is the
// receiver's image of it where its sidebands are that carrier's mirrored, and a station of
// its own where it has sidebands of its own: the level alone does not tell them apart.
TEST(CarrierNearAnOffset, AStationAtTheMirrorOfAStrongerOneIsOneAndAnImageIsNone) {
    const auto search = [](const std::vector<Am>& ams, double near_hz) {
        std::vector<signal::Sample> x;
        for (const Am& am : ams) {
            std::vector<std::complex<double>> made;
            gen::generate(am, 0, static_cast<std::size_t>(am.count()), made);
            x.resize(made.size());
            for (std::size_t i = 0; i < made.size(); ++i)
                x[i] += signal::Sample(static_cast<float>(made[i].real()),
                                       static_cast<float>(made[i].imag()));
        }
        signal::SourceInfo info;
        info.rate = ams[0].rate;
        return signal::find_carrier(x.data(), x.size(), info, near_hz, 500);
    };
    const Am strong = station([](Am& a) {
        a.carrier_hz = 8000;
        a.tone_hz = 700;
        a.depth = 0.5;
    });
    Am imaged = strong;
    imaged.image_db = -26;
    const Am own = station([](Am& a) {
        a.carrier_hz = -8000;
        a.amplitude = 0.4 * std::pow(10, -22 / 20.0);
        a.tone_hz = 1700;
        a.seed = 2;
    });
    const signal::CarrierSearch image = search({imaged}, -8000);
    EXPECT_FALSE(image.carrier);
    EXPECT_NE(image.why_none.find("stands only the mirror of the carrier at 8000 Hz"),
              std::string::npos)
        << image.why_none;
    const signal::CarrierSearch station_there = search({strong, own}, -8000);
    ASSERT_TRUE(station_there.carrier) << station_there.why_none;
    EXPECT_NEAR(station_there.carrier->hz, -8000, 1);
}

}  // namespace
}  // namespace tvx::test
