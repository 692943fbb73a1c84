#include "signal/clicks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace tvx::signal {

namespace {

// Kept of the crests and troughs, and of the strongest curvatures (a click's ringing has
// a few).
constexpr std::size_t kept = 256;
constexpr std::size_t kept_strongest = 1024;
// A click's curvature stands this many times above what all but the most curved hundredth
// of the samples reach (a click's ringing is a few samples in thousands).
constexpr double click_stands = 5;
constexpr double all_but = 0.99;
// An isolated impulse comes from outside the modulation, at any phase against the carrier,
// and rings as the filter's curvature, symmetric about its peak. An abrupt change of the
// envelope itself (a tone or a level switched unshaped) lies on the carrier's axis: a step
// rings as the filter's slope, one sign before its middle and the other after, and a tone
// switched to a higher one only turns sharper than the rest. On the axis (its curvatures
// this far from it at most, a sine), a change is what stands within this many times the
// click's limit, or further where the first moment about the peak is this share of the
// most it could be at the least; an impulse that happens to come on the axis stands far
// out, symmetric.
constexpr double step_axis = 0.15;
constexpr double step_moment = 0.2;
constexpr double step_stands = 2;
// The bins' lowest edge, in the channel's units (full scale 1).
constexpr double lowest_curvature = 1e-12;

// Bins a tenth of a decade wide, over 16 decades.
constexpr int per_decade = 10;

int bin_of(double d) {
    if (!(d > lowest_curvature)) return 0;
    return std::min(16 * per_decade - 1,
                    static_cast<int>(per_decade * std::log10(d / lowest_curvature)));
}

constexpr double lowest_decade = -12;  // log10 of lowest_curvature
constexpr double log10_of_2 = std::numbers::ln2 / std::numbers::ln10;
// log2 over a float's mantissa, 1 to 2 in 1024 steps, for the bins without a logarithm
// for each sample.
constexpr int mantissa_steps = 1024;
const std::array<double, mantissa_steps + 1> log2_steps = [] {
    std::array<double, mantissa_steps + 1> t{};
    for (int i = 0; i <= mantissa_steps; ++i)
        t[static_cast<std::size_t>(i)] = std::log2(1.0 + i / 1024.0);
    return t;
}();

// bin_of(d), each in the bin bin_of gives it: the exponent and the mantissa's steps, drawn
// straight between them, give the bins' scale to within 1e-6 of a bin, so that only a
// curvature within a thousandth of a bin of an edge needs the logarithm itself.
int quick_bin_of(float d) {
    if (!(d > lowest_curvature) || !std::isfinite(d)) return bin_of(d);
    const auto bits = std::bit_cast<std::uint32_t>(d);
    const int exponent = static_cast<int>(bits >> 23) - 127;
    const std::uint32_t mantissa = bits & 0x7fffffu;
    const std::uint32_t step = mantissa >> 13;
    const double within = static_cast<double>(mantissa & 0x1fffu) / 8192;
    const double log2 =
        exponent + log2_steps[step] + (log2_steps[step + 1] - log2_steps[step]) * within;
    const double scale = per_decade * (log10_of_2 * log2 - lowest_decade);
    const double below = std::floor(scale);
    constexpr double edge = 1e-3;
    if (scale - below < edge || below + 1 - scale < edge) return bin_of(d);
    return std::min(16 * per_decade - 1, static_cast<int>(below));
}

}  // namespace

ClickGuard::ClickGuard(std::uint64_t fine) : fine_(fine) {}

void ClickGuard::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
}

void ClickGuard::push(const Sample* z, std::size_t n, std::uint64_t first) {
    if (first != next_) {
        have_ = 0;
        waiting_.clear();
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t m = first + j;
        // The curvature of the sample before, now that the one after has come.
        if (have_ == 2 && m - 1 >= begin_ && m - 1 < end_) {
            const Sample c = z2_ - 2.0f * z1_ + z[j];
            const float d = magnitude_of(c);
            ++bins_[static_cast<std::size_t>(quick_bin_of(d))];
            keep_strongest(d, m - 1);
            if (ring_next_ != m - 1) {  // a new run of curvatures
                run_first_ = m - 1;
                d1_ = d2_ = 0;
            }
            curvatures_[(m - 1) % ring] = c;
            ring_next_ = m;
            // The one before it, a peak that may prove a click, waits for its profile.
            if (m - 1 > run_first_ && d1_ > d2_ && d1_ >= d && d1_ > least_strongest_)
                waiting_.push_back(m - 2);
            d2_ = d1_;
            d1_ = d;
            while (!waiting_.empty() && waiting_.front() + span <= m - 1) {
                const std::uint64_t w = waiting_.front();
                Profile& p = profiles_.emplace_back();
                p.at = w;
                for (std::uint64_t k = 0; k <= 2 * span; ++k)
                    p.curvature[k] =
                        w + k >= span + run_first_ ? curvatures_[(w + k - span) % ring] : Sample{};
                waiting_.erase(waiting_.begin());
            }
        }
        z2_ = z1_;
        z1_ = z[j];
        have_ = std::min(2, have_ + 1);
    }
    next_ = first + n;
}

void ClickGuard::keep_strongest(float d, std::uint64_t at) {
    strongest_.emplace_back(d, at);
    if (strongest_.size() < 2 * kept_strongest) return;
    std::nth_element(strongest_.begin(), strongest_.begin() + kept_strongest, strongest_.end(),
                     std::greater<>());
    least_strongest_ = strongest_[kept_strongest].first;
    strongest_.resize(kept_strongest);
    // The profiles of those let go, now and then.
    if (profiles_.size() > 2 * kept_strongest)
        std::erase_if(profiles_, [&](const Profile& p) {
            return std::abs(p.curvature[span]) < least_strongest_;
        });
}

void ClickGuard::keep(std::vector<Point>& points, const Point& p, bool highest) {
    points.push_back(p);
    if (points.size() < 2 * kept) return;
    const auto order = [&](const Point& a, const Point& b) {
        return highest ? a.value > b.value : a.value < b.value;
    };
    std::nth_element(points.begin(), points.begin() + kept, points.end(), order);
    points.resize(kept);
}

void ClickGuard::push_fine(const float* v, std::size_t n, std::uint64_t first) {
    if (first != fine_next_) fine_have_ = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t m = first + j;
        if (fine_have_ == 2 && m - 1 >= begin_ * fine_ &&
            (end_ == UINT64_MAX || m - 1 < end_ * fine_)) {
            // Where it stands among the channel's samples: the samples between come later
            // by half their filter.
            const std::uint64_t at = m - 1 > delay_ ? (m - 1 - delay_) / fine_ : 0;
            const Point p{at, f1_, f2_, v[j]};
            if (f1_ >= f2_ && f1_ >= v[j]) keep(crests_, p, true);
            if (f1_ <= f2_ && f1_ <= v[j]) keep(troughs_, p, false);
        }
        f2_ = f1_;
        f1_ = v[j];
        fine_have_ = std::min(2, fine_have_ + 1);
    }
    fine_next_ = first + n;
}

void ClickGuard::merge(const ClickGuard& later) {
    for (std::size_t k = 0; k < bins_.size(); ++k) bins_[k] += later.bins_[k];
    for (const auto& [d, at] : later.strongest_) keep_strongest(d, at);
    for (const Point& p : later.crests_) keep(crests_, p, true);
    for (const Point& p : later.troughs_) keep(troughs_, p, false);
    profiles_.insert(profiles_.end(), later.profiles_.begin(), later.profiles_.end());
}

bool ClickGuard::is_step(std::uint64_t at, double limit) const {
    const auto it = std::find_if(profiles_.rbegin(), profiles_.rend(),
                                 [&](const Profile& p) { return p.at == at; });
    if (it == profiles_.rend()) return false;
    const auto& p = it->curvature;
    // The axis the curvatures lie on (their squares' angle, halved), and along it the
    // profile's first moment about its peak against the same of its magnitudes.
    std::complex<double> squares = 0;
    for (const Sample& c : p) squares += std::complex<double>(c) * std::complex<double>(c);
    const double axis = std::arg(squares) / 2;
    if (!(std::fabs(std::sin(axis)) < step_axis)) return false;
    const std::complex<double> along = std::polar(1.0, -axis);
    double moment = 0, magnitude = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const double v = (std::complex<double>(p[k]) * along).real();
        const double off = static_cast<double>(k) - static_cast<double>(span);
        moment += off * v;
        magnitude += std::fabs(off * v);
    }
    return std::abs(p[span]) < step_stands * limit || std::fabs(moment) > step_moment * magnitude;
}

void ClickGuard::merge_curvatures(const ClickGuard& other) {
    for (std::size_t k = 0; k < bins_.size(); ++k) bins_[k] += other.bins_[k];
}

double ClickGuard::limit() const {
    std::uint64_t total = 0;
    for (const std::uint64_t b : bins_) total += b;
    if (total == 0) return HUGE_VAL;
    std::uint64_t seen = 0;
    std::size_t most = 0;
    while (most < bins_.size() &&
           static_cast<double>(seen + bins_[most]) < all_but * static_cast<double>(total))
        seen += bins_[most++];
    // The bin's upper edge: a click must stand that far above, wherever in its bin the
    // hundredth begins.
    return click_stands * lowest_curvature *
           std::pow(10.0, static_cast<double>(most + 1) / per_decade);
}

std::vector<std::pair<std::uint64_t, float>> ClickGuard::standing() const {
    const double least = limit();
    std::vector<std::pair<std::uint64_t, float>> at;
    for (const auto& [d, m] : strongest_)
        if (d > least) at.emplace_back(m, d);
    std::sort(at.begin(), at.end());
    return at;
}

std::vector<std::uint64_t> ClickGuard::impulses() const {
    std::vector<std::uint64_t> at;
    for (const auto& s : standing()) at.push_back(s.first);
    return at;
}

Clicks ClickGuard::clicks() const {
    Clicks c;
    const std::vector<std::pair<std::uint64_t, float>> strong = standing();
    if (strong.empty()) return c;
    std::vector<std::uint64_t> at;
    for (const auto& s : strong) at.push_back(s.first);
    // Neighbouring samples of one click count once; it is told by its strongest.
    const double least = limit();
    std::size_t peak = 0;
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (k == 0 || at[k] > at[k - 1] + ClickGuard::span) {
            if (k > 0 && is_step(at[peak], least)) ++c.steps;
            ++c.count;
            peak = k;
        } else if (strong[k].second > strong[peak].second) {
            peak = k;
        }
    }
    if (is_step(at[peak], least)) ++c.steps;
    const auto clear = [&](const Point& p) {
        const std::uint64_t m = p.at;
        return std::none_of(at.begin(), at.end(), [&](std::uint64_t i) {
            return m + ClickGuard::span >= i && m <= i + ClickGuard::span;
        });
    };
    // A crest or trough between the samples: the top of the parabola through its neighbours.
    const auto top = [](const Point& p) {
        const double l = p.before, m = p.value, r = p.after;
        const double curve = l - 2 * m + r;
        if (curve == 0) return m;
        const double offset = std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
        return m - 0.25 * (l - r) * offset;
    };
    const Point* best = nullptr;
    for (const Point& p : crests_)
        if (clear(p) && (!best || p.value > best->value)) best = &p;
    if (best) c.e_max = top(*best);
    best = nullptr;
    for (const Point& p : troughs_)
        if (clear(p) && (!best || p.value < best->value)) best = &p;
    if (best) c.e_min = std::max(0.0, top(*best));
    return c;
}

}  // namespace tvx::signal
