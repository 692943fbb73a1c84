#include "signal/synchronous.h"

#include <algorithm>
#include <cmath>

namespace tvx::signal {

namespace {

constexpr std::uint64_t B = Synchronous::block, O = Synchronous::overlap;
constexpr std::uint64_t turn_run = 256;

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

std::complex<double> Synchronous::sum_of(std::uint64_t k) const {
    const auto [from, to] = window(k);
    std::complex<double> sum = 0;
    for (std::uint64_t n = from; n < to; ++n) sum += std::complex<double>(kept_[n - first_]);
    return sum;
}

// A block's sum is asked for as the next, this and the last block's: over the same window
// it is the same sum, so it is summed once.
std::complex<double> Synchronous::sum(std::uint64_t k) {
    Summed& c = summed_[k % 3];
    const auto [from, to] = window(k);
    if (c.k != k || c.from != from || c.to != to) c = {k, from, to, sum_of(k)};
    return c.sum;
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
        const std::complex<double> here = sum(k);
        const bool has_prev = k >= 1;
        const bool has_next = (k + 1) * B < end_;
        // The angle of each sum is the carrier's phase at the middle of its window (cut
        // short at the recording's ends); per sample, the line through two of them.
        const double angle = std::arg(here);
        const double middle = centre(k);
        const double d_prev =
            has_prev ? std::arg(here * std::conj(sum(k - 1))) / (middle - centre(k - 1)) : 0;
        const double d_next =
            has_next ? std::arg(sum(k + 1) * std::conj(here)) / (centre(k + 1) - middle) : 0;
        const std::uint64_t last = std::min(end_, (k + 1) * B);
        // The turn goes round in equal steps on each side of the middle; each run of steps
        // starts from its own angle, so that rounding cannot add up.
        const auto after_middle = static_cast<std::uint64_t>(std::ceil(middle));
        for (std::uint64_t n = k * B; n < last;) {
            const double t = static_cast<double>(n) - middle;
            const double slope = (t < 0 && has_prev) || !has_next ? d_prev : d_next;
            const std::uint64_t same_slope = t < 0 ? after_middle : last;
            const std::uint64_t run_end = std::min({last, same_slope, n + turn_run});
            std::complex<double> turn = std::polar(1.0, -(angle + t * slope));
            const std::complex<double> step = std::polar(1.0, -slope);
            for (; n < run_end; ++n) {
                out.push_back(Sample(std::complex<double>(kept_[n - first_]) * turn));
                turn *= step;
            }
        }
        ++next_block_;
        // What the next block's sums still need: from the start of this block's window.
        const std::uint64_t keep_from = std::max(first_, k * B >= O ? k * B - O : 0);
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keep_from - first_));
        first_ = keep_from;
    }
}

}  // namespace tvx::signal
