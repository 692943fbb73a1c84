// A scope trace of an envelope already detected (a diode detector's output, a receiver's
// AM output with its DC kept): no carrier to find, the trace itself is the envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal/envelope.h"
#include "signal/samples.h"

namespace tvx::signal {

struct DetectedEnvelope {
    EnvelopeFigures envelope;
    std::optional<double> tone_hz;
    std::uint64_t samples = 0;
    // Where the trace has a period, averaged over its cycles as a channel's in-phase part
    // is: each figure's uncertainty (95 %, points) and the C/N over the trace's band.
    std::optional<double> positive_uncertainty, negative_uncertainty, cn_db;
    std::vector<std::string> notes;
};

// The envelope method's levels of the whole trace, over the cycles of its tone (the one
// given, or the one that stands out). Throws BadInput.
DetectedEnvelope measure_detected(SampleSource& source, std::optional<double> tone_hz);

}  // namespace tvx::signal
