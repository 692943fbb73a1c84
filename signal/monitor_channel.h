// A live stream, 10 ms of signal at a time: the carrier found once it comes (and again
// after it is lost), the same channel as for a whole recording, and for each slice the
// envelope's peaks against the carrier as a modulation monitor reads them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal/channel.h"
#include "signal/cycle.h"
#include "signal/cycle_check.h"
#include "signal/samples.h"

namespace tvx::signal {

struct MonitorSettings {
    std::optional<double> bandwidth;  // each side of the carrier; 10 kHz when not given
    std::optional<double> carrier_hz;
};

// What the monitor's channel stands on, checked before anything starts: the bandwidth that
// fits (with notes for the user) and a carrier offset given. Throws WrongUse.
struct MonitorPlan {
    double bandwidth = 0;
    std::vector<std::string> notes;
};
MonitorPlan plan_monitor(const SourceInfo& info, const MonitorSettings& settings);

struct Slice {
    double end_s = 0;      // signal time at its end
    bool carrier = false;  // a carrier stands in it; the rest is set only then
    double positive = 0;   // the crest above the carrier, percent of it
    double negative = 0;   // the trough below it, percent (100 at pinch-off)
    // The same less what the channel's noise lifts a peak by in a slice: a lamp lights
    // only for a peak past its limit by more than that (at 20 dB C/N in the channel a 90 %
    // tone's troughs reach through 0 on noise alone). Where not set, the peaks themselves.
    std::optional<double> lamp_positive, lamp_negative;
    double positive_for_lamp() const { return lamp_positive.value_or(positive); }
    double negative_for_lamp() const { return lamp_negative.value_or(negative); }
    // The slice's typical crest and trough (the median over the tone's cycles where a tone
    // is known, else its extremes), for a steady reading beside the peaks.
    double positive_typical = 0, negative_typical = 0;
    // The carrier's reference is still settling (the carrier coming on, or its level
    // jumping): the figures are against a reference that does not hold yet.
    bool settling = false;
    // Samples mended as damage reach it (set by the monitor, not the channel): it gives no
    // figures, and carrier is false.
    bool damaged = false;
    double carrier_dbfs = 0, carrier_hz = 0;
    // Carrier to noise in the channel, as measure gives it (its noise 2 x bandwidth wide),
    // where the slice's noise is known: the in-phase part's where the quadrature part holds
    // the tone's phase modulation.
    std::optional<double> cnr_db;
    // Points an 8-bit receiver's steps may add to the figures, where the noise is too weak
    // to hide them.
    double step_points = 0;
    // The receiver clipped: enough of the slice's samples at full scale that its crests
    // read low, by an amount nothing here can tell.
    bool clipped = false;
    std::optional<double> tone_hz;
    double e_max = 0, e_car = 0, e_min = 0;  // full scale
    std::vector<float> envelope;             // the slice's envelope, at the channel's rate
    // The in-phase part averaged over the tone's cycles, as measure takes it, of earlier
    // slices with a settled carrier: the carrier's phase is known only a few blocks later,
    // so these come with the slice handed on once they are whole. Only where a tone is known.
    std::optional<CycleAverage> cycle;
    // Short blocks of the same in-phase part, to tell whether the averaged cycle explains the
    // envelope (a tone that wanders, comes and goes, or hum beside it do not average).
    std::optional<CycleCheck> check;
    // The channel samples, numbered as the check's blocks, where isolated impulses (clicks)
    // stand: the check leaves their blocks out, and the peaks are taken away from them.
    std::vector<std::uint64_t> clicks;
};

class MonitorChannel {
  public:
    static constexpr double slice_s = 0.01;
    // The least signal a first figure takes: the slice that holds the filter's start, then
    // the slices the carrier's level must hold for.
    static double shortest_s();

    // bandwidth_given: the user's, which is kept (and warned of); else the default, which
    // is narrowed as measure narrows it where the carrier found asks.
    MonitorChannel(const SourceInfo& info, double bandwidth, std::optional<double> carrier_hz,
                   bool bandwidth_given = false);
    ~MonitorChannel();
    // Appends the slices the samples complete. A slice is handed on once the next one is
    // complete (a level jump seen in the next one marks it settling too), or at the end.
    void push(const Sample* x, std::size_t n, std::vector<Slice>& out);
    // At the stream's end: a search begun is made with what came, the last fragment of a
    // slice joins the slice before it, and the last slice is handed on.
    void finish(std::vector<Slice>& out);
    // The stream paused (nothing came for a while, and the next slice may be minutes away):
    // the slices held back go on now, with the averaged cycles they have so far, and a level
    // jump after the pause marks only the slices after it settling.
    void pause(std::vector<Slice>& out);
    // The next block of the source, through the channel; after a break in the stream it
    // starts again. Returns how many samples came: 0 at the end, which it then finishes.
    std::size_t read(SampleSource& source, std::vector<Slice>& out);
    // After a break in the stream (a writer gone and another come): the carrier is looked
    // for again, and nothing before the break is mixed with what follows.
    void restart(std::vector<Slice>& out);
    // What the user is to be told of the channel since the last call (each thing once):
    // the channel narrowed, and why no figures are given where none can be trusted.
    std::vector<std::string> take_notes();
    double seconds() const;  // of signal so far
    double channel_rate() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tvx::signal
