// measure --plot: what a technician would look at on a scope and an analyser, drawn from
// the first stretch of the recording through the same channel as the figures: the
// envelope over a few tone cycles with E-MAX, E-CAR and E-MIN, the trapezoid, and the
// channel's spectrum with the carrier and the sidebands marked.
#pragma once

#include <string>

#include "plot/plot.h"
#include "signal/measure.h"

namespace tvx::cli {

// The figure from the recording's first stretch (a source of its own, read from its start).
plot::Figure measure_figure(signal::SampleSource& start, const signal::Measurement& m,
                            const std::string& title);

}  // namespace tvx::cli
