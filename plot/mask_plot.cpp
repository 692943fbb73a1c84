#include "plot/mask_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvx::plot {

namespace {

constexpr double lowest_dbc = -130;  // below this the figure shows nothing of use
constexpr Color own_grey{0.5, 0.5, 0.5, 0.15}, noise_blue{0.12, 0.35, 0.75, 0.12};

std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

Figure mask_figure(const MaskView& v) {
    Figure f;
    f.width = 1200;
    f.height = 600;
    f.title = v.title;
    Panel p;
    p.x.label = "offset from the carrier (kHz)";
    p.y.label = "dBc (peak hold)";
    p.x.range = Range{v.low_hz / 1000, v.high_hz / 1000};
    // Down to the lowest of the spectrum and the limits, in tens of dB.
    double bottom = 0;
    for (const double d : v.dbc) bottom = std::min(bottom, d);
    for (const MaskView::Limit& l : v.limits) bottom = std::min({bottom, l.from_dbc, l.to_dbc});
    bottom = std::max(lowest_dbc, std::floor(bottom / 10) * 10 - 10);
    p.y.range = Range{bottom, 5};

    std::vector<double> x, y;
    for (std::size_t i = 0; i < v.offset_hz.size(); ++i) {
        if (v.offset_hz[i] < v.low_hz || v.offset_hz[i] > v.high_hz) continue;
        x.push_back(v.offset_hz[i] / 1000);
        y.push_back(std::max(bottom, v.dbc[i]));
    }
    p.traces.push_back(trace(x, y, colors::blue, "held spectrum"));
    bool first = true;
    for (const MaskView::Limit& l : v.limits) {
        Trace t = trace({l.from_hz / 1000, l.to_hz / 1000}, {l.from_dbc, l.to_dbc}, colors::red,
                        first ? "limit" : "");
        t.width = 1.6;
        p.traces.push_back(t);
        first = false;
    }
    first = true;
    for (const MaskView::Stretch& s : v.under_noise) {
        Band b = band(s.from_hz / 1000, s.to_hz / 1000, noise_blue, first ? "under the noise" : "");
        b.y0 = bottom;
        b.y1 = std::max(bottom, s.top_dbc);
        p.bands.push_back(b);
        first = false;
    }
    first = true;
    for (const MaskView::Stretch& s : v.own) {
        p.bands.push_back(
            band(s.from_hz / 1000, s.to_hz / 1000, own_grey, first ? "the receiver's own" : ""));
        first = false;
    }
    for (const MaskView::Breach& b : v.breaches)
        p.marks.push_back(mark(b.offset_hz / 1000, b.dbc, one_decimal(b.dbc), colors::red));
    if (v.floor_dbc)
        p.levels.push_back(horizontal(*v.floor_dbc, colors::grey,
                                      "noise average " + one_decimal(*v.floor_dbc) + " dBc"));
    f.rows.push_back(Row{1, {p}});
    return f;
}

}  // namespace tvx::plot
