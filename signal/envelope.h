// The envelope method's levels from the channel's envelope: E-CAR its mean, E-MAX its
// highest point and E-MIN its lowest. With a steady tone each cycle of the tone has a crest
// and a trough, and the levels are the typical crest and trough (the median over the
// cycles), so that noise riding on a few of them does not lift or lower the figures; the
// mean is taken over whole cycles. Without a tone (speech, music) they are the highest and
// lowest points of the whole recording.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tvx::signal {

struct EnvelopeFigures {
    double e_max = 0, e_car = 0, e_min = 0;
    std::uint64_t samples = 0;  // of the envelope that went into them
    std::uint64_t cycles = 0;   // whole cycles of the tone, when there is one
};

class EnvelopeStats {
  public:
    // period: the tone's period in envelope samples, when a tone stands out.
    explicit EnvelopeStats(std::optional<double> period);
    // Takes samples [begin, end) and the cycles that start there; a cycle begun before end
    // is followed past it to its own end.
    void set_range(std::uint64_t begin, std::uint64_t end);
    // The envelope samples first, first + 1, ...
    void push(const float* envelope, std::size_t n, std::uint64_t first);
    // Where the samples that still matter end.
    std::uint64_t needed_until() const { return needed_until_; }
    // Adds what another piece of the recording, further on, found.
    void merge(const EnvelopeStats& later);
    EnvelopeFigures figures() const;

  private:
    struct Thinned {  // every stride-th value, so that the list stays short
        std::vector<float> values;
        std::uint64_t stride = 1, offered = 0;
        void offer(float v);
    };
    void end_cycle();
    static void bound(std::vector<Thinned>& lists);
    // A crest or trough between samples: the top of the parabola through the extreme
    // sample and its neighbours, followed as the samples come.
    struct Extreme {
        float value = 0, before = 0, after = 0;
        bool have = false, have_after = false;
        void start(float v, float prev, bool have_prev);
        void offer(float v, float prev, bool larger);  // larger: a crest, else a trough
        double top() const;
    };

    std::optional<double> period_;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX, needed_until_ = UINT64_MAX;
    double sum_ = 0;
    std::uint64_t count_ = 0;
    float previous_ = 0;
    bool have_previous_ = false;
    Extreme max_, min_;
    // The cycle in progress.
    std::int64_t cycle_ = -1;
    bool cycle_whole_ = false;  // seen from its first sample, and ours
    Extreme cycle_max_, cycle_min_;
    double cycle_sum_ = 0;
    std::uint64_t cycle_count_ = 0;
    // The whole cycles taken.
    double cycles_sum_ = 0;
    std::uint64_t cycles_samples_ = 0, cycles_ = 0;
    std::vector<Thinned> crests_, troughs_;  // one list for each piece merged in
};

}  // namespace tvx::signal
