// An analyser's trace to the dB method's levels: the carrier the highest point, the
// sidebands the highest pair of peaks at the same distance below and above it, or at a
// given tone's distance. Each peak is placed between the trace's points by the parabola
// through the three highest, which an analyser's filter shape follows closely in dB.
#pragma once

#include <optional>
#include <string>

#include "signal/csv_reader.h"

namespace tvx::signal {

struct TraceLevels {
    double carrier_hz = 0, carrier_db = 0;
    std::optional<double> tone_hz;
    std::optional<double> lsb_db, usb_db;  // absolute, in the trace's unit
    std::string why_no_sidebands;
    // Where nothing but the carrier stands above the floor: the level (in the trace's
    // unit) a sideband would have had to reach to be seen.
    std::optional<double> unseen_below_db;
    // ... and how far from the carrier its own lobe stands above that level: sidebands
    // nearer would be hidden in it.
    double unseen_beyond_hz = 0;
};

// Throws BadInput for a trace too short to hold a carrier and its sidebands.
TraceLevels analyse_trace(const Trace& trace, std::optional<double> tone_hz);

}  // namespace tvx::signal
