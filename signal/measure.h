// A whole recording to the levels the methods take: the carrier, the channel, the
// envelope's levels and the sidebands' dBc, with what the user should know beside them.
// A recording that can be read at any place is read in pieces, a thread each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signal/channel.h"
#include "signal/cycle.h"
#include "signal/envelope.h"
#include "signal/plan.h"
#include "signal/samples.h"
#include "signal/sidebands.h"

namespace tvx::signal {

struct MeasureSettings {
    std::optional<double> bandwidth;  // Hz each side of the carrier; 10 kHz when not given
    std::optional<double> carrier_hz;
    std::optional<double> tone_hz;
    unsigned threads = 0;  // 0: as many as help
    // The recording's start as read_search_start read it, shared with other measurements of
    // the same recording; the source then reads on after it, on one thread.
    const std::vector<Sample>* start = nullptr;
    // Where the receiver's 0 Hz, and so its DC offset, stands in the source's (a channel
    // tapped off a wider recording has it elsewhere).
    double receiver_zero_hz = 0;
    // The receiver was an 8-bit one (a channel tapped off its recording, whose own samples
    // are the filter's): its DC spike, not a zero-IF offset, may stand on the carrier.
    bool eight_bit_receiver = false;
};

struct Measurement {
    SourceInfo info;
    std::uint64_t samples = 0;
    Carrier carrier;
    double bandwidth = 0;
    double channel_rate = 0;
    std::optional<double> tone_hz;  // the strongest, whose sidebands are measured
    std::vector<double> tones_hz;   // all that were found or given
    EnvelopeFigures envelope;
    // In points, at 95 %: what noise in the channel leaves of each percentage.
    double positive_uncertainty = 0, negative_uncertainty = 0;
    // Of those, what a receiver's DC offset standing on the carrier may move the larger
    // figure by: no noise, but a constant the carrier cannot be told from.
    double dc_points = 0;
    std::optional<double> cn_db;             // carrier to noise in the channel, 2 x bandwidth wide
    std::optional<double> carrier_drift_hz;  // how far the carrier moved over the recording
    bool folds = false;                      // the in-phase part reaches 0
    bool turns_over = false;   // and goes well below it: the carrier's phase turns over
    double distortion = 0;     // of the averaged cycle: its other harmonics against the tone
    bool unexplained = false;  // the averaged cycle did not explain the envelope: its extremes
    std::optional<SidebandLevels> sidebands;
    std::vector<std::string> notes;  // warnings and notes for the user, with the figures
};

// Called now and then from the thread that called measure: samples read so far, and how
// many there are in all where known.
using Progress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// Throws BadInput when the recording cannot give the figures, WrongUse for settings that
// do not fit it.
Measurement measure(SampleSource& source, const MeasureSettings& settings,
                    const Progress& progress);

}  // namespace tvx::signal
