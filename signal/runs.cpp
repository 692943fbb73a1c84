#include "signal/runs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "signal/clicks.h"

namespace tvx::signal {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
// The highest runs kept of each side, and the lowest: those a click may have made.
constexpr std::size_t kept_highest = 32;
// A harmonic other than the tones' own is drawn into a run's cycle where it stands this many
// of its own noise deviations above 0.
constexpr double harmonic_stands = 3;
// A run whose carrier stands less than this many of a raw sample's noise deviations is lost.
constexpr double carrier_stands = 4;
// What a run's fit leaves beside its noise (the level's bend within it, a tone's frequency
// moving), in points: the runs of a steady carrier at a high C/N still scatter that much.
constexpr double run_floor = 0.1;
// Nor one smaller than this share of the carrier: what a run's fit leaves at every harmonic
// (a step of the carrier's phase, the tone's frequency a little off) would ride on its
// crest, and a harmonic that small moves the crest by no more.
constexpr double least_harmonic = 0.005;
constexpr double sd_95 = 1.96;
// The highest runs read together: those within this many of their noise deviations of the
// top, wide enough that the top's own noise lifts their mean little.
constexpr double group_reach = 3;
// A run's raw samples beyond its fitted cycle by more than this many times the noise's
// expected peak, and these points, hold something the fit does not.
constexpr double unfit_noise = 1.5;
constexpr double unfit_points = 0.5;
// The runs are kept by what they read in steps this wide, in points.
constexpr double bin = 0.05;
std::int64_t bin_of(double value) {
    return static_cast<std::int64_t>(std::floor(value / bin));
}

}  // namespace

void RunPeaks::Sums::add(const Sums& o) {
    n += o.n;
    i += o.i;
    it += o.it;
    t += o.t;
    tt += o.tt;
    q += o.q;
    qq += o.qq;
    if (o.top > top) {
        top = o.top;
        top_t = o.top_t;
    }
    if (o.bottom < bottom) {
        bottom = o.bottom;
        bottom_t = o.bottom_t;
    }
    add_harmonics(hi, o.hi);
    add_harmonics(one, o.one);
    add_harmonics(place, o.place);
}

namespace {

// Keeps r among the kept_highest first by `before`, in that order.
template <typename Before>
void keep(std::vector<RunPeaks::Read>& list, const RunPeaks::Read& r, Before before) {
    const auto at = std::upper_bound(list.begin(), list.end(), r, before);
    if (static_cast<std::size_t>(at - list.begin()) >= kept_highest) return;
    list.insert(at, r);
    if (list.size() > kept_highest) list.pop_back();
}
template <typename Before>
void keep(std::vector<RunPeaks::Read>& list, const std::vector<RunPeaks::Read>& other,
          Before before) {
    list.insert(list.end(), other.begin(), other.end());
    std::stable_sort(list.begin(), list.end(), before);
    if (list.size() > kept_highest) list.resize(kept_highest);
}
bool higher(const RunPeaks::Read& a, const RunPeaks::Read& b) {
    return a.value > b.value;
}
bool lower(const RunPeaks::Read& a, const RunPeaks::Read& b) {
    return a.value < b.value;
}

}  // namespace

void RunPeaks::Tally::add(const Read& r, double sign) {
    const double weight = sign / (r.sd * r.sd);
    runs = sign > 0 ? runs + 1 : runs - 1;
    w += weight;
    wx += weight * r.value;
    wxx += weight * r.value * r.value;
    if (sign > 0) most_sd = std::max(most_sd, r.sd);
}

void RunPeaks::Tally::add(const Tally& o) {
    runs += o.runs;
    w += o.w;
    wx += o.wx;
    wxx += o.wxx;
    most_sd = std::max(most_sd, o.most_sd);
}

void RunPeaks::Side::add(const Read& r) {
    all.add(r);
    bins[bin_of(r.value)].add(r);
    keep(highest, r, higher);
    keep(lowest, r, lower);
}

void RunPeaks::Side::add(const Side& o) {
    all.add(o.all);
    for (const auto& [k, b] : o.bins) bins[k].add(b);
    keep(highest, o.highest, higher);
    keep(lowest, o.lowest, lower);
}

std::uint64_t RunPeaks::Side::leave_out(const std::vector<std::int64_t>& held) {
    std::vector<std::int64_t> gone;
    const auto drop = [&](const Read& r) {
        if (!std::binary_search(held.begin(), held.end(), r.run)) return false;
        if (std::find(gone.begin(), gone.end(), r.run) != gone.end()) return true;
        gone.push_back(r.run);
        all.add(r, -1);
        bins[bin_of(r.value)].add(r, -1);
        return true;
    };
    std::erase_if(highest, drop);
    std::erase_if(lowest, drop);
    return gone.size();
}

RunPeaks::RunPeaks(const CycleSettings& settings) : s_(settings) {
    cycles_ = static_cast<std::uint64_t>(
        std::max<long long>(1, std::llround(settings.period_hz * run_seconds)));
    run_length_ = static_cast<double>(cycles_) * settings.rate / settings.period_hz;
}

void RunPeaks::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
}

std::uint64_t RunPeaks::run_start(std::int64_t r) const {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(r) * run_length_));
}

std::int64_t RunPeaks::run_of(std::uint64_t m) const {
    auto r = static_cast<std::int64_t>(std::floor(static_cast<double>(m) / run_length_));
    while (r > 0 && m < run_start(r)) --r;
    while (m >= run_start(r + 1)) ++r;
    return r;
}

void RunPeaks::push(const Sample* z, std::size_t n, std::uint64_t first) {
    const std::size_t harmonics = static_cast<std::size_t>(s_.harmonics) + 1;
    PhaseWalk phase(s_.period_hz / s_.rate);
    std::int64_t r = -1;
    std::uint64_t r_start = 0, r_end = 0;
    Sums* sums = nullptr;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t m = first + j;
        if (m < begin_ || m >= end_) continue;
        if (sums == nullptr || m >= r_end) {
            r = run_of(m);
            close_before(r);
            r_start = run_start(r);
            r_end = run_start(r + 1);
            sums = &open_[r];
            if (sums->hi.empty()) {
                sums->hi.assign(harmonics, 0);
                sums->one.assign(harmonics, 0);
                sums->place.assign(harmonics, 0);
            }
        }
        const std::complex<double> w = phase.at(m);
        const double i = z[j].real(), q = z[j].imag();
        const auto t = static_cast<double>(m - r_start);
        ++sums->n;
        sums->i += i;
        sums->it += i * t;
        sums->t += t;
        sums->tt += t * t;
        sums->q += q;
        sums->qq += q * q;
        if (i > sums->top) {
            sums->top = i;
            sums->top_t = t;
        }
        if (i < sums->bottom) {
            sums->bottom = i;
            sums->bottom_t = t;
        }
        std::complex<double> wk = 1;
        for (std::size_t k = 1; k < harmonics; ++k) {
            wk *= w;
            sums->hi[k] += i * wk;
            sums->one[k] += wk;
            sums->place[k] += t * wk;
        }
    }
    if (n > 0) close_before(run_of(first + n));
}

void RunPeaks::close_before(std::int64_t r) {
    for (auto it = open_.begin(); it != open_.end() && it->first < r;) {
        const std::int64_t k = it->first;
        // A run cut by the range's edges may still be made whole by a neighbour's part.
        if (run_start(k) < begin_ || run_start(k + 1) > end_) {
            ++it;
            continue;
        }
        finish(k);
        it = open_.erase(it);
    }
}

void RunPeaks::finish(std::int64_t r) {
    const Sums& s = open_.at(r);
    // Only whole runs: a gap (the carrier gone, the recording's end) leaves one short.
    if (s.n == 0 || s.n != run_start(r + 1) - run_start(r)) return;
    const auto n = static_cast<double>(s.n);
    const std::size_t harmonics = s.hi.size();
    const double c0 = s.i / n, tm = s.t / n;
    const double q_var = std::max(0.0, s.qq / n - (s.q / n) * (s.q / n));
    if (!(c0 > carrier_stands * std::sqrt(q_var))) return;
    // The in-phase part as the carrier's level on a slope plus the tone's harmonics: the
    // slope solved with the harmonics (over a few cycles the two are not quite apart).
    std::vector<std::complex<double>> g(harmonics), place(harmonics);
    double num = s.it - tm * s.i, den = s.tt - n * tm * tm;
    for (std::size_t k = 1; k < harmonics; ++k) {
        g[k] = s.hi[k] - c0 * s.one[k];
        place[k] = s.place[k] - tm * s.one[k];
        num -= 2 / n * std::real(g[k] * std::conj(place[k]));
        den -= 2 / n * std::norm(place[k]);
    }
    const double slope = den > 0 ? num / den : 0;
    // The noise's density under the harmonics: the channel's noise is spread over its own
    // band, not the whole rate.
    const double density = s_.noise_hz > 0 ? s_.rate / s_.noise_hz : 1;
    const double coefficient_var = 4 * q_var * density / n;
    std::vector<std::pair<double, std::complex<double>>> kept;  // k, a_k
    for (std::size_t k = 1; k < harmonics; ++k) {
        const std::complex<double> a = 2 / n * (g[k] - slope * place[k]);
        const bool tone =
            std::find(s_.tones.begin(), s_.tones.end(), static_cast<int>(k)) != s_.tones.end();
        if (tone || (std::norm(a) > harmonic_stands * harmonic_stands * coefficient_var &&
                     std::abs(a) > least_harmonic * c0))
            kept.push_back({static_cast<double>(k), a});
    }
    // The run's cycle, finely enough that its crest and trough lie between points.
    const std::size_t points = std::max<std::size_t>(128, 32 * harmonics);
    double hi = -HUGE_VAL, lo = HUGE_VAL;
    std::vector<double> e(points);
    for (std::size_t j = 0; j < points; ++j) {
        const double theta = two_pi * static_cast<double>(j) / static_cast<double>(points);
        double v = c0;
        for (const auto& [k, a] : kept) v += std::real(a * std::polar(1.0, theta * k));
        e[j] = v;
    }
    hi = between_points(
        e, static_cast<std::size_t>(std::max_element(e.begin(), e.end()) - e.begin()), true);
    lo = between_points(
        e, static_cast<std::size_t>(std::min_element(e.begin(), e.end()) - e.begin()), false);
    const double car2 = c0 * c0;
    const double harmonic_var = static_cast<double>(kept.size()) * coefficient_var / 2;
    const auto sd = [&](double swing) {
        return std::sqrt(
            1e4 * (harmonic_var / car2 + swing * swing * q_var * density / n / (car2 * car2)) +
            run_floor * run_floor);
    };
    // The raw samples against the carrier's line at their moments, beyond the fitted cycle
    // by more than the noise's peaks over the run reach.
    const double lift =
        100 * std::sqrt(q_var) / c0 *
        std::sqrt(2 * std::log(std::max(2.0, n * (s_.noise_hz > 0 ? s_.noise_hz / s_.rate : 1))));
    const auto line = [&](double t) { return c0 + slope * (t - tm); };
    const double raw_top = 100 * (s.top / line(s.top_t) - 1);
    const double raw_bottom = 100 * (1 - s.bottom / line(s.bottom_t));
    const double reach = unfit_noise * lift + unfit_points;
    if (raw_top - 100 * (hi - c0) / c0 > reach || raw_bottom - 100 * (c0 - lo) / c0 > reach)
        ++unfit_;
    positive_.add(Read{100 * (hi - c0) / c0, sd(hi - c0), r});
    negative_.add(Read{100 * (c0 - lo) / c0, sd(c0 - lo), r});
}

void RunPeaks::merge(const RunPeaks& later) {
    unfit_ += later.unfit_;
    for (const auto& [r, sums] : later.open_) open_[r].add(sums);
    positive_.add(later.positive_);
    negative_.add(later.negative_);
    end_ = later.end_;
    close_before(INT64_MAX);
}

namespace {

bool one_level(const RunPeaks::Tally& s, double mean) {
    if (s.runs < 2) return false;
    const double spread = std::max(0.0, s.wxx - mean * s.wx) / static_cast<double>(s.runs - 1);
    return spread <= 1 + 3 * std::sqrt(2 / static_cast<double>(s.runs - 1));
}
double spread_of(const RunPeaks::Tally& s, double mean) {
    return s.runs > 1 ? std::max(0.0, s.wxx - mean * s.wx) / static_cast<double>(s.runs - 1) : 1.0;
}

}  // namespace

std::optional<RunPeaks::Read> RunPeaks::combine(const Side& s, bool& agrees, double& u) {
    if (s.all.runs < least_runs || !(s.all.w > 0) || s.highest.empty()) return std::nullopt;
    const double mean = s.all.wx / s.all.w;
    agrees = one_level(s.all, mean);
    if (agrees) {
        u = sd_95 * std::sqrt(std::max(1.0, spread_of(s.all, mean)) / s.all.w);
        return Read{mean, std::sqrt(1 / s.all.w)};
    }
    // The depth varies from run to run (a tone keyed, its level changed, runs smeared at a
    // gap): the peak is what the highest runs read, those within their noise of the top.
    const Read& best = s.highest.front();
    const double reach = best.value - group_reach * std::sqrt(2.0) * best.sd;
    Tally group;
    for (auto it = s.bins.rbegin(); it != s.bins.rend(); ++it) {
        if (static_cast<double>(it->first + 1) * bin <= reach) break;
        if (it->second.runs > 0) group.add(it->second);
    }
    if (!(group.w > 0)) group.add(best);
    const double value = group.wx / group.w;
    // Where those agree among themselves they read one level (the bursts of a keyed tone):
    // their mean, which the group's lower edge lifts by less than half a run's deviation.
    // Else the top is itself a peak of what the runs read (the depth rising to it), and the
    // uncertainty reaches from the mean to the highest run.
    if (group.runs >= least_runs && one_level(group, value))
        u = sd_95 * std::sqrt(std::max(1.0, spread_of(group, value)) / group.w) + group.most_sd / 2;
    else
        u = sd_95 * group.most_sd + std::max(0.0, best.value - value);
    return Read{value, group.most_sd};
}

std::optional<RunFigures> RunPeaks::figures(const std::vector<std::uint64_t>& clicks) const {
    RunPeaks all = *this;
    all.begin_ = 0;
    all.end_ = UINT64_MAX;
    all.close_before(INT64_MAX);
    RunFigures f;
    // A click rides on the crest of the run it falls in (the fit takes it for harmonics),
    // and rings a few samples either side.
    std::vector<std::int64_t> held;
    for (const std::uint64_t at : clicks)
        for (const std::uint64_t m :
             {at > ClickGuard::span ? at - ClickGuard::span : 0, at + ClickGuard::span})
            if (held.empty() || held.back() != run_of(m)) held.push_back(run_of(m));
    std::sort(held.begin(), held.end());
    f.left_out = std::max(all.positive_.leave_out(held), all.negative_.leave_out(held));
    const std::optional<Read> p = combine(all.positive_, f.positive_agrees, f.positive_uncertainty);
    const std::optional<Read> n = combine(all.negative_, f.negative_agrees, f.negative_uncertainty);
    if (!p || !n) return std::nullopt;
    f.positive = p->value;
    f.negative = n->value;
    f.runs = all.positive_.all.runs;
    f.cycles = cycles_;
    f.unfit = all.unfit_;
    f.seconds = run_length_ / s_.rate;
    return f;
}

}  // namespace tvx::signal
