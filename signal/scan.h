// Every AM station in one recording: the carriers that stand out of the band, each measured
// as a recording of its own would be, by the same channel and estimates, while the
// recording is read once, and its spectrum is shared by the stations' channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal/measure.h"
#include "signal/samples.h"

namespace tvx::signal {

// The finest channel grid: a channel of half the spacing each side holds the carrier and
// 1 kHz of its audio (broadcast grids are 9 and 10 kHz on medium wave, 5 kHz on shortwave).
inline constexpr double narrowest_spacing = 2000;

struct ScanSettings {
    double spacing = 9000;            // of the channel grid, in Hz
    double min_cn_db = 20;            // in each station's own channel
    std::optional<double> bandwidth;  // each side of each carrier; half the spacing if not
};

struct ScanStation {
    Measurement m;
    // Another station's lines (its carrier or sidebands) reach this one's channel, its
    // filter's edge included, as measure's note says: the figures carry some of them.
    bool neighbour = false;
};

// A carrier that stands out of the band but is no row, and why.
struct LeftOut {
    double hz = 0;  // its offset from the centre
    std::string note;
};

struct ScanResult {
    SourceInfo info;  // with the centre used, where one is known
    std::uint64_t samples = 0;
    double bandwidth = 0;
    std::vector<ScanStation> stations;  // by frequency
    std::vector<std::string> notes;     // about the whole recording
    std::vector<LeftOut> left_out;      // in the order found
    // The band's spectrum over the start, for a figure: offsets rising, and the level a
    // line there would have, in dBFS, the most of each few bins.
    std::vector<double> spectrum_hz, spectrum_dbfs;
};

// Throws BadInput where the recording cannot be read or searched, WrongUse for settings
// that do not fit it; a candidate that is no station is left out.
ScanResult scan(SampleSource& source, const ScanSettings& settings, const Progress& progress);

}  // namespace tvx::signal
