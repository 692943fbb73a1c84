// measure --plot on the generator's recordings: a valid picture of its size, and in the
// SVG the envelope's E-MAX, E-CAR and E-MIN at the heights of the depth asked for, and the
// sidebands either side of the carrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"
#include "tests/station/svg_lines.h"

namespace tvx {
namespace {

std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
    return v;
}

TEST(MeasurePlot, TheEnvelopesLevelsStandAtTheirHeights) {
    test::Scratch s;
    gen::Am am;
    am.rate = 240e3;
    am.carrier_hz = 25e3;
    am.seconds = 1;
    am.depth = 0.8;
    am.tone_hz = 1000;
    gen::write(am, "cs16", s.path("am.cs16"));
    const test::Ran png = test::tovrix(
        s, {"measure", "--rate", "240k", "--plot", s.path("am.png"), s.path("am.cs16")});
    ASSERT_EQ(png.status, 0) << png.err;
    const std::string p = test::slurp(s.path("am.png"));
    ASSERT_GT(p.size(), 24u);
    EXPECT_EQ(p.substr(1, 3), "PNG");
    EXPECT_EQ(be32(p, 16), 1200u);
    EXPECT_EQ(be32(p, 20), 900u);

    const test::Ran svg = test::tovrix(
        s, {"measure", "--json", "--rate", "240k", "--plot", s.path("am.svg"), s.path("am.cs16")});
    ASSERT_EQ(svg.status, 0) << svg.err;
    const auto lines = test::svg_lines(test::slurp(s.path("am.svg")));
    // In drawing order the envelope's panel comes first: its grid, then its levels.
    const auto first = [&](const std::string& rgb, bool vertical) -> const test::SvgLine* {
        for (const test::SvgLine& l : lines)
            if (l.stroke == rgb && (vertical ? l.x0 == l.x1 : l.y0 == l.y1)) return &l;
        return nullptr;
    };
    const test::SvgLine* e_max = first(test::svg_rgb(0.80, 0.12, 0.12), false);
    const test::SvgLine* e_car = first(test::svg_rgb(0.10, 0.55, 0.20), false);
    const test::SvgLine* e_min = first(test::svg_rgb(0.50, 0.20, 0.65), false);
    ASSERT_TRUE(e_max && e_car && e_min);
    // The panel's axis starts at 0: its lowest grid line.
    double zero = 0;
    for (const test::SvgLine& l : lines) {
        if (&l == e_max) break;
        if (l.stroke == test::svg_rgb(0.9, 0.9, 0.9) && l.y0 == l.y1) zero = std::max(zero, l.y0);
    }
    const double car = zero - e_car->y0;
    EXPECT_NEAR((zero - e_max->y0) / car, 1 + am.depth, 0.01);
    EXPECT_NEAR((zero - e_min->y0) / car, 1 - am.depth, 0.01);
    // And they are the figures printed.
    const auto j = nlohmann::json::parse(svg.out);
    EXPECT_NEAR((zero - e_max->y0) / car, j["e_max"].get<double>() / j["e_car"].get<double>(),
                1e-3);

    // The sidebands stand either side of the carrier, a tone away.
    std::vector<double> red, green;
    for (const test::SvgLine& l : lines) {
        if (l.x0 != l.x1) continue;
        if (l.stroke == test::svg_rgb(0.80, 0.12, 0.12)) red.push_back(l.x0);
        if (l.stroke == test::svg_rgb(0.10, 0.55, 0.20)) green.push_back(l.x0);
    }
    ASSERT_EQ(red.size(), 2u);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_NEAR(green[0] - red[0], red[1] - green[0], 0.01);
    EXPECT_LT(red[0], green[0]);

    // A pipe cannot be read twice; a name with no picture's ending is refused.
    const test::Ran piped = test::tovrix_piped(
        s, {"measure", "--rate", "240k", "--format", "cs16", "--plot", s.path("x.png"), "-"},
        test::slurp(s.path("am.cs16")).substr(0, 40000));
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("a file, not a pipe"), std::string::npos) << piped.err;
    EXPECT_EQ(
        test::tovrix(s, {"measure", "--rate", "240k", "--plot", s.path("x.bmp"), s.path("am.cs16")})
            .status,
        2);
}

}  // namespace
}  // namespace tvx
