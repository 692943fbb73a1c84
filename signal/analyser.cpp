#include "signal/analyser.h"

#include <algorithm>
#include <cmath>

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
        const double floor_db = sorted[sorted.size() / 2] + stands_out_db;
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
        if (below.empty() && above.empty()) out.unseen_below_db = floor_db;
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
