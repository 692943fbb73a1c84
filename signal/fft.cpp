/*
 * Turns samples into spectra and then narrows a peak down between the bins. Fft hands interleaved
 * samples to kissfft, while SplitFft runs its own stages on separate real and imaginary arrays,
 * swapping them with its work arrays. Plans and windows of small power-of-two sizes come from two
 * maps behind one lock and stay there; other sizes are made for each use. After a transform,
 * parabolic_offset places a peak from three levels, whereas refine_peak goes back to the windowed
 * samples and evaluates single frequencies by golden section.
 */
#include "signal/fft.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "signal/tasks.h"

namespace tvx::signal {

// The casts in Fft::forward reinterpret whole arrays, so a kissfft built with another scalar type
// has to stop the build here.
static_assert(sizeof(kiss_fft_cpx) == sizeof(Sample), "a sample is a kissfft complex");

namespace {

// Plans and windows of the sizes the spectra use again and again (a scan's stations, a
// measure's chunks), made once: a plan of 32 768 points is a millisecond of sines and
// cosines, and a plan is only read by the transform. Larger ones are made for each use, so
// that none of megabytes stays.
constexpr std::size_t largest_kept = 65536;
// A power of two has a single bit set, so size & (size - 1) clears it to 0: 4096 and 65536 are
// kept, 48000 and 131072 are not.
bool kept_size(std::size_t size) {
    return size <= largest_kept && (size & (size - 1)) == 0;
}
// Guards both maps, the plans' and the windows'. It isn't recursive, so nothing called while it is
// held may come back to kept_plan or to hann with a kept size.
std::mutex kept_lock;

// Owns one kissfft plan. Copying is deleted because two owners would free the same plan.
struct Plan {
    void* config = nullptr;
    Plan() = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() { kiss_fft_free(config); }
};

// The pointer stays valid after the lock is released: map entries don't move and none is erased. A
// failed allocation leaves config null, so the next call for that size tries again.
void* kept_plan(std::size_t size) {
    static std::map<std::size_t, Plan> made;
    const std::lock_guard<std::mutex> hold(kept_lock);
    Plan& plan = made[size];
    if (!plan.config) plan.config = kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    return plan.config;
}

// Dividing by n rather than n - 1 makes the window periodic: 4 points give 0, 0.5, 1, 0.5.
std::vector<float> made_hann(std::size_t n) {
    std::vector<float> w(n);
    const auto points = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            w[i] = static_cast<float>(0.5 -
                                      0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                     static_cast<double>(n)));
    };
    // A window of a million points is a cosine each, some 10 ms on one core.
    constexpr std::size_t part = std::size_t{1} << 16;
    // Kept sizes end at 65536, below this limit of 131072, so hann never reaches run_parts while
    // holding kept_lock. Each part writes its own range of w: 200000 points make 4 parts, the last
    // from 196608 on.
    if (n <= 2 * part)
        points(0, n);
    else
        run_parts((n + part - 1) / part,
                  [&](std::size_t k) { points(k * part, std::min(n, (k + 1) * part)); });
    return w;
}

}  // namespace

Fft::Fft(std::size_t size) : size_(size), kept_(kept_size(size)) {
    config_ = kept_ ? kept_plan(size) : kiss_fft_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    if (!config_) throw std::bad_alloc();
}

Fft::~Fft() {
    // A kept plan belongs to the map and other Fft objects may be using it, so only a plan made
    // for this object is freed.
    if (!kept_) kiss_fft_free(config_);
}

void Fft::forward(const Sample* in, Sample* out) const {
    kiss_fft(static_cast<kiss_fft_cfg>(config_), reinterpret_cast<const kiss_fft_cpx*>(in),
             reinterpret_cast<kiss_fft_cpx*>(out));
}

SplitFft::SplitFft(std::size_t size) : size_(size), work_re_(size), work_im_(size) {
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("the split FFT takes a power of two");
    // The factors lie in the order forward uses them, len / 2 for each stage: size 8 stores 4,
    // then 2, then 1, which is 7 in all. Each angle is computed afresh in double, so no error
    // builds up along the table.
    for (std::size_t len = size; len >= 2; len /= 2)
        for (std::size_t p = 0; p < len / 2; ++p) {
            const double a =
                -2 * std::numbers::pi * static_cast<double>(p) / static_cast<double>(len);
            twiddle_re_.push_back(static_cast<float>(std::cos(a)));
            twiddle_im_.push_back(static_cast<float>(std::sin(a)));
        }
}

// Stockham's radix 2, which needs no reordering: each stage halves the length of the
// transforms and doubles their count, from one array into the other.
void SplitFft::forward(std::vector<float>& re, std::vector<float>& im) {
    // The work arrays belong to the object, so one SplitFft can't run two transforms at once,
    // unlike Fft, whose forward is const.
    float *xr = re.data(), *xi = im.data(), *yr = work_re_.data(), *yi = work_im_.data();
    std::size_t stride = 1, at = 0;
    bool swapped = false;
    for (std::size_t len = size_; len >= 2; len /= 2) {
        const std::size_t half = len / 2;
        const float* wr = twiddle_re_.data() + at;
        const float* wi = twiddle_im_.data() + at;
        // With a stride of 1 the inner loop below would have a single pass, so this stage is
        // vectorised over p instead, with a factor that changes from lane to lane.
        if (stride == 1) {
#pragma omp simd
            for (std::size_t p = 0; p < half; ++p) {
                const float ar = xr[p], ai = xi[p], br = xr[p + half], bi = xi[p + half];
                const float dr = ar - br, di = ai - bi;
                yr[2 * p] = ar + br;
                yi[2 * p] = ai + bi;
                yr[2 * p + 1] = dr * wr[p] - di * wi[p];
                yi[2 * p + 1] = dr * wi[p] + di * wr[p];
            }
        } else {
            // One factor serves a whole run of stride values. For size 8 in its second stage (half
            // 2, stride 2), p = 1 reads from 2 and 6 and writes to 4 and 6.
            for (std::size_t p = 0; p < half; ++p) {
                const float w_r = wr[p], w_i = wi[p];
                const float *ar = xr + stride * p, *ai = xi + stride * p;
                const float *br = xr + stride * (p + half), *bi = xi + stride * (p + half);
                float *ur = yr + 2 * stride * p, *ui = yi + 2 * stride * p;
                float *vr = ur + stride, *vi = ui + stride;
#pragma omp simd
                for (std::size_t q = 0; q < stride; ++q) {
                    const float dr = ar[q] - br[q], di = ai[q] - bi[q];
                    ur[q] = ar[q] + br[q];
                    ui[q] = ai[q] + bi[q];
                    vr[q] = dr * w_r - di * w_i;
                    vi[q] = dr * w_i + di * w_r;
                }
            }
        }
        // Steps past this stage's factors to those of the next, shorter length.
        at += half;
        stride *= 2;
        std::swap(xr, yr);
        std::swap(xi, yi);
        swapped = !swapped;
    }
    // After an odd number of stages, such as 3 for size 8, the result lies in the work arrays.
    // Swapping the vectors avoids a copy, but pointers the caller took from re or im beforehand
    // then refer to the work arrays, and the caller's vectors become the next work space, so they
    // must have size() elements.
    if (swapped) {
        re.swap(work_re_);
        im.swap(work_im_);
    }
}

std::vector<float> hann(std::size_t n) {
    if (!kept_size(n)) return made_hann(n);
    static std::map<std::size_t, std::vector<float>> made;
    const std::lock_guard<std::mutex> hold(kept_lock);
    std::vector<float>& w = made[n];
    if (w.empty()) w = made_hann(n);
    // The copy is made before the lock is released, and the caller may change it without touching
    // the kept window.
    return w;
}

std::size_t power_of_two_below(std::size_t n) {
    // 1000 gives 512, and 1 gives 1.
    std::size_t p = 1;
    while (p * 2 <= n) p *= 2;
    return p;
}

namespace {

// Two doubles, one SSE register.
using Pair = double __attribute__((vector_size(16)));

// One term of a Fourier transform at any frequency f, not just a bin's: each sample is multiplied
// by a phasor turning at -f, and the size of the sum is returned.
double magnitude_at(const std::vector<Sample>& x, double f, double rate) {
    const double step = -2 * std::numbers::pi * f / rate;
    const std::complex<double> turn = std::polar(1.0, step);
    const double turn_re = turn.real(), turn_im = turn.imag();
    // The phasor starts again from its angle every run, so that rounding never adds up.
    // The runs are independent: four of them are turned side by side, two to a register,
    // each term as one complex product makes it, and the terms are then added in order,
    // as one pass adds them.
    constexpr std::size_t run = 1024, side_by_side = 4, stride = run * side_by_side;
    const auto start = [&](std::size_t at) {
        return at == 0 ? std::complex<double>(1) : std::polar(1.0, step * static_cast<double>(at));
    };
    const std::size_t n = x.size();
    std::vector<double> terms_re(stride), terms_im(stride);
    double sum_re = 0, sum_im = 0;
    std::size_t at = 0;
    for (; at + stride <= n; at += stride) {
        Pair p_re[side_by_side / 2], p_im[side_by_side / 2];
        // Register v carries the phasors of runs 2v and 2v + 1, so each run starts from its own
        // exact angle.
        for (std::size_t v = 0; v < side_by_side / 2; ++v) {
            const std::complex<double> p = start(at + 2 * v * run),
                                       q = start(at + (2 * v + 1) * run);
            p_re[v] = Pair{p.real(), q.real()};
            p_im[v] = Pair{p.imag(), q.imag()};
        }
        for (std::size_t i = 0; i < run; ++i)
            for (std::size_t v = 0; v < side_by_side / 2; ++v) {
                const std::size_t first = 2 * v * run + i, second = first + run;
                const Sample a = x[at + first], b = x[at + second];
                const Pair x_re = {a.real(), b.real()}, x_im = {a.imag(), b.imag()};
                const Pair t_re = p_re[v] * x_re - p_im[v] * x_im;
                const Pair t_im = p_re[v] * x_im + p_im[v] * x_re;
                terms_re[first] = t_re[0];
                terms_re[second] = t_re[1];
                terms_im[first] = t_im[0];
                terms_im[second] = t_im[1];
                // Both new parts need the old p_re, so it is overwritten last.
                const Pair next_re = p_re[v] * turn_re - p_im[v] * turn_im;
                p_im[v] = p_re[v] * turn_im + p_im[v] * turn_re;
                p_re[v] = next_re;
            }
        for (std::size_t k = 0; k < stride; ++k) {
            sum_re += terms_re[k];
            sum_im += terms_im[k];
        }
    }
    std::complex<double> sum(sum_re, sum_im);
    std::complex<double> phasor = start(at);
    for (std::size_t i = at; i < n; ++i) {
        sum += phasor * std::complex<double>(x[i]);
        phasor *= turn;
        // at is a multiple of 4096, so these restarts fall on the same 1024-sample boundaries as
        // in the loop above.
        if (i % run == run - 1) phasor = start(i + 1);
    }
    return std::abs(sum);
}

}  // namespace

// Assumes a single peak within the range; with several it may settle on a lower one.
double refine_peak(const std::vector<Sample>& x, double rate, double coarse, double half_width) {
    double lo = coarse - half_width, hi = coarse + half_width;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = magnitude_at(x, a, rate), fb = magnitude_at(x, b, rate);
    // Each step keeps 0.618 of the range, so 40 leave about 4e-9 of it: 20 Hz shrinks to some 1e-7
    // Hz. The golden ratio makes one inner point land where the next step needs it, so each step
    // costs one new pass over the samples, not two.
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

std::vector<double> refine_peaks(const std::vector<Sample>& windowed, double rate,
                                 const std::vector<double>& coarse, double half_width) {
    std::vector<double> fine(coarse.size());
    // Each part writes only its own element, so no lock is needed and the results keep the order
    // of coarse.
    run_parts(coarse.size(),
              [&](std::size_t i) { fine[i] = refine_peak(windowed, rate, coarse[i], half_width); });
    return fine;
}

double parabolic_offset(double left, double middle, double right) {
    const double curve = left - 2 * middle + right;
    // Only a downward curve has a top; a flat or upward one, or a NaN, gives the middle bin.
    if (!(curve < 0)) return 0;
    // Levels -3, 0, -1 give a curve of -4 and an offset of 0.25, towards the higher neighbour. The
    // clamp matters when the middle level isn't the highest.
    const double offset = 0.5 * (left - right) / curve;
    return std::clamp(offset, -0.5, 0.5);
}

}  // namespace tvx::signal
