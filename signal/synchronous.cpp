#include "signal/synchronous.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signal/fft.h"

namespace tvx::signal {

namespace {

constexpr std::uint64_t B = Synchronous::block, O = Synchronous::overlap;
constexpr std::uint64_t turn_run = 256;
constexpr double pi = 3.14159265358979323846, two_pi = 2 * pi;
// The short sums a block's frequency is read from, and the lags (in those sums) it is
// refined over: the last is a block, the step from one block's middle to the next.
constexpr std::uint64_t run = 64;
constexpr std::size_t lags[] = {1, 8, B / run};

}  // namespace

Synchronous::Synchronous(std::uint64_t first)
    : first_(first), next_block_(first == 0 ? 0 : (first + O + B - 1) / B + 1), end_(first) {}

std::uint64_t Synchronous::first_needed(std::uint64_t s) {
    const std::uint64_t k = s / B;
    return k >= 1 && (k - 1) * B >= O ? (k - 1) * B - O : 0;
}

std::uint64_t Synchronous::needed_until(std::uint64_t e) {
    if (e == 0) return 0;
    return ((e - 1) / B + 2) * B + O;
}

std::pair<std::uint64_t, std::uint64_t> Synchronous::window(std::uint64_t k) const {
    return {std::max(first_, k * B >= O ? k * B - O : 0), std::min(end_, (k + 1) * B + O)};
}

double Synchronous::centre(std::uint64_t k) const {
    const auto [from, to] = window(k);
    return (static_cast<double>(from) + static_cast<double>(to) - 1) / 2;
}

// The window's sums over short runs, aligned on multiples of their length; each run's
// angle is the carrier's phase at its middle however far off 0 Hz it stands (within reach).
// The frequency is the phase step over a lag of one run, then refined over longer lags,
// each resolving the next one's turns, so that noise on it falls with the lag.
Synchronous::Summed Synchronous::sum_of(std::uint64_t k) const {
    const auto [from, to] = window(k);
    runs_.clear();
    middles_.clear();
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t run_end = std::min(to, (at / run + 1) * run);
        std::complex<double> s = 0;
        for (std::uint64_t n = at; n < run_end; ++n) s += std::complex<double>(kept_[n - first_]);
        runs_.push_back(s);
        middles_.push_back((static_cast<double>(at) + static_cast<double>(run_end) - 1) / 2);
        at = run_end;
    }
    double w = 0;
    for (const std::size_t lag : lags) {
        if (runs_.size() <= lag) break;
        std::complex<double> steps = 0;
        double span = 0;
        for (std::size_t j = 0; j + lag < runs_.size(); ++j) {
            steps += runs_[j + lag] * std::conj(runs_[j]);
            span += middles_[j + lag] - middles_[j];
        }
        if (std::abs(steps) == 0) break;
        const double mean_span = span / static_cast<double>(runs_.size() - lag);
        const double predicted = w * mean_span;
        w = (predicted + std::remainder(std::arg(steps) - predicted, two_pi)) / mean_span;
    }
    const double middle = (static_cast<double>(from) + static_cast<double>(to) - 1) / 2;
    std::complex<double> sum = 0;
    for (std::size_t j = 0; j < runs_.size(); ++j)
        sum += runs_[j] * std::polar(1.0, -w * (middles_[j] - middle));
    return {k, from, to, sum, w};
}

// A block's sum is asked for as the next, this and the last block's: over the same window
// it is the same sum, so it is summed once.
const Synchronous::Summed& Synchronous::sum(std::uint64_t k) {
    Summed& c = summed_[k % 3];
    const auto [from, to] = window(k);
    if (c.k != k || c.from != from || c.to != to) c = sum_of(k);
    return c;
}

double Synchronous::reach() {
    return pi / static_cast<double>(run);
}

std::vector<std::pair<std::uint64_t, double>> Synchronous::take_frequencies() {
    std::vector<std::pair<std::uint64_t, double>> f;
    f.swap(frequencies_);
    return f;
}

void Synchronous::push(const Sample* y, std::size_t n, std::vector<Sample>& out) {
    kept_.insert(kept_.end(), y, y + n);
    end_ += n;
    emit(out);
}

void Synchronous::finish(std::vector<Sample>& out) {
    finished_ = true;
    emit(out);
}

void Synchronous::emit(std::vector<Sample>& out) {
    for (;;) {
        const std::uint64_t k = next_block_;
        if (k * B >= end_) return;
        if (!finished_ && end_ < (k + 2) * B + O) return;
        const Summed here = sum(k);
        const bool has_prev = k >= 1;
        const bool has_next = (k + 1) * B < end_;
        // The angle of each sum is the carrier's phase at the middle of its window (cut
        // short at the recording's ends); per sample, the curve through two of them, whose
        // whole turns are those the two blocks' frequencies predict, bent as the frequency
        // moves from one to the other, so that a drifting carrier's phase is followed
        // between the middles too.
        double angle = std::arg(here.sum);
        const double middle = centre(k);
        struct Side {
            double slope = 0, bend = 0, root = 0;  // phase(t) = slope t + bend t (t - root) / 2
        };
        const auto side = [&](const Summed& a, const Summed& b, double span, double root) {
            const double predicted = (a.frequency + b.frequency) / 2 * span;
            const double step =
                predicted + std::remainder(std::arg(b.sum * std::conj(a.sum)) - predicted, two_pi);
            return Side{step / span, (b.frequency - a.frequency) / span, root};
        };
        Side before, after;
        if (has_prev) {
            const double span = middle - centre(k - 1);
            const Summed prev = sum(k - 1);
            before = side(prev, here, span, -span);
        }
        if (has_next) {
            const double span = centre(k + 1) - middle;
            after = side(here, sum(k + 1), span, span);
        }
        if (!has_prev) before = after;
        if (!has_next) after = before;
        // A drifting carrier's phase bends across a window too, which lifts its sum's
        // angle by the bend times the mean square distance from the middle, over 2 (a
        // window cut short by the recording's end is lifted less); a jump inside the
        // window is no bend, and is left as it is.
        const double bend = (before.bend + after.bend) / 2;
        const auto lift = [&](std::uint64_t j) {
            const auto [from, to] = window(j);
            const double length = static_cast<double>(to - from);
            return bend * (length * length - 1) / 24;
        };
        if (std::abs(lift(k)) < 0.3) {
            angle -= lift(k);
            if (has_prev) before.slope -= (lift(k) - lift(k - 1)) / (middle - centre(k - 1));
            if (has_next) after.slope -= (lift(k + 1) - lift(k)) / (centre(k + 1) - middle);
            if (!has_prev) before = after;
            if (!has_next) after = before;
        }
        frequencies_.emplace_back(k, here.frequency);
        const std::uint64_t last = std::min(end_, (k + 1) * B);
        // The turn goes round in steps that change evenly on each side of the middle; each
        // run of steps starts from its own angle, so that rounding cannot add up.
        const auto after_middle = static_cast<std::uint64_t>(std::ceil(middle));
        for (std::uint64_t n = k * B; n < last;) {
            const double t = static_cast<double>(n) - middle;
            const Side& d = t < 0 ? before : after;
            const std::uint64_t same_side = t < 0 ? after_middle : last;
            const std::uint64_t run_end = std::min({last, same_side, n + turn_run});
            std::complex<double> turn =
                std::polar(1.0, -(angle + d.slope * t + d.bend * t * (t - d.root) / 2));
            std::complex<double> step =
                std::polar(1.0, -(d.slope + d.bend * (2 * t + 1 - d.root) / 2));
            const std::complex<double> step_step = std::polar(1.0, -d.bend);
            for (; n < run_end; ++n) {
                out.push_back(Sample(std::complex<double>(kept_[n - first_]) * turn));
                turn *= step;
                step *= step_step;
            }
        }
        ++next_block_;
        // What the next block's sums still need: from the start of this block's window.
        const std::uint64_t keep_from = std::max(first_, k * B >= O ? k * B - O : 0);
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keep_from - first_));
        first_ = keep_from;
    }
}

PhaseWander::PhaseWander(double rate, double low_hz, double high_hz)
    : rate_(rate),
      low_(static_cast<std::size_t>(std::floor(low_hz * segment / rate))),
      high_(std::min<std::size_t>(segment / 2 - 1,
                                  static_cast<std::size_t>(std::floor(high_hz * segment / rate)))),
      power_(segment / 2, 0.0) {}

void PhaseWander::push(const Sample* z, std::size_t n, std::uint64_t first, std::uint64_t begin,
                       std::uint64_t end) {
    if (low_ < 1 || low_ + 8 > high_) return;
    // The same window and transform for every push: made once (a push is a chunk, and they
    // cost two sines or cosines a sample).
    static const std::vector<float> w = hann(segment);
    static const Fft fft(segment);
    std::vector<Sample> in(segment), out(segment);
    for (std::uint64_t s = (first + segment - 1) / segment * segment; s + segment <= first + n;
         s += segment) {
        if (s < begin || s >= end) continue;
        for (std::size_t i = 0; i < segment; ++i) {
            const Sample v = z[s - first + i];
            in[i] = Sample(v.imag() * w[i], 0);
            i_sum_ += v.real();
            ii_sum_ += static_cast<double>(v.real()) * v.real();
        }
        fft.forward(in.data(), out.data());
        for (std::size_t k = 1; k <= high_; ++k)
            power_[k] += std::norm(std::complex<double>(out[k]));
        samples_ += segment;
        ++segments_;
    }
}

void PhaseWander::merge(const PhaseWander& other) {
    for (std::size_t k = 0; k < power_.size(); ++k) power_[k] += other.power_[k];
    i_sum_ += other.i_sum_;
    ii_sum_ += other.ii_sum_;
    samples_ += other.samples_;
    segments_ += other.segments_;
}

double PhaseWander::floor_power() const {
    // The lower quartile above low_hz, so that lines, or programme in the quadrature part
    // over up to three quarters of the bins, leave it to the noise; a bin of noise summed
    // over m segments is a chi-square of 2m degrees, whose quartile lies this far under its
    // mean (Wilson and Hilferty).
    std::vector<double> above(power_.begin() + static_cast<std::ptrdiff_t>(low_) + 1,
                              power_.begin() + static_cast<std::ptrdiff_t>(high_) + 1);
    const auto at = above.begin() + static_cast<std::ptrdiff_t>(above.size() / 4);
    std::nth_element(above.begin(), at, above.end());
    const auto m = static_cast<double>(segments_);
    constexpr double quartile_z = -0.6745;
    return *at / std::pow(1 - 1 / (9 * m) + quartile_z / (3 * std::sqrt(m)), 3);
}

std::optional<double> PhaseWander::floor_per_hz() const {
    if (segments_ < 8 || low_ < 1 || low_ + 8 > high_) return std::nullopt;
    double squares = 0;
    for (const float v : hann(segment)) squares += static_cast<double>(v) * v;
    return floor_power() / (static_cast<double>(segments_) * squares * rate_);
}

std::optional<double> PhaseWander::slow_variance() const {
    if (segments_ < 8 || low_ < 1 || low_ + 8 > high_) return std::nullopt;
    const auto m = static_cast<double>(segments_);
    const double noise = floor_power();
    double low = 0;
    for (std::size_t k = 1; k <= low_; ++k) low += std::max(0.0, power_[k] - noise);
    double squares = 0;
    for (const float v : hann(segment)) squares += static_cast<double>(v) * v;
    // Both sides of 0 Hz, over the window's power and the segments.
    return 2 * low / (m * segment * squares);
}

std::optional<double> PhaseWander::variance() const {
    const std::optional<double> under = slow_variance();
    if (!under) return std::nullopt;
    // That is the wander times the mean carrier; it rides on the whole envelope.
    const double mean = i_sum_ / static_cast<double>(samples_);
    if (!(mean > 0)) return std::nullopt;
    return *under * ii_sum_ / static_cast<double>(samples_) / (mean * mean);
}

void CarrierDrift::add(const std::vector<std::pair<std::uint64_t, double>>& frequencies) {
    for (const auto& [k, w] : frequencies) {
        auto& [sum, count] = spans_[k / span];
        sum += w;
        ++count;
    }
}

void CarrierDrift::merge(const CarrierDrift& other) {
    for (const auto& [s, v] : other.spans_) {
        auto& [sum, count] = spans_[s];
        sum += v.first;
        count += v.second;
    }
}

void CarrierDrift::keep_last(std::size_t spans) {
    while (spans_.size() > spans) spans_.erase(spans_.begin());
}

void CarrierDrift::leave_out(std::uint64_t first, std::uint64_t end) {
    const std::uint64_t samples = span * Synchronous::block;
    const std::uint64_t from = first / samples, to = end / samples + 1;
    spans_.erase(spans_.lower_bound(from > 0 ? from - 1 : 0), spans_.upper_bound(to));
}

std::optional<CarrierDrift::Moved> CarrierDrift::moved(double rate) const {
    const double hz = rate / two_pi;
    std::vector<double> f;
    for (const auto& [s, v] : spans_)
        if (2 * v.second >= span) f.push_back(v.first / static_cast<double>(v.second) * hz);
    if (f.size() < 2) return std::nullopt;
    Moved m{f.front(), f.back(), *std::min_element(f.begin(), f.end()),
            *std::max_element(f.begin(), f.end()), 0};
    // A jump in the middle of a span splits between it and its neighbours.
    for (std::size_t i = 1; i < f.size(); ++i)
        m.largest_step = std::max(m.largest_step, std::abs(f[i] - f[i >= 2 ? i - 2 : 0]));
    return m;
}

std::optional<double> CarrierDrift::latest(double rate) const {
    for (auto it = spans_.rbegin(); it != spans_.rend(); ++it)
        if (2 * it->second.second >= span)
            return it->second.first / static_cast<double>(it->second.second) * rate / two_pi;
    return std::nullopt;
}

std::optional<double> CarrierDrift::step_across(std::uint64_t first, std::uint64_t end,
                                                double rate) const {
    const std::uint64_t samples = span * Synchronous::block;
    const std::uint64_t from = first / samples, to = end / samples + 1;
    const auto whole = [](const auto& s) { return 2 * s.second.second >= span; };
    std::optional<double> before, after;
    for (const auto& s : spans_) {
        if (!whole(s)) continue;
        if (s.first + 1 < from) before = s.second.first / static_cast<double>(s.second.second);
        if (s.first > to && !after) after = s.second.first / static_cast<double>(s.second.second);
    }
    if (!before || !after) return std::nullopt;
    return (*after - *before) * rate / two_pi;
}

std::optional<std::string> drift_note(const CarrierDrift::Moved& m, double carrier_hz,
                                      double reach_hz, bool lost_at_jump) {
    const double moved = m.highest - m.lowest;
    if (moved < 1) return std::nullopt;
    char text[400];
    // Past the reach a block's frequency is read as another, nearer 0 Hz: what follows is
    // not the carrier.
    if (std::max(-m.lowest, m.highest) > 0.9 * reach_hz) {
        std::snprintf(text, sizeof text,
                      "the carrier moved or jumped farther from %.1f Hz than the %.0f Hz each "
                      "side that its phase is followed within: where it stood farther off, the "
                      "channel holds no carrier, and the figures are of where it stood near",
                      carrier_hz, 0.9 * reach_hz);
        return std::string(text);
    }
    // A step between neighbouring spans larger than the slow moves around it: a jump
    // (a receiver retuned, a synthesiser's loop relocking).
    if (m.largest_step >= 5 && 2 * m.largest_step >= moved)
        std::snprintf(text, sizeof text,
                      "the carrier jumped %.1f Hz in the recording (from %.1f Hz to %.1f Hz, "
                      "between %.1f and %.1f Hz); its phase is followed %s",
                      m.largest_step, carrier_hz + m.first, carrier_hz + m.last,
                      carrier_hz + m.lowest, carrier_hz + m.highest,
                      lost_at_jump ? "again after the jump" : "through the jump");
    else
        std::snprintf(text, sizeof text,
                      "the carrier moved %.1f Hz over the recording (from %.1f Hz to %.1f Hz, "
                      "between %.1f and %.1f Hz); its phase is followed",
                      moved, carrier_hz + m.first, carrier_hz + m.last, carrier_hz + m.lowest,
                      carrier_hz + m.highest);
    return std::string(text);
}

}  // namespace tvx::signal
