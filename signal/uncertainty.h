// How far a figure of the envelope can be trusted, the same for a whole recording and for
// the monitor's readings: its standard deviation at 95 % with what the estimates leave
// beside noise, and what an 8-bit receiver's steps add where the noise is too weak to hide
// them; and what the receiver's clipping does to the figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// Standard deviations for 95 %, and what the estimates leave beside noise (the filter's
// ripple, the fit's edges), in points.
inline constexpr double sd_95 = 1.96;
inline constexpr double method_floor = 0.02;

// A figure's uncertainty (95 %, points) from its standard deviation in points.
double figure_uncertainty(double sd);

// Noise under an 8-bit receiver's step leaves the steps in the envelope, the same in every
// cycle, where averaging cannot take them away: the points they may add, from the
// channel's noise (the quadrature part's variance, full scale) at the channel's noise
// bandwidth, against the carrier; nothing where the noise hides them or the receiver has
// more bits. rate: the recording's.
std::optional<double> step_uncertainty(const SourceInfo& info, double rate, double noise_hz,
                                       double channel_noise, double e_car);
std::string step_note(double points);

// A carrier within the DC removal's reach of 0 Hz (dc_reach_hz) cannot be told from the
// receiver's DC offset, which adds to it unseen: the points an offset of the size zero-IF
// receivers leave (an 8-bit one's spike, as the carrier search takes it) may move a figure
// of depth percent by, against the carrier e_car as it stands with the offset in it (full
// scale); nothing for a carrier beyond that reach or a real signal.
inline constexpr double receiver_dc = 0.02;             // full scale: -34 dBFS
inline constexpr double eight_bit_receiver_dc = 0.032;  // -30 dBFS
std::optional<double> dc_uncertainty(const SourceInfo& info, double carrier_hz, double reach_hz,
                                     double e_car, double depth);
std::string dc_note(double reach_hz, bool eight_bit = false);

// A share of the samples at full scale worth a note, and the note: the crests cut flat.
// crests_cut: false where the envelope in the channel stands below full scale, and only
// the noise's peaks over the recorded band reach it.
std::optional<std::string> clipping_note(std::uint64_t clipped, std::uint64_t read,
                                         bool crests_cut = true);

// Points as the notes write them: two figures.
std::string points_text(double v);
// A share as the notes write it, in percent.
std::string percent_text(double share);

}  // namespace tvx::signal
