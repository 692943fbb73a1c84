// The scan's figure: the band's spectrum with each station marked at its carrier, and under
// it each station's peaks as a pair of bars at its frequency (positive up, negative down)
// against the limits. Plain data in.
#pragma once

#include <string>
#include <vector>

#include "plot/plot.h"

namespace tvx::plot {

struct ScanView {
    std::string title;
    std::string x_label;            // kHz, absolute or offset
    std::vector<double> khz, dbfs;  // the spectrum, rising in frequency
    double spacing_khz = 9;         // of the grid: the bars' width
    struct Station {
        double khz = 0, dbfs = 0;
        double positive = 0, negative = 0;  // percent
        bool flagged = false;               // over a limit, or a neighbour in its channel
    };
    std::vector<Station> stations;
    double negative_limit = 100, positive_limit = 125;
};

Figure scan_figure(const ScanView& view);

}  // namespace tvx::plot
