#include "signal/analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signal/fft.h"

namespace tvx::signal {

namespace {

// A sideband stands at least this far above the trace's median.
constexpr double stands_out_db = 6;
// How far apart, in steps of the trace, the two sidebands' distances from the carrier may be.
constexpr double distance_slack = 1.5;

struct Peak {
    double hz, db;
};

// The top of the peak at point i, between the points either side.
Peak refine(const Trace& t, std::size_t i) {
    if (i == 0 || i + 1 >= t.db.size()) return {t.hz[i], t.db[i]};
    const double l = t.db[i - 1], m = t.db[i], r = t.db[i + 1];
    const double d = parabolic_offset(l, m, r);
    const double step = d < 0 ? t.hz[i] - t.hz[i - 1] : t.hz[i + 1] - t.hz[i];
    return {t.hz[i] + d * step, m - 0.25 * (l - r) * d};
}

bool is_peak(const Trace& t, std::size_t i) {
    return i > 0 && i + 1 < t.db.size() && t.db[i] >= t.db[i - 1] && t.db[i] > t.db[i + 1];
}

// The highest point near i, within reach points.
std::size_t top_near(const Trace& t, std::size_t i, std::size_t reach) {
    const std::size_t lo = i > reach ? i - reach : 0;
    const std::size_t hi = std::min(t.db.size() - 1, i + reach);
    std::size_t best = i;
    for (std::size_t k = lo; k <= hi; ++k)
        if (t.db[k] > t.db[best]) best = k;
    return best;
}

std::size_t nearest(const Trace& t, double hz) {
    const auto at = std::lower_bound(t.hz.begin(), t.hz.end(), hz);
    if (at == t.hz.begin()) return 0;
    if (at == t.hz.end()) return t.hz.size() - 1;
    const auto i = static_cast<std::size_t>(at - t.hz.begin());
    return hz - t.hz[i - 1] < t.hz[i] - hz ? i - 1 : i;
}

// The carrier's lobe, where it has fallen by db on both sides, between the points; none
// where the trace does not fall so far.
std::optional<double> lobe_width(const Trace& t, std::size_t top, double db) {
    const double level = t.db[top] - db;
    std::size_t lo = top, hi = top;
    while (lo > 0 && t.db[lo] > level) --lo;
    while (hi + 1 < t.db.size() && t.db[hi] > level) ++hi;
    if (t.db[lo] > level || t.db[hi] > level) return std::nullopt;
    const auto cross = [&](std::size_t out, std::size_t in) {
        return t.hz[out] + (t.hz[in] - t.hz[out]) * (level - t.db[out]) / (t.db[in] - t.db[out]);
    };
    return cross(hi, hi - 1) - cross(lo, lo + 1);
}

// A line through a Gaussian resolution filter, as analysers' are or come close to, is
// 1.83 times as wide 10 dB down as 3 dB down; steeper filters are narrower there and a
// four-pole one 2.03. A carrier whose sidebands lie within the filter's reach is wider
// than a line: they merge into its skirt and no peak of theirs stands out.
constexpr double line_10_to_3 = 2.25;
// Against the resolution bandwidth the header gives, 3 and 10 dB down.
constexpr double line_3_to_rbw = 1.1, line_10_to_rbw = 2.2;
// The widths are read only off a carrier that stands this far above the floor.
constexpr double lobe_above_floor_db = 20;

double two_figures(double v) {
    const double unit = std::pow(10, std::floor(std::log10(v)) - 1);
    return std::round(v / unit) * unit;
}

std::optional<std::string> unresolved(const Trace& t, std::size_t top, double median_db) {
    if (t.db[top] - median_db < lobe_above_floor_db) return std::nullopt;
    const std::optional<double> w3 = lobe_width(t, top, 3), w10 = lobe_width(t, top, 10);
    if (!w3 || !w10 || !(*w3 > 0)) return std::nullopt;
    char text[240];
    if (t.rbw_hz && *t.rbw_hz > 0) {
        if (*w3 <= line_3_to_rbw * *t.rbw_hz && *w10 <= line_10_to_rbw * *t.rbw_hz)
            return std::nullopt;
        std::snprintf(text, sizeof text,
                      "the sidebands are not resolved: the carrier stands %.0f Hz wide 10 dB "
                      "down, wider than a line at the resolution bandwidth of %.0f Hz its "
                      "header gives (%.0f Hz); narrow it",
                      *w10, *t.rbw_hz, 1.83 * *t.rbw_hz);
    } else {
        if (*w10 <= line_10_to_3 * *w3) return std::nullopt;
        std::snprintf(text, sizeof text,
                      "the sidebands are not resolved: the carrier stands %.0f Hz wide 10 dB "
                      "down, %.1f times its width 3 dB down, where a line is 1.8 times: the "
                      "resolution bandwidth looks about %.0f Hz; narrow it",
                      *w10, *w10 / *w3, two_figures(*w3));
    }
    return text;
}

}  // namespace

TraceLevels analyse_trace(const Trace& t, std::optional<double> tone_hz) {
    if (t.db.size() < 5)
        throw BadInput("holds " + std::to_string(t.db.size()) +
                       " points; a carrier and its two sidebands take at least 5");
    const auto top =
        static_cast<std::size_t>(std::max_element(t.db.begin(), t.db.end()) - t.db.begin());
    TraceLevels out;
    const Peak carrier = refine(t, top);
    out.carrier_hz = carrier.hz;
    out.carrier_db = carrier.db;

    std::size_t lower = 0, upper = 0;
    bool found = false;
    if (tone_hz) {
        const std::size_t l = nearest(t, carrier.hz - *tone_hz);
        const std::size_t u = nearest(t, carrier.hz + *tone_hz);
        if (l == 0 || u + 1 >= t.db.size() || l >= top || u <= top) {
            out.why_no_sidebands = "the trace does not reach the carrier's frequency +- the tone";
            return out;
        }
        lower = top_near(t, l, 2);
        upper = top_near(t, u, 2);
        found = true;
    } else {
        std::vector<double> sorted = t.db;
        std::nth_element(sorted.begin(),
                         sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                         sorted.end());
        const double median_db = sorted[sorted.size() / 2];
        const double floor_db = median_db + stands_out_db;
        std::vector<std::size_t> below, above;
        for (std::size_t i = 1; i + 1 < t.db.size(); ++i) {
            if (!is_peak(t, i) || t.db[i] < floor_db || i == top) continue;
            (i < top ? below : above).push_back(i);
        }
        double best = -1e300;
        const double step = (t.hz.back() - t.hz.front()) / static_cast<double>(t.hz.size() - 1);
        for (const std::size_t i : below)
            for (const std::size_t j : above) {
                // Distances between the peaks' tops, which may lie between points.
                const double gap =
                    std::fabs((carrier.hz - refine(t, i).hz) - (refine(t, j).hz - carrier.hz));
                if (gap > distance_slack * step) continue;
                const double score = std::min(t.db[i], t.db[j]);
                if (score > best) {
                    best = score;
                    lower = i;
                    upper = j;
                    found = true;
                }
            }
        if (!found) {
            // No figure, and no bound either, from a trace too coarse to show them.
            if (const auto why = unresolved(t, top, median_db)) {
                out.why_no_sidebands = *why;
                return out;
            }
        }
        if (below.empty() && above.empty()) {
            out.unseen_below_db = floor_db;
            std::size_t lo = top, hi = top;
            while (lo > 0 && t.db[lo] >= floor_db) --lo;
            while (hi + 1 < t.db.size() && t.db[hi] >= floor_db) ++hi;
            out.unseen_beyond_hz = std::max(carrier.hz - t.hz[lo], t.hz[hi] - carrier.hz);
        }
        if (!found) {
            out.why_no_sidebands =
                "no pair of peaks stands at the same distance below and above the carrier";
            return out;
        }
    }
    const Peak l = refine(t, lower), u = refine(t, upper);
    out.lsb_db = l.db;
    out.usb_db = u.db;
    out.tone_hz = tone_hz ? *tone_hz : ((carrier.hz - l.hz) + (u.hz - carrier.hz)) / 2;
    return out;
}

}  // namespace tvx::signal
