// The plotting core: each format is a valid file of the asked size, levels land at their
// heights, and a file that cannot be written is said with its name.
#include "plot/plot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/run_tovrix.h"
#include "tests/station/svg_lines.h"

namespace tvx {
namespace {

using test::Scratch;
using test::slurp;

std::uint32_t be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
    return v;
}

plot::Figure peaks_figure() {
    plot::Figure f;
    f.width = 640;
    f.height = 400;
    f.title = "Peaks";
    plot::Panel p;
    p.title = "per minute";
    p.y.range = plot::Range{0, 200};
    p.x.utc = true;
    plot::Trace t;
    t.label = "positive";
    for (int k = 0; k < 60; ++k) {
        t.x.push_back(1798761600 + 60.0 * k);
        t.y.push_back(80 + 40 * std::sin(k / 5.0));
    }
    p.traces.push_back(t);
    p.levels.push_back(plot::horizontal(100, plot::colors::red, "100 %"));
    p.levels.push_back(plot::horizontal(125, plot::colors::orange, "125 %"));
    p.bands.push_back(
        plot::band(1798761600 + 600.0, 1798761600 + 900.0, plot::colors::alarm, "alarm"));
    p.marks.push_back(plot::mark(1798761600 + 60.0, 150, "peak"));
    f.rows.push_back(plot::Row{2, {p}});
    plot::Panel q;
    q.traces.push_back(
        plot::trace({1, 2, 3}, {4, 0, 2}, plot::colors::blue, "flashes", plot::Style::bars));
    plot::Panel r;
    r.equal_scale = true;
    r.traces.push_back(plot::trace({0, 1, 0.5}, {0, 1, 3}, plot::colors::green, ""));
    f.rows.push_back(plot::Row{1, {q, r}});
    return f;
}

TEST(Plot, EachFormatIsAValidFileOfTheAskedSize) {
    Scratch s;
    const plot::Figure f = peaks_figure();
    plot::save(f, s.path("p.png"));
    const std::string png = slurp(s.path("p.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 640u);
    EXPECT_EQ(be32(png, 20), 400u);

    plot::save(f, s.path("p.SVG"));
    const std::string svg = slurp(s.path("p.SVG"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("width=\"640pt\""), std::string::npos) << svg.substr(0, 300);
    EXPECT_NE(svg.find("height=\"400pt\""), std::string::npos);

    plot::save(f, s.path("p.pdf"));
    EXPECT_EQ(slurp(s.path("p.pdf")).substr(0, 5), "%PDF-");
}

TEST(Plot, LevelsAreDrawnAtTheirHeights) {
    Scratch s;
    const plot::Figure f = peaks_figure();
    plot::save(f, s.path("p.svg"));
    const plot::Area a = plot::layout(f)[0];
    EXPECT_EQ(a.y.lo, 0);
    EXPECT_EQ(a.y.hi, 200);
    const auto lines = test::svg_lines(slurp(s.path("p.svg")));
    const auto drawn_at = [&](plot::Color c, double value) {
        const std::string rgb = test::svg_rgb(c.r, c.g, c.b);
        for (const test::SvgLine& l : lines)
            if (l.stroke == rgb && l.y0 == l.y1 && std::abs(l.y0 - a.y_at(value)) < 0.01 &&
                std::abs(l.x0 - a.left) < 0.01 && std::abs(l.x1 - (a.left + a.width)) < 0.01)
                return true;
        return false;
    };
    EXPECT_TRUE(drawn_at(plot::colors::red, 100));
    EXPECT_TRUE(drawn_at(plot::colors::orange, 125));
    EXPECT_FALSE(drawn_at(plot::colors::red, 125));
    // 125 % stands above 100 %, a quarter of the way from it to 200 %.
    EXPECT_NEAR((a.y_at(100) - a.y_at(125)) / (a.y_at(100) - a.y_at(200)), 0.25, 1e-9);

    // The trapezoid's panel keeps a unit the same length across and up.
    const plot::Area t = plot::layout(f)[2];
    EXPECT_NEAR((t.x.hi - t.x.lo) / t.width, (t.y.hi - t.y.lo) / t.height, 1e-9);
}

TEST(Plot, AFileThatCannotBeWrittenIsNamed) {
    Scratch s;
    const plot::Figure f = peaks_figure();
    for (const std::string& bad :
         {s.path("p.gif"), s.path("none/p.png"), s.path("none/p.svg"), s.path("none/p.pdf")}) {
        try {
            plot::save(f, bad);
            ADD_FAILURE() << bad << " was written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(bad + ": ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(plot::format_of("a.b/c"), "");
    EXPECT_EQ(plot::format_of("x.Pdf"), "pdf");
}

}  // namespace
}  // namespace tvx
