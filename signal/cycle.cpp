#include "signal/cycle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tvx::signal {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
// A harmonic other than the tones' own counts where it stands this many standard
// deviations of its noise above 0 (so that noise does not add harmonics of its own).
constexpr double harmonic_stands = 3;
constexpr double most_cn_db = 120;
// The averaged cycle within this share of E-CAR of 0 is cut flat there; the points this far
// above 0 are fitted to find the carrier the rest of the cycle stands on.
constexpr double flat_level = 0.02;
constexpr double fitted_above = 0.1;

double wrapped(double cycles) {
    return cycles - std::round(cycles);
}

}  // namespace

PhaseWalk::PhaseWalk(double cycles_per_sample)
    : cycles_per_sample_(cycles_per_sample), step_(std::polar(1.0, -two_pi * cycles_per_sample)) {}

std::complex<double> PhaseWalk::at(std::uint64_t m) {
    if (last_ != UINT64_MAX && last_ + 1 == m && m % phase_run != 0) {
        w_ *= step_;
    } else {
        const std::uint64_t anchor = m - m % phase_run;
        const double cycles = cycles_per_sample_ * static_cast<double>(anchor);
        w_ = std::polar(1.0, -two_pi * (cycles - std::floor(cycles)));
        for (std::uint64_t s = anchor; s < m; ++s) w_ *= step_;
    }
    last_ = m;
    return w_;
}

void add_harmonics(std::vector<std::complex<double>>& a,
                   const std::vector<std::complex<double>>& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t k = 0; k < b.size(); ++k) a[k] += b[k];
}

double between_points(const std::vector<double>& e, std::size_t j, bool crest) {
    const std::size_t points = e.size();
    const double l = e[(j + points - 1) % points], m = e[j], r = e[(j + 1) % points];
    const double curve = l - 2 * m + r;
    if (curve == 0 || (crest ? curve > 0 : curve < 0)) return m;
    const double offset = std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
    return m - 0.25 * (l - r) * offset;
}

void CycleAverage::Sums::add(const Sums& o) {
    samples += o.samples;
    cycles += o.cycles;
    i += o.i;
    q += o.q;
    ii += o.ii;
    qq += o.qq;
    relative += o.relative;
    add_harmonics(hi, o.hi);
    add_harmonics(hq, o.hq);
}

CycleAverage::CycleAverage(const CycleSettings& settings)
    : s_(settings),
      period_(settings.rate / settings.period_hz),
      per_segment_(
          std::max<std::int64_t>(1, std::llround(settings.period_hz * settings.segment_seconds))),
      harmonics_(static_cast<std::size_t>(settings.harmonics) + 1),
      harmonics_q_(harmonics_.size()) {}

std::uint64_t CycleAverage::cycle_start(std::int64_t c) const {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(c) * period_));
}

void CycleAverage::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
    needed_until_ = end;
    if (end != UINT64_MAX && end > begin) {
        const auto last =
            static_cast<std::int64_t>(std::floor(static_cast<double>(end - 1) / period_));
        needed_until_ = std::max(end, cycle_start(last + 1));
    }
}

void CycleAverage::end_cycle() {
    if (cycle_ >= 0 && cycle_whole_) {
        const std::int64_t segment = cycle_ / per_segment_;
        current_.cycles = 1;
        if (current_.samples > 0 && current_.i > 0) {
            const auto n = static_cast<double>(current_.samples);
            const double mean = current_.i / n;
            current_.relative = (current_.ii - current_.i * mean) / (mean * mean);
        }
        Sums& open = open_[segment];
        open.add(current_);
        if (static_cast<std::int64_t>(open.cycles) == per_segment_) {
            fold(open);
            open_.erase(segment);
        }
    }
    current_ = Sums{};
    cycle_ = -1;
}

void CycleAverage::push(const Sample* z, std::size_t n, std::uint64_t first) {
    const std::size_t harmonics = harmonics_.size();
    PhaseWalk phase(s_.period_hz / s_.rate);
    if (first != next_) cycle_whole_ = false;
    next_ = first + n;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t m = first + j;
        const auto c = static_cast<std::int64_t>(std::floor(static_cast<double>(m) / period_));
        if (c != cycle_) {
            end_cycle();
            const std::uint64_t start = cycle_start(c);
            cycle_ = c;
            cycle_whole_ = m == start && start >= begin_ && start < end_;
            current_.hi.assign(harmonics, 0);
            current_.hq.assign(harmonics, 0);
        }
        if (!cycle_whole_) continue;
        const double i = z[j].real(), q = z[j].imag();
        ++current_.samples;
        current_.i += i;
        current_.q += q;
        current_.ii += i * i;
        current_.qq += q * q;
        const std::complex<double> w = phase.at(m);
        std::complex<double> wk = 1;
        for (std::size_t k = 1; k < harmonics; ++k) {
            wk *= w;
            current_.hi[k] += i * wk;
            current_.hq[k] += q * wk;
        }
    }
    // A cycle ends with its last sample: the next, in another piece or none, need not come.
    if (cycle_ >= 0 && first + n >= cycle_start(cycle_ + 1)) end_cycle();
}

void CycleAverage::fold(const Sums& seg) {
    if (seg.samples == 0) return;
    const auto n = static_cast<double>(seg.samples);
    const std::size_t harmonics = harmonics_.size();
    std::vector<std::complex<double>> a(harmonics), b(harmonics);
    for (std::size_t k = 1; k < std::min(harmonics, seg.hi.size()); ++k) {
        a[k] = 2.0 * seg.hi[k] / n;
        b[k] = 2.0 * seg.hq[k] / n;
    }
    double q_harmonics = 0, i_harmonics = 0;
    for (std::size_t k = 1; k < harmonics; ++k) {
        q_harmonics += std::norm(b[k]) / 2;
        i_harmonics += std::norm(a[k]) / 2;
    }
    const double q_mean = seg.q / n, i_mean = seg.i / n;
    const double noise = std::max(0.0, seg.qq / n - q_mean * q_mean - q_harmonics);
    const double in_phase_noise = std::max(0.0, seg.ii / n - i_mean * i_mean - i_harmonics);
    // What varies within the cycles, against the carrier as it stands in each: the level's
    // changes from cycle to cycle (a carrier coming up, a gain step) are not modulation.
    const double variation = std::max(0.0, seg.relative / n);
    // Where in the period this segment stands: the time by which its tones lead, from the
    // phase of the strongest (in its own periods, one of p places), and the second to pick
    // the place.
    double lead = 0;
    if (!s_.tones.empty()) {
        const auto p = static_cast<std::size_t>(s_.tones[0]);
        const double phase = std::arg(a[p]) / two_pi;
        double best = 2;
        for (std::size_t j = 0; j < p; ++j) {
            const double t = (phase + static_cast<double>(j)) / static_cast<double>(p);
            double miss = 0;
            if (s_.tones.size() > 1) {
                const auto q = static_cast<std::size_t>(s_.tones[1]);
                miss = std::fabs(wrapped(static_cast<double>(q) * t - std::arg(a[q]) / two_pi));
            }
            if (miss < best) {
                best = miss;
                lead = t;
            }
        }
    }
    for (std::size_t k = 1; k < harmonics; ++k) {
        const std::complex<double> back = std::polar(1.0, -two_pi * static_cast<double>(k) * lead);
        harmonics_[k] += n * a[k] * back;
        harmonics_q_[k] += n * b[k] * back;
    }
    q_sum_ += seg.q;
    samples_ += seg.samples;
    cycles_ += seg.cycles;
    i_sum_ += seg.i;
    noise_ += n * noise;
    in_phase_noise_ += n * in_phase_noise;
    variation_ += n * variation;
}

void CycleAverage::merge(const CycleAverage& later) {
    samples_ += later.samples_;
    cycles_ += later.cycles_;
    i_sum_ += later.i_sum_;
    noise_ += later.noise_;
    in_phase_noise_ += later.in_phase_noise_;
    variation_ += later.variation_;
    for (std::size_t k = 0; k < harmonics_.size(); ++k) {
        harmonics_[k] += later.harmonics_[k];
        harmonics_q_[k] += later.harmonics_q_[k];
    }
    q_sum_ += later.q_sum_;
    for (const auto& [segment, sums] : later.open_) {
        Sums& open = open_[segment];
        open.add(sums);
        if (static_cast<std::int64_t>(open.cycles) == per_segment_) {
            fold(open);
            open_.erase(segment);
        }
    }
}

std::optional<CycleFigures> CycleAverage::figures() const {
    CycleAverage all = *this;
    for (const auto& [segment, sums] : open_) all.fold(sums);  // the last, cut by the end
    if (all.samples_ == 0) return std::nullopt;
    const auto w = static_cast<double>(all.samples_);
    CycleFigures f;
    f.cycles = all.cycles_;
    f.seconds = w / s_.rate;
    f.e_car = all.i_sum_ / w;
    // What the cycle holds is weighed against the in-phase part's own variation, each against
    // the in-phase mean, whatever the quadrature part adds to the envelope beside it.
    const double in_phase_mean = f.e_car;
    const double per_hz = s_.noise_per_hz ? *s_.noise_per_hz : all.noise_ / w / s_.noise_hz;
    const double noise = per_hz * s_.noise_hz;              // of one part, the quadrature's
    const double coefficient_var = 4 * per_hz / f.seconds;  // of each harmonic, complex
    const double mean_var = per_hz / f.seconds;
    const std::size_t harmonics = harmonics_.size();
    std::vector<std::complex<double>> kept(harmonics);
    // Each segment's cycles span a whole number of samples, up to one more than their
    // periods: a harmonic of about that much is the fit's edge, not the envelope's (the
    // segments' edges fall at phases of their own, and add up as noise does).
    const double segments =
        std::ceil(static_cast<double>(all.cycles_) / static_cast<double>(per_segment_));
    const double edge = 4 * std::fabs(f.e_car) * std::sqrt(segments) / w;
    int count = 0;
    double held = 0, tones_power = 0, others_power = 0;
    for (std::size_t k = 1; k < harmonics; ++k) {
        const std::complex<double> a = all.harmonics_[k] / w;
        const bool tone =
            std::find(s_.tones.begin(), s_.tones.end(), static_cast<int>(k)) != s_.tones.end();
        if (!tone &&
            std::norm(a) <= harmonic_stands * harmonic_stands * coefficient_var + edge * edge)
            continue;
        kept[k] = a;
        ++count;
        held += std::norm(a) / 2;
        (tone ? tones_power : others_power) += std::norm(a);
    }
    f.distortion = tones_power > 0 ? std::sqrt(others_power / tones_power) : 0;
    // The quadrature part's harmonics that stand out of its noise: on a pure AM signal none.
    std::vector<std::complex<double>> kept_q(harmonics);
    bool quadrature = false;
    for (std::size_t k = 1; k < harmonics; ++k) {
        const std::complex<double> b = all.harmonics_q_[k] / w;
        if (std::norm(b) <= harmonic_stands * harmonic_stands * coefficient_var + edge * edge)
            continue;
        kept_q[k] = b;
        quadrature = true;
    }
    if (!s_.tones.empty()) {
        const auto p = static_cast<std::size_t>(s_.tones[0]);
        f.fundamental_db = 10 * std::log10(std::max(std::norm(all.harmonics_[p] / w), 1e-300) /
                                           std::max(coefficient_var, 1e-300));
    }
    // The averaged cycle, finely enough that its crest and trough lie between points.
    const std::size_t points = std::max<std::size_t>(512, 32 * harmonics);
    std::vector<double> e(points);
    for (std::size_t j = 0; j < points; ++j) {
        const double theta = two_pi * static_cast<double>(j) / static_cast<double>(points);
        double v = f.e_car;
        for (std::size_t k = 1; k < harmonics; ++k)
            if (kept[k] != 0.0)
                v += std::real(kept[k] * std::polar(1.0, theta * static_cast<double>(k)));
        if (quadrature) {
            // The magnitude, with the in-phase part's sign, so that a fold still shows.
            double q = all.q_sum_ / w;
            for (std::size_t k = 1; k < harmonics; ++k)
                if (kept_q[k] != 0.0)
                    q += std::real(kept_q[k] * std::polar(1.0, theta * static_cast<double>(k)));
            v = std::copysign(std::hypot(v, q), v);
        }
        e[j] = v;
    }
    if (quadrature) {
        double sum = 0;
        for (const double v : e) sum += v;
        f.e_car = sum / static_cast<double>(points);
        if (!s_.tones.empty() && f.e_car > 0)
            f.phase_swing = std::abs(kept_q[static_cast<std::size_t>(s_.tones[0])]) / f.e_car;
        f.carrier_line = in_phase_mean;
        f.tones_only = true;
        for (std::size_t k = 1; k < harmonics; ++k)
            if (std::find(s_.tones.begin(), s_.tones.end(), static_cast<int>(k)) ==
                    s_.tones.end() &&
                (kept[k] != 0.0 || kept_q[k] != 0.0))
                f.tones_only = false;
    }
    const auto top = [&](std::size_t j, bool crest) { return between_points(e, j, crest); };
    const auto hi = static_cast<std::size_t>(std::max_element(e.begin(), e.end()) - e.begin());
    const auto lo = static_cast<std::size_t>(std::min_element(e.begin(), e.end()) - e.begin());
    f.e_max = top(hi, true);
    const double trough = top(lo, false);
    f.folds = trough < 0;
    f.trough = trough;
    f.e_min = std::max(0.0, trough);
    // Cut flat at 0 for part of the cycle: the carrier the rest of a one-tone cycle fits,
    // a + b cos + c sin by least squares over the points well above 0.
    std::size_t flat = 0;
    for (const double v : e)
        if (std::fabs(v) <= flat_level * f.e_car) ++flat;
    f.flat_share = static_cast<double>(flat) / static_cast<double>(points);
    if (f.flat_share > 0 && s_.tones.size() == 1) {
        double m[3][4] = {};
        const auto p = static_cast<double>(s_.tones[0]);
        for (std::size_t j = 0; j < points; ++j) {
            if (e[j] <= fitted_above * f.e_car) continue;
            const double theta = two_pi * p * static_cast<double>(j) / static_cast<double>(points);
            const double x[3] = {1, std::cos(theta), std::sin(theta)};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) m[r][c] += x[r] * x[c];
                m[r][3] += x[r] * e[j];
            }
        }
        // Gauss-Jordan on the three normal equations.
        bool solved = true;
        for (int k = 0; k < 3 && solved; ++k) {
            if (std::fabs(m[k][k]) < 1e-12) {
                solved = false;
                break;
            }
            for (int r = 0; r < 3; ++r) {
                if (r == k) continue;
                const double factor = m[r][k] / m[k][k];
                for (int c = k; c < 4; ++c) m[r][c] -= factor * m[k][c];
            }
        }
        if (solved) f.fitted_carrier = m[0][3] / m[0][0];
    }
    if (f.e_car > 0) {
        const double car2 = f.e_car * f.e_car;
        const double harmonic_var = count * coefficient_var / 2;
        const auto sd = [&](double swing) {
            return 100 * std::sqrt(harmonic_var / car2 + swing * swing * mean_var / (car2 * car2));
        };
        f.positive_sd = sd(f.e_max - f.e_car);
        f.negative_sd = f.folds ? 0 : sd(f.e_car - f.e_min);
        // Beyond what float arithmetic itself leaves as noise, no figure says more.
        f.cn_db = std::min(most_cn_db,
                           10 * std::log10(car2 / std::max(4 * per_hz * s_.bandwidth, 1e-300)));
        f.in_phase_cn_db =
            std::min(most_cn_db, 10 * std::log10(car2 / std::max(4 * all.in_phase_noise_ / w /
                                                                     s_.noise_hz * s_.bandwidth,
                                                                 1e-300)));
        f.noise_share = std::sqrt(noise) / f.e_car;
    }
    if (in_phase_mean > 0) {
        const double mean2 = in_phase_mean * in_phase_mean;
        const double varying = all.variation_ / w - noise / mean2;
        f.share = varying > 0 ? std::min(1.0, held / mean2 / varying) : 0;
    }
    return f;
}

}  // namespace tvx::signal
