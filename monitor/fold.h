// The one fold from the channel's 10 ms slices to what the monitor shows: an interval of
// the lines, a frame of the screen, the whole run. A peak is never lost on the way: a
// frame keeps the highest crest and the deepest trough of its slices, not the last.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signal/monitor_channel.h"

namespace tvx::monitor {

// The two lamps of a modulation monitor: the carrier pinched off, and the crest past the
// limit. Noise keeps a pinched carrier from reading 100 % exactly, so 99.5 % counts.
struct LampLimits {
    double negative = 99.5;  // lit at or past it
    double positive = 125;   // lit past it
    bool negative_lit(double percent) const { return percent >= negative; }
    bool positive_lit(double percent) const { return percent > positive; }
};

// A running mean of one figure with its uncertainty (95 %, from the spread of the slices).
struct Average {
    int n = 0;
    double sum = 0, squares = 0;
    void add(double v) {
        ++n;
        sum += v;
        squares += v * v;
    }
    void add(const Average& a) {
        n += a.n;
        sum += a.sum;
        squares += a.squares;
    }
    double mean() const { return n ? sum / n : 0; }
    double uncertainty() const;  // not a number below two slices
};

struct Frame {
    int slices = 0;         // 10 ms slices of signal; 0: nothing came
    bool carrier = false;   // a slice with a carrier, settled, came; the figures are set then
    bool settling = false;  // a slice came while the carrier's reference was still settling
    // The highest peaks among the slices, percent, each less what the channel's noise lifts
    // a slice's peak by (at 20 dB C/N a 90 % tone's crests ride to 118-124 % on it): what
    // the modulation reached, as the lamps read it.
    double positive = 0, negative = 0;
    double positive_raw = 0, negative_raw = 0;  // the same as they stood, noise and all
    // The highest peaks less what noise lifts them by, that the lamps light from; where not
    // set, the peaks themselves.
    std::optional<double> lamp_positive, lamp_negative;
    // The steadier reading beside the held peaks: each slice's typical crest and trough
    // averaged, set once a slice gave one (the uncertainty once two did).
    std::optional<double> negative_average, positive_average;          // percent
    std::optional<double> negative_uncertainty, positive_uncertainty;  // points, 95 %
    Average negative_typical, positive_typical;                        // what they come from
    // Where a tone stands: the in-phase part averaged over its cycles, as measure takes it;
    // the averaged reading and its uncertainty come from it then.
    std::optional<signal::CycleAverage> cycle;
    std::optional<signal::CycleCheck> check;  // whether the cycle explains the envelope
    std::vector<std::uint64_t> clicks;        // where its blocks hold isolated impulses
    // The averaged cycle did not explain the envelope (a tone that wanders or comes and goes,
    // hum or a low tone beside it): the averaged reading is then the envelope's extremes, the
    // held peaks, with the wider uncertainty the noise on them gives, and this says why.
    bool extremes = false;
    std::string unexplained;
    bool extremes_seen = false;  // in a part whose blocks are no longer held
    double lift = 0;             // the most noise lifted a slice's peak by, points
    double carrier_dbfs = 0, carrier_hz = 0;
    // Carrier to noise in the channel, as measure gives it: the slices' noise averaged.
    std::optional<double> cnr_db;
    double noise_to_carrier = 0;  // summed over the slices that gave one
    int noise_slices = 0;
    double step_points = 0;  // the most an 8-bit receiver's steps may add, points
    // A slice came clipped by the receiver: its crests read low by what nothing can tell,
    // so the averaged reading claims no uncertainty.
    bool clipped = false;
    std::optional<double> tone_hz;
    double e_max = 0, e_car = 0, e_min = 0;       // of the last slice with a carrier
    std::vector<float> trace;                     // the envelope of the last slices with one
    double trace_rate = 0;                        // its samples a second
    double signal_s = 0;                          // signal time at the last slice
    std::optional<double> carrier_shift_percent;  // mean level against its reference

    // What came later joins what came before.
    void add(const Frame& later);
    void add(const signal::Slice& s);
    void add_cycle(const std::optional<signal::CycleAverage>& later,
                   const std::optional<signal::CycleCheck>& later_check);
    void take_cycle();   // the averaged reading from the cycle, where it has whole ones
    void take_slices();  // without one, whether the slices' average holds

    bool negative_lamp(const LampLimits& l) const {
        return carrier && l.negative_lit(lamp_negative.value_or(negative));
    }
    bool positive_lamp(const LampLimits& l) const {
        return carrier && l.positive_lit(lamp_positive.value_or(positive));
    }
};

}  // namespace tvx::monitor
