#include "signal/fft.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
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

double parabolic_offset(double left, double middle, double right) {
    const double curve = left - 2 * middle + right;
    if (!(curve < 0)) return 0;
    const double offset = 0.5 * (left - right) / curve;
    return std::clamp(offset, -0.5, 0.5);
}

}  // namespace tvx::signal
