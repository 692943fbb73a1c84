#include "signal/fft.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace tvx::signal {

static_assert(sizeof(kiss_fft_cpx) == sizeof(Sample), "a sample is a kissfft complex");

Fft::Fft(std::size_t size) : size_(size) {
    config_ = kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    if (!config_) throw std::bad_alloc();
}

Fft::~Fft() {
    kiss_fft_free(config_);
}

void Fft::forward(const Sample* in, Sample* out) const {
    kiss_fft(static_cast<kiss_fft_cfg>(config_), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
}

std::vector<float> hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                    static_cast<double>(n)));
    return w;
}

std::size_t power_of_two_below(std::size_t n) {
    std::size_t p = 1;
    while (p * 2 <= n) p *= 2;
    return p;
}

namespace {

double magnitude_at(const std::vector<Sample>& x, double f, double rate) {
    const double step = -2 * std::numbers::pi * f / rate;
    std::complex<double> sum = 0, phasor = 1;
    const std::complex<double> turn = std::polar(1.0, step);
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += phasor * std::complex<double>(x[i]);
        phasor *= turn;
        // Now and then from the start again, so that rounding never adds up.
        if (i % 1024 == 1023) phasor = std::polar(1.0, step * static_cast<double>(i + 1));
    }
    return std::abs(sum);
}

}  // namespace

double refine_peak(const std::vector<Sample>& x, double rate, double coarse, double half_width) {
    double lo = coarse - half_width, hi = coarse + half_width;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = magnitude_at(x, a, rate), fb = magnitude_at(x, b, rate);
    for (int i = 0; i < 40; ++i) {
        if (fa > fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = magnitude_at(x, a, rate);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = magnitude_at(x, b, rate);
        }
    }
    return (lo + hi) / 2;
}

double parabolic_offset(double left, double middle, double right) {
    const double curve = left - 2 * middle + right;
    if (!(curve < 0)) return 0;
    const double offset = 0.5 * (left - right) / curve;
    return std::clamp(offset, -0.5, 0.5);
}

}  // namespace tvx::signal
