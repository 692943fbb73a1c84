// Isolated impulses (static crashes, ignition) in the channel: one sample of the recording,
// spread by the channel's filter over a few. They stand out of the band-limited envelope
// by their curvature: the complex second difference of the turned samples, whatever the
// impulse's phase, lies far above what the modulation and the noise give nearly all the
// other samples.
// The envelope's highest and lowest points are then looked for away from them, so that a
// click sets neither E-MAX nor E-MIN.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

struct Clicks {
    std::size_t count = 0;
    // Of them, how many are abrupt changes of the envelope itself (a tone or a level keyed or
    // switched unshaped), which ring in the channel's filter as an impulse does but are the
    // modulation's, not from outside it.
    std::size_t steps = 0;
    // The envelope's highest and lowest points away from them, where they set the extremes.
    std::optional<double> e_max, e_min;
};

class ClickGuard {
  public:
    // fine: envelope samples (between the channel's) to a channel sample.
    explicit ClickGuard(std::uint64_t fine);
    void set_range(std::uint64_t begin, std::uint64_t end);  // in channel samples
    // How many envelope samples the samples between come after the channel's.
    void set_delay(std::uint64_t fine_samples) { delay_ = fine_samples; }
    // The turned channel samples first, first + 1, ... where the carrier stands.
    void push(const Sample* z, std::size_t n, std::uint64_t first);
    // The in-phase envelope between them, from envelope sample first on.
    void push_fine(const float* v, std::size_t n, std::uint64_t first);
    void merge(const ClickGuard& later);
    // Another piece's curvatures alone (not its clicks or crests): the background a short
    // piece's clicks are told against, where its own samples are too few.
    void merge_curvatures(const ClickGuard& other);
    // The channel samples that stand out as clicks, in order.
    std::vector<std::uint64_t> impulses() const;
    // The channel samples a click rings over, either side of it.
    static constexpr std::uint64_t span = 8;
    Clicks clicks() const;

  private:
    struct Point {
        std::uint64_t at = 0;  // the channel sample
        float value = 0, before = 0, after = 0;
    };
    void keep(std::vector<Point>& points, const Point& p, bool highest);
    void keep_strongest(float d, std::uint64_t at);
    // What a click's curvature must stand above, and the samples whose curvature does, in
    // order, with it.
    double limit() const;
    std::vector<std::pair<std::uint64_t, float>> standing() const;
    // Whether the curvature about channel sample at, as kept, is a step of the envelope.
    bool is_step(std::uint64_t at, double limit) const;

    // The complex curvatures of the last samples, and those about each sample that may yet
    // prove a click (its curvature above the least of the strongest kept, a local peak),
    // taken once the samples after it have come.
    static constexpr std::size_t ring = 32;
    std::array<Sample, ring> curvatures_{};
    std::uint64_t ring_next_ = 0;  // the channel sample after the newest in it
    std::uint64_t run_first_ = 0;  // the first of the run of curvatures the newest ends
    float least_strongest_ = 0, d1_ = 0, d2_ = 0;
    std::vector<std::uint64_t> waiting_;
    struct Profile {
        std::uint64_t at = 0;
        std::array<Sample, 2 * span + 1> curvature;
    };
    std::vector<Profile> profiles_;

    std::uint64_t fine_, delay_ = 0;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX;
    // The curvature: how many samples fell in each bin (a tenth of a decade each), and the
    // strongest with where they stand.
    std::array<std::uint64_t, 160> bins_{};
    std::vector<std::pair<float, std::uint64_t>> strongest_;
    Sample z1_{}, z2_{};
    std::uint64_t next_ = UINT64_MAX;  // the channel sample after z1_
    int have_ = 0;
    // The envelope's local crests and troughs, the highest and the lowest.
    std::vector<Point> crests_, troughs_;
    float f1_ = 0, f2_ = 0;
    std::uint64_t fine_next_ = UINT64_MAX;
    int fine_have_ = 0;
};

}  // namespace tvx::signal
