// A spectrum analyser's peak hold, from samples: the highest level each bin reached over
// the whole recording, through a resolution filter of a given width at -3 dB, and the
// average power beside it for the noise. The bins stand close enough that a line between
// two of them reads at most 0.5 dB low (a Hann window, its FFT padded to 1.75 times or
// more), and the frames overlap by half so that no stretch of the signal goes unweighted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "signal/fft.h"
#include "signal/measure.h"
#include "signal/samples.h"

namespace tvx::signal {

inline constexpr double default_rbw = 300;
// The width at -3 dB of a Hann window's line, in bins of its own length.
inline constexpr double hann_width = 1.4382;

struct PeakHoldPlan {
    double rate = 0;
    double rbw = 0;           // Hz at -3 dB
    bool real = false;        // only the bins from 0 Hz up count
    std::size_t window = 0;   // samples a frame
    std::size_t size = 0;     // of the FFT, a power of two
    std::size_t hop = 0;      // samples from one frame to the next
    std::vector<float> taps;  // a line of amplitude A reads A squared at its bin
    double bin_hz() const { return rate / static_cast<double>(size); }
};

// Throws WrongUse where the rate cannot give that resolution.
PeakHoldPlan plan_peak_hold(double rate, double rbw, bool real);

// Frames of the recording from its sample `first` on, each hop samples after the last.
class PeakHold {
  public:
    explicit PeakHold(const PeakHoldPlan& plan);
    void push(const Sample* x, std::size_t n);
    void merge(const PeakHold& other);  // of another stretch of the same recording
    std::uint64_t frames() const { return frames_; }
    const std::vector<float>& peak() const { return peak_; }  // power, in the FFT's order
    std::vector<double> sum() const;                          // of the power, over frames

  private:
    const PeakHoldPlan& plan_;
    SplitFft fft_;
    std::vector<Sample> pending_;
    std::vector<float> re_, im_;
    std::size_t used_ = 0;  // of pending_, already past
    std::vector<float> peak_, batch_;
    std::vector<double> sum_;
    unsigned batched_ = 0;
    std::uint64_t frames_ = 0;
    void flush();
};

// The held spectrum of a whole recording, bins in rising frequency.
struct Spectrum {
    double rbw = 0, bin_hz = 0;
    std::vector<double> hz;       // from the recording's 0 Hz
    std::vector<double> peak_db;  // against full scale, a line's amplitude
    std::vector<double> mean_db;  // the average power in each bin, the same scale
    std::uint64_t frames = 0, samples = 0, clipped = 0;
    bool partial_end = false;
    double seconds = 0;
    // The first bin at or above hz (hz.size() where none is).
    std::size_t bin_at(double f) const;
};

Spectrum spectrum_of(const PeakHoldPlan& plan, const PeakHold& held);

// The whole recording, from `start` (the samples already read from it) on; a recording that
// can be read at any place in pieces, a thread each. Throws BadInput for one shorter than a
// frame.
Spectrum hold_recording(SampleSource& source, const PeakHoldPlan& plan, std::vector<Sample>&& start,
                        unsigned threads, const Progress& progress);

}  // namespace tvx::signal
