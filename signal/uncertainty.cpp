#include "signal/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "signal/plan.h"

namespace tvx::signal {

namespace {

constexpr double clipped_share_noted = 0.001;
// What the steps may put on a figure, in steps' rms (see step_uncertainty).
constexpr double steps_rms = 3;

}  // namespace

std::string points_text(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2g", v);
    // Two figures, always written out: "120", not "1.2e+02".
    if (std::strchr(text, 'e') && std::isfinite(v)) {
        const double rounded = std::strtod(text, nullptr);
        const int decimals = std::fabs(rounded) >= 1
                                 ? 0
                                 : 1 - static_cast<int>(std::floor(std::log10(std::fabs(rounded))));
        std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    }
    return text;
}

std::string percent_text(double share) {
    char text[32];
    std::snprintf(text, sizeof text,
                  share >= 0.1    ? "%.0f"
                  : share >= 0.01 ? "%.1f"
                                  : "%.2f",
                  share * 100);
    return text;
}

double figure_uncertainty(double sd) {
    return sd_95 * sd + method_floor;
}

std::optional<double> step_uncertainty(const SourceInfo& info, double rate, double noise_hz,
                                       double channel_noise, double e_car) {
    if (!info.eight_bit || !(e_car > 0) || !(noise_hz > 0)) return std::nullopt;
    constexpr double step = 1 / 127.5;
    const double raw = channel_noise * rate / noise_hz;  // each sample's
    if (!(raw - step * step / 12 < step * step / 4)) return std::nullopt;
    // The steps' error is no noise that averages away: a crest and a trough each take it as
    // it falls at their place, the same in every cycle, and the extremes pick where it adds.
    // Over noise-free tones of every depth and level it reaches up to about twice a step's
    // rms on a figure: three times holds it.
    return steps_rms * 100 * step / std::sqrt(12.0) / e_car;
}

std::string step_note(double points) {
    return "the noise is below the 8-bit receiver's steps, which then shape the envelope alike "
           "in every cycle: up to " +
           points_text(points) + " points more; more gain before the receiver's converter helps";
}

std::optional<double> dc_uncertainty(const SourceInfo& info, double carrier_hz, double reach_hz,
                                     double e_car, double depth) {
    if (info.real || !(std::fabs(carrier_hz) < reach_hz) || !(e_car > 0)) return std::nullopt;
    // The offset moves E-CAR and both extremes alike: the swing stays, the carrier moves.
    // The carrier itself may be E-CAR less the offset, and the depth then reads
    // e_car / (e_car - offset) times what it is read as; where the offset may be nearly all
    // of E-CAR, ten times at most is said.
    const double offset = info.eight_bit ? eight_bit_receiver_dc : receiver_dc;
    return std::fabs(depth) * offset / std::max(e_car - offset, 0.1 * e_car);
}

std::string dc_note(double reach_hz, bool eight_bit) {
    return "the carrier lies within " + hz_text(std::ceil(reach_hz)) +
           " of 0 Hz, where the receiver's DC offset adds to it unseen: the uncertainty holds "
           "an offset of " +
           (eight_bit ? "3.2 % of full scale (-30 dBFS, as 8-bit receivers leave)"
                      : "2 % of full scale (-34 dBFS, as zero-IF receivers leave)") +
           "; tune off centre";
}

std::optional<std::string> clipping_note(std::uint64_t clipped, std::uint64_t read,
                                         bool crests_cut) {
    if (read == 0 || static_cast<double>(clipped) < clipped_share_noted * static_cast<double>(read))
        return std::nullopt;
    return percent_text(static_cast<double>(clipped) / static_cast<double>(read)) +
           (crests_cut ? " % of the samples at full scale: the peaks read low"
                       : " % of the samples at full scale, where the noise over the recorded "
                         "band peaks: the envelope in the channel stands below full scale");
}

}  // namespace tvx::signal
