// A forward FFT of complex samples (kissfft underneath) and the window the spectra use.
#pragma once

#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

class Fft {
  public:
    explicit Fft(std::size_t size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
    std::size_t size() const { return size_; }
    void forward(const Sample* in, Sample* out) const;

  private:
    std::size_t size_;
    bool kept_;  // the plan is shared, made once for its size
    void* config_;
};

// A forward FFT of a power-of-two size on the real and imaginary parts apart, for the
// loops that run one frame after another: its stages vectorise, which makes it about twice
// as fast as the one above.
class SplitFft {
  public:
    explicit SplitFft(std::size_t size);  // a power of two, 2 or more
    std::size_t size() const { return size_; }
    // In place: re and im (of size() each) hold the spectrum afterwards.
    void forward(std::vector<float>& re, std::vector<float>& im);

  private:
    std::size_t size_;
    std::vector<float> twiddle_re_, twiddle_im_;  // each stage's, one after another
    std::vector<float> work_re_, work_im_;
};

// The Hann window of n points, periodic, so that overlapping halves add up to 1.
std::vector<float> hann(std::size_t n);

// The largest power of two at or below n (n >= 1).
std::size_t power_of_two_below(std::size_t n);

// The position of a peak between bins from the levels (in dB) at it and its two
// neighbours, in bins from the middle one: -0.5 to 0.5.
double parabolic_offset(double left_db, double middle_db, double right_db);

// The frequency within half_width Hz of coarse at which the spectrum of the windowed
// samples peaks, by golden section on its magnitude: far finer than the bins.
double refine_peak(const std::vector<Sample>& windowed, double rate, double coarse,
                   double half_width);
// refine_peak from each of the coarse frequencies, side by side: each the same as alone.
std::vector<double> refine_peaks(const std::vector<Sample>& windowed, double rate,
                                 const std::vector<double>& coarse, double half_width);

}  // namespace tvx::signal
