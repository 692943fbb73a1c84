// The envelope's peaks where one average over the whole recording does not hold (a carrier
// that fades, a tone that wanders, a tone keyed, samples lost): the in-phase part is read in
// short runs of whole cycles of the tone (about 10 ms), each fitted on its own with the
// tone's harmonics on a carrier level that may slope through it. Each run's crest and trough
// then stand against the carrier at their moment, on the tone's phase of that moment, and
// hold far less noise than a raw sample does. What is kept is a few sums and the runs that
// read highest, so a long recording holds little, and pieces merge to what one pass gives.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "signal/cycle.h"
#include "signal/samples.h"

namespace tvx::signal {

struct RunFigures {
    double positive = 0, negative = 0;  // in percent against the carrier at each run
    double positive_uncertainty = 0, negative_uncertainty = 0;  // points, at 95 %
    std::uint64_t runs = 0;
    std::uint64_t cycles = 0;    // in each run
    std::uint64_t left_out = 0;  // runs that held an impulse
    // Runs whose samples reach beyond their fitted cycle by more than noise does: something
    // beside the tone's harmonics rides on the envelope (hum, a cut the channel's band
    // leaves harmonics of), which no run holds.
    std::uint64_t unfit = 0;
    double seconds = 0;  // each run's length
    // The runs read one depth within their noise (a fading carrier, a wandering tone): the
    // figures are its mean. Else they are the depth the highest runs read together.
    bool positive_agrees = false, negative_agrees = false;
};

class RunPeaks {
  public:
    static constexpr double run_seconds = 0.01;
    // Fewer runs than this give no figures.
    static constexpr std::uint64_t least_runs = 10;

    explicit RunPeaks(const CycleSettings& settings);
    // Takes the samples in [begin, end); a run cut by either edge waits for the merge.
    void set_range(std::uint64_t begin, std::uint64_t end);
    // The turned channel samples first, first + 1, ... (where the carrier stands).
    void push(const Sample* z, std::size_t n, std::uint64_t first);
    // Adds what the piece after this one found.
    void merge(const RunPeaks& later);
    // clicks: channel samples that hold an impulse (a click, a step where samples were
    // lost), in order; the runs that hold one are left out where they read highest or
    // lowest.
    std::optional<RunFigures> figures(const std::vector<std::uint64_t>& clicks = {}) const;

    // A run's reading of one side, in points, with its standard deviation.
    struct Read {
        double value = 0, sd = 0;
        std::int64_t run = 0;
    };
    // Runs' readings summed, each weighed by 1 / sd^2.
    struct Tally {
        std::uint64_t runs = 0;
        double w = 0, wx = 0, wxx = 0, most_sd = 0;
        void add(const Read& r, double sign = 1);
        void add(const Tally& other);
    };

  private:
    struct Sums {
        std::uint64_t n = 0;
        double i = 0, it = 0, t = 0, tt = 0, q = 0, qq = 0;
        // The in-phase part's highest and lowest samples, and where in the run.
        double top = -HUGE_VAL, bottom = HUGE_VAL, top_t = 0, bottom_t = 0;
        // Against e^{-jk theta}: the in-phase part, 1 and the sample's place in the run.
        std::vector<std::complex<double>> hi, one, place;
        void add(const Sums& other);
    };
    struct Side {
        Tally all;
        // By what they read, in steps of bin points: the runs near the top, however many.
        std::map<std::int64_t, Tally> bins;
        std::vector<Read> highest;  // sorted, highest first
        // And the lowest, lowest first: a run smeared at a gap reads low.
        std::vector<Read> lowest;
        void add(const Read& r);
        void add(const Side& other);
        // Leaves out the kept runs in held; returns how many.
        std::uint64_t leave_out(const std::vector<std::int64_t>& held);
    };
    std::uint64_t run_start(std::int64_t r) const;
    std::int64_t run_of(std::uint64_t m) const;
    void finish(std::int64_t r);
    void close_before(std::int64_t r);  // runs before r that can take no more samples
    static std::optional<Read> combine(const Side& s, bool& agrees, double& u);

    CycleSettings s_;
    double run_length_ = 0;  // in channel samples: whole periods
    std::uint64_t cycles_ = 1;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX;
    std::map<std::int64_t, Sums> open_;
    Side positive_, negative_;
    std::uint64_t unfit_ = 0;
};

}  // namespace tvx::signal
