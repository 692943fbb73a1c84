// The mask's figure: the held spectrum in dBc against the limit line, the breaches
// marked, what lies under the noise shaded, and the receiver's own set apart. Plain data
// in, so that the plot knows nothing of how it was judged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/plot.h"

namespace tvx::plot {

struct MaskView {
    std::string title;
    std::vector<double> offset_hz, dbc;  // the held spectrum, rising in offset
    double low_hz = 0, high_hz = 0;      // the span
    struct Limit {
        double from_hz, to_hz, from_dbc, to_dbc;  // signed offsets
    };
    std::vector<Limit> limits;
    struct Stretch {
        double from_hz, to_hz;
        double top_dbc = 0;  // for one under the noise: the least limit it could judge
    };
    std::vector<Stretch> under_noise, own;
    struct Breach {
        double offset_hz, dbc;
    };
    std::vector<Breach> breaches;  // the worst of each failing part
    std::optional<double> floor_dbc;
};

Figure mask_figure(const MaskView& view);

}  // namespace tvx::plot
