#include "plot/scan_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvx::plot {

namespace {

constexpr double lowest_dbfs = -140;  // below this the figure shows nothing of use

std::string whole(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

}  // namespace

Figure scan_figure(const ScanView& v) {
    Figure f;
    f.width = 1400;
    f.height = 800;
    f.title = v.title;
    double lo = v.khz.empty() ? 0 : v.khz.front(), hi = v.khz.empty() ? 1 : v.khz.back();
    // The stretch the stations stand in, with room for a channel either side.
    if (!v.stations.empty()) {
        lo = v.stations.front().khz - 2 * v.spacing_khz;
        hi = v.stations.back().khz + 2 * v.spacing_khz;
    }

    Panel spectrum;
    spectrum.title = "the band's spectrum over the start, each station marked";
    spectrum.x.label = v.x_label;
    spectrum.y.label = "dBFS";
    spectrum.x.range = Range{lo, hi};
    double bottom = 0;
    std::vector<double> x, y;
    for (std::size_t i = 0; i < v.khz.size(); ++i)
        if (v.khz[i] >= lo && v.khz[i] <= hi) {
            x.push_back(v.khz[i]);
            y.push_back(std::max(lowest_dbfs, v.dbfs[i]));
        }
    // The noise's level, the median of what is drawn, and a little under it.
    if (!y.empty()) {
        std::vector<double> sorted = y;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(y.size() / 2),
                         sorted.end());
        bottom = std::floor(sorted[sorted.size() / 2] / 10) * 10 - 10;
    }
    for (double& d : y) d = std::max(bottom, d);
    spectrum.y.range = Range{bottom, 0};
    spectrum.traces.push_back(trace(x, y, colors::blue, "spectrum"));
    for (std::size_t i = 0; i < v.stations.size(); ++i) {
        const ScanView::Station& s = v.stations[i];
        Mark m = mark(s.khz, s.dbfs, whole(s.khz), s.flagged ? colors::red : colors::black);
        // Two stations a channel apart: the lower one's label to its left.
        m.label_left =
            i + 1 < v.stations.size() && v.stations[i + 1].khz - s.khz < 1.5 * v.spacing_khz;
        spectrum.marks.push_back(m);
    }

    Panel peaks;
    peaks.title = "each station's peaks: positive up, negative down";
    peaks.x.label = v.x_label;
    peaks.y.label = "%";
    peaks.x.range = Range{lo, hi};
    double top = v.positive_limit + 10;
    for (const ScanView::Station& s : v.stations) top = std::max(top, s.positive + 10);
    peaks.y.range = Range{-v.negative_limit - 10, top};
    // Each bar a third of the spacing wide, the positive one right of the carrier and the
    // negative one left of it; a point at 0 ends each.
    const double w = v.spacing_khz / 3;
    std::vector<double> px, py, nx, ny;
    for (const ScanView::Station& s : v.stations) {
        px.insert(px.end(), {s.khz, s.khz + w});
        py.insert(py.end(), {s.positive, 0});
        nx.insert(nx.end(), {s.khz - w, s.khz});
        ny.insert(ny.end(), {-s.negative, 0});
    }
    peaks.traces.push_back(trace(px, py, colors::green, "positive", Style::bars));
    peaks.traces.push_back(trace(nx, ny, colors::orange, "negative", Style::bars));
    peaks.levels.push_back(
        horizontal(v.positive_limit, colors::red, "positive " + whole(v.positive_limit) + " %"));
    peaks.levels.push_back(
        horizontal(-v.negative_limit, colors::red, "negative " + whole(v.negative_limit) + " %"));
    peaks.levels.push_back(horizontal(0, colors::grey, "", false));

    f.rows.push_back(Row{1.4, {spectrum}});
    f.rows.push_back(Row{1, {peaks}});
    return f;
}

}  // namespace tvx::plot
