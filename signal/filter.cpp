#include "signal/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>

namespace tvx::signal {

namespace {

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Both sums in one loop, each with lanes of its own, so that the compiler keeps them in
// vector registers.
void dot2(const float* taps, const float* re, const float* im, std::size_t n, float& out_re,
          float& out_im) {
    float sr = 0, si = 0;
#pragma omp simd reduction(+ : sr, si)
    for (std::size_t k = 0; k < n; ++k) {
        sr += taps[k] * re[k];
        si += taps[k] * im[k];
    }
    out_re = sr;
    out_im = si;
}

// Below this many taps the sums are left to dot2 as they are.
constexpr std::size_t fewest_lanes_taps = 16;
using Lanes = float __attribute__((vector_size(16)));  // four floats, one SSE register
Lanes load_lanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The sums of W windows, stride inputs apart, in the order dot2 adds them: four lanes over
// the taps in steps of four, the taps left over onto the first lane, then the lanes in
// order. One window's sum is then the same bits whether it is made alone or beside
// others, and W windows share each load of the taps, with 2 W sums under way at once.
template <std::size_t W>
void dots(const float* taps, std::size_t n, const float* re, const float* im, std::size_t stride,
          float* out_re, float* out_im) {
    Lanes r[W] = {}, q[W] = {};
    const std::size_t m = n & ~std::size_t{3};
    for (std::size_t k = 0; k < m; k += 4) {
        const Lanes t = load_lanes(taps + k);
#pragma GCC unroll 4
        for (std::size_t o = 0; o < W; ++o) {
            r[o] += t * load_lanes(re + o * stride + k);
            q[o] += t * load_lanes(im + o * stride + k);
        }
    }
    for (std::size_t o = 0; o < W; ++o) {
        float x = r[o][0], y = q[o][0];
        for (std::size_t k = m; k < n; ++k) {
            x += taps[k] * re[o * stride + k];
            y += taps[k] * im[o * stride + k];
        }
        out_re[o] = 0.0f + x + r[o][1] + r[o][2] + r[o][3];
        out_im[o] = 0.0f + y + q[o][1] + q[o][2] + q[o][3];
    }
}

}  // namespace

double low_pass_size(double rate, double pass, double stop, double attenuation_db) {
    const double width = 2 * std::numbers::pi * (stop - pass) / rate;
    double n = std::ceil((attenuation_db - 8) / (2.285 * width)) + 1;
    if (std::fmod(n, 2) == 0) ++n;
    return std::max(n, 3.0);
}

std::vector<float> low_pass(double rate, double pass, double stop, double attenuation_db) {
    const double a = attenuation_db;
    const double beta = a > 50    ? 0.1102 * (a - 8.7)
                        : a >= 21 ? 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21)
                                  : 0;
    const auto n = static_cast<std::size_t>(low_pass_size(rate, pass, stop, a));
    const double cutoff = (pass + stop) / 2 / rate;  // in cycles a sample
    const double middle = static_cast<double>(n - 1) / 2;
    std::vector<double> h(n);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) - middle;
        const double sinc =
            t == 0 ? 2 * cutoff
                   : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double r = t / middle;
        h[i] = sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(beta);
        sum += h[i];
    }
    std::vector<float> taps(n);
    for (std::size_t i = 0; i < n; ++i) taps[i] = static_cast<float>(h[i] / sum);
    return taps;
}

namespace {

// The steps of an oscillator, made once for each frequency: a channel is made for every
// piece of a recording and every block of a stream, and 4096 sines and cosines cost as
// much as turning some 100 000 samples.
std::shared_ptr<const Oscillator::Steps> steps_for(double cycles_per_sample, std::size_t n) {
    static std::mutex lock;
    static std::map<double, std::shared_ptr<const Oscillator::Steps>> made;
    constexpr std::size_t most_kept = 8;  // a monitor that follows its carrier makes more
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = made.find(cycles_per_sample);
        if (it != made.end()) return it->second;
    }
    auto steps = std::make_shared<Oscillator::Steps>();
    steps->re.resize(n);
    steps->im.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double phase = -2 * std::numbers::pi * cycles_per_sample * static_cast<double>(k);
        steps->re[k] = static_cast<float>(std::cos(phase));
        steps->im[k] = static_cast<float>(std::sin(phase));
    }
    const std::lock_guard<std::mutex> hold(lock);
    if (made.size() >= most_kept) made.clear();
    made.emplace(cycles_per_sample, steps);
    return steps;
}

}  // namespace

Oscillator::Oscillator(double rate, double hz)
    : cycles_per_sample_(hz / rate), steps_(steps_for(cycles_per_sample_, block)) {}

// Takes dc from each sample and turns it: in_re[k * stride], in_im[k * stride] to re[k],
// im[k] (which may be the same place).
template <std::size_t stride>
void Oscillator::turn(const float* in_re, const float* in_im, float dc_re, float dc_im, float* re,
                      float* im, std::size_t n, std::uint64_t first) const {
    if (cycles_per_sample_ == 0) {
#pragma omp simd
        for (std::size_t k = 0; k < n; ++k) {
            re[k] = in_re[k * stride] - dc_re;
            im[k] = in_im[k * stride] - dc_im;
        }
        return;
    }
    for (std::size_t done = 0; done < n; done += block) {
        // The phase at the block's start, from the sample's absolute number.
        const double whole = cycles_per_sample_ * static_cast<double>(first + done);
        const double phase = -2 * std::numbers::pi * (whole - std::floor(whole));
        const auto p_re = static_cast<float>(std::cos(phase));
        const auto p_im = static_cast<float>(std::sin(phase));
        const std::size_t m = std::min(block, n - done);
        const float* from_re = in_re + done * stride;
        const float* from_im = in_im + done * stride;
        float* r = re + done;
        float* i = im + done;
        const float* sr = steps_->re.data();
        const float* si = steps_->im.data();
#pragma omp simd
        for (std::size_t k = 0; k < m; ++k) {
            const float w_re = p_re * sr[k] - p_im * si[k];
            const float w_im = p_re * si[k] + p_im * sr[k];
            const float x_re = from_re[k * stride] - dc_re;
            const float x_im = from_im[k * stride] - dc_im;
            r[k] = x_re * w_re - x_im * w_im;
            i[k] = x_re * w_im + x_im * w_re;
        }
    }
}

void Oscillator::shift(float* re, float* im, std::size_t n, std::uint64_t first) {
    if (cycles_per_sample_ != 0) turn<1>(re, im, 0, 0, re, im, n, first);
}

void Oscillator::shift_from(const std::complex<float>* in, std::complex<float> dc, float* re,
                            float* im, std::size_t n, std::uint64_t first) const {
    const float* pairs = reinterpret_cast<const float*>(in);
    turn<2>(pairs, pairs + 1, dc.real(), dc.imag(), re, im, n, first);
}

Decimator::Decimator(std::vector<float> taps, int factor, std::uint64_t first)
    : taps_(std::move(taps)), factor_(factor), next_in_(first) {
    // The first output whose window lies wholly in what this decimator is given.
    const std::uint64_t span = taps_.size() - 1;
    const std::uint64_t earliest = first + span;
    const std::uint64_t d = static_cast<std::uint64_t>(factor_);
    const std::uint64_t j = (earliest - span + d - 1) / d;
    next_out_ = j * d + span;
}

std::uint64_t Decimator::next_output() const {
    return (next_out_ - (taps_.size() - 1)) / static_cast<std::uint64_t>(factor_);
}

Decimator::Room Decimator::room(std::size_t n) {
    kept_ = re_.size();
    re_.resize(kept_ + n);
    im_.resize(kept_ + n);
    return {re_.data() + kept_, im_.data() + kept_, next_in_};
}

void Decimator::process(std::vector<float>& out_re, std::vector<float>& out_im) {
    const std::size_t n = re_.size() - kept_;
    // re_[0] is input number base.
    const std::uint64_t base = next_in_ - kept_;
    next_in_ += n;
    const std::size_t len = taps_.size();
    const auto step = static_cast<std::uint64_t>(factor_);
    constexpr std::size_t together = 4;
    float y_re[together], y_im[together];
    while (next_out_ < next_in_) {
        const auto end = static_cast<std::size_t>(next_out_ - base);  // the window's last
        const float* re = re_.data() + end + 1 - len;
        const float* im = im_.data() + end + 1 - len;
        std::size_t made = 1;
        if (len < fewest_lanes_taps) {
            dot2(taps_.data(), re, im, len, y_re[0], y_im[0]);
        } else if (next_out_ + (together - 1) * step < next_in_) {
            dots<together>(taps_.data(), len, re, im, static_cast<std::size_t>(step), y_re, y_im);
            made = together;
        } else {
            dots<1>(taps_.data(), len, re, im, 0, y_re, y_im);
        }
        out_re.insert(out_re.end(), y_re, y_re + made);
        out_im.insert(out_im.end(), y_im, y_im + made);
        next_out_ += made * step;
    }
    // Only what the next window needs stays.
    const std::size_t keep = std::min(re_.size(), len - 1);
    re_.erase(re_.begin(), re_.end() - static_cast<std::ptrdiff_t>(keep));
    im_.erase(im_.begin(), im_.end() - static_cast<std::ptrdiff_t>(keep));
    kept_ = re_.size();
}

void Decimator::push(const float* re, const float* im, std::size_t n, std::vector<float>& out_re,
                     std::vector<float>& out_im) {
    const Room r = room(n);
    std::copy(re, re + n, r.re);
    std::copy(im, im + n, r.im);
    process(out_re, out_im);
}

Interpolator::Interpolator(const std::vector<float>& taps, int factor, std::uint64_t first)
    : factor_(factor), next_in_(first), first_(first) {
    const auto l = static_cast<std::size_t>(factor);
    phase_taps_ = (taps.size() + l - 1) / l;
    phases_.assign(l, std::vector<float>(phase_taps_, 0.0f));
    // Taps that sum to 1 at the higher rate give 1 / factor of the level between zeros.
    for (std::size_t i = 0; i < taps.size(); ++i)
        phases_[i % l][i / l] = taps[i] * static_cast<float>(factor);
    side_by_side_.resize(l * phase_taps_);
    for (std::size_t p = 0; p < l; ++p)
        for (std::size_t t = 0; t < phase_taps_; ++t) side_by_side_[t * l + p] = phases_[p][t];
}

void Interpolator::push(const std::complex<float>* in, std::size_t n,
                        std::vector<std::complex<float>>& out) {
    history_.insert(history_.end(), in, in + n);
    const std::size_t k = phase_taps_;
    // history_[i] is input number base + i.
    const std::uint64_t base = next_in_ + n - history_.size();
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t input = next_in_ + j;
        if (input < first_ + k - 1) continue;  // not yet a whole window behind it
        const std::size_t newest = static_cast<std::size_t>(input - base);
        if (factor_ == 4) {
            // The four phases side by side, one lane each, every one summed in the order
            // below, so that the same bits come out four times as fast.
            Lanes sum_re{}, sum_im{};
            for (std::size_t t = 0; t < k; ++t) {
                const Lanes h = load_lanes(&side_by_side_[4 * t]);
                const std::complex<float> x = history_[newest - t];
                sum_re += h * x.real();
                sum_im += h * x.imag();
            }
            for (std::size_t p = 0; p < 4; ++p)
                out.push_back(std::complex<float>(sum_re[p], sum_im[p]));
            continue;
        }
        for (const std::vector<float>& h : phases_) {
            std::complex<float> sum = 0;
            for (std::size_t t = 0; t < k; ++t) sum += h[t] * history_[newest - t];
            out.push_back(sum);
        }
    }
    next_in_ += n;
    const std::size_t keep = std::min(history_.size(), k - 1);
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace tvx::signal
