// The envelope's cycle averaged coherently: the in-phase part of the channel (synchronous
// detection) fitted, over whole cycles of the modulation's period, with the harmonics of
// its frequency. That is the mean of the cycles laid over each other, following the exact
// frequency, without keeping any: noise falls with the square root of the cycles, while an
// asymmetric crest or a pinched trough stays. The fit runs over segments of about a
// second, each laid on the first by the phase of its tones, so that a tone that drifts a
// little over a long recording is still followed. The quadrature part holds the noise
// (on a pure AM signal nothing else), which gives the carrier to noise in the channel and
// each figure's uncertainty.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

struct CycleFigures {
    double e_max = 0, e_car = 0, e_min = 0;
    bool folds = false;  // the averaged cycle goes below 0: the envelope folds through it
    double trough = 0;   // the averaged cycle's lowest point, below 0 where it folds
    // Standard deviations of the two percentages, in points.
    double positive_sd = 0, negative_sd = 0;
    double cn_db = 0;  // carrier to noise in the channel, 2 x bandwidth wide
    // The same from what the in-phase part leaves beside the cycle: the channel's noise
    // where the quadrature part holds more (a carrier's phase that wanders).
    double in_phase_cn_db = 0;
    double noise_share = 0;     // of the carrier's amplitude: the in-phase noise, rms
    double share = 0;           // of the in-phase variation above the noise, what the cycle holds
    double fundamental_db = 0;  // the reference tone against the noise under it
    double distortion = 0;      // what the other harmonics hold against the tones, rms
    std::uint64_t cycles = 0;
    double seconds = 0;
    double flat_share = 0;  // of the averaged cycle, what lies at 0 (cut flat there)
    // One tone cut flat at 0: the carrier the rest of the cycle fits, a tone's sine on it.
    std::optional<double> fitted_carrier;
    // The quadrature part follows the tone (incidental phase modulation): the cycle is the
    // magnitude of both parts averaged, and this the phase's swing at the tone, in radians.
    double phase_swing = 0;
    // There, the carrier's own line (the in-phase part's mean, which the magnitude's mean
    // stands above), and whether both parts hold only the tones' lines: a station's
    // sidebands turned against its carrier on the way (two paths, a filter's slope), where
    // phase modulation made at the transmitter adds lines at the tones' harmonics.
    double carrier_line = 0;
    bool tones_only = false;
};

// e^{-j 2 pi f m} for the samples m of one call, in order: each run of phase_run samples
// starts from the exact angle of its first's absolute number, so that no rounding adds up
// and a piece of a recording gets the phases one pass gets, whatever its blocks.
class PhaseWalk {
  public:
    static constexpr std::uint64_t phase_run = 256;
    explicit PhaseWalk(double cycles_per_sample);
    std::complex<double> at(std::uint64_t m);

  private:
    double cycles_per_sample_;
    std::complex<double> step_, w_;
    std::uint64_t last_ = UINT64_MAX;
};

// Adds b's harmonics to a's, a made as long as b first.
void add_harmonics(std::vector<std::complex<double>>& a,
                   const std::vector<std::complex<double>>& b);

// A cycle drawn at points round it: its crest (or trough) at point j, between the points
// by the parabola through it and its neighbours.
double between_points(const std::vector<double>& e, std::size_t j, bool crest);

struct CycleSettings {
    double rate = 0;         // of the channel
    double period_hz = 0;    // the envelope's period, as a frequency
    std::vector<int> tones;  // the harmonics of it that are the tones (one or two), strongest first
    int harmonics = 1;       // fitted
    double bandwidth = 0;    // each side of the carrier
    double noise_hz = 0;     // the channel's noise bandwidth, both sides together
    // No quadrature part (an envelope detected already): the noise's density under the
    // harmonics, per Hz, measured apart.
    std::optional<double> noise_per_hz;
    // The cycles laid over each other at once, before the next such run is laid on them by
    // the phase of its tones: short where the tone is known only roughly and may move.
    double segment_seconds = 1;
};

class CycleAverage {
  public:
    explicit CycleAverage(const CycleSettings& settings);
    // Takes the cycles that start in [begin, end) and follows each to its end.
    void set_range(std::uint64_t begin, std::uint64_t end);
    std::uint64_t needed_until() const { return needed_until_; }
    // The turned channel samples first, first + 1, ...
    void push(const Sample* z, std::size_t n, std::uint64_t first);
    // Adds what the next piece of the recording found.
    void merge(const CycleAverage& later);
    // Nothing before a whole cycle has come.
    std::optional<CycleFigures> figures() const;
    const CycleSettings& settings() const { return s_; }

  private:
    struct Sums {
        std::uint64_t samples = 0, cycles = 0;
        double i = 0, q = 0, ii = 0, qq = 0;
        // What varies within each cycle, against the cycle's own mean squared: the
        // modulation's power against the carrier as it stands, whatever its level does.
        double relative = 0;
        std::vector<std::complex<double>> hi, hq;  // sum of I and Q times e^{-jk theta}
        void add(const Sums& other);
    };
    void end_cycle();
    void fold(const Sums& segment);  // a segment done: onto the average
    std::uint64_t cycle_start(std::int64_t c) const;

    CycleSettings s_;
    double period_;  // in channel samples
    std::int64_t per_segment_;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX, needed_until_ = UINT64_MAX;
    std::int64_t cycle_ = -1;
    bool cycle_whole_ = false;
    std::uint64_t next_ = 0;  // the sample after the last pushed: a cycle with a gap is not whole
    Sums current_;
    std::map<std::int64_t, Sums> open_;  // segments not yet whole here, by number
    // The segments done, laid on each other.
    std::uint64_t samples_ = 0, cycles_ = 0;
    double i_sum_ = 0, noise_ = 0, variation_ = 0, in_phase_noise_ = 0;
    std::vector<std::complex<double>> harmonics_;  // weighted by samples
    double q_sum_ = 0;
    std::vector<std::complex<double>> harmonics_q_;  // the quadrature part's, likewise
};

}  // namespace tvx::signal
