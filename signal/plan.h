// The channel's plan, before anything is allocated for it: the bandwidth that fits the
// rate, where the carrier is looked for, and the bounds within which the filters stay
// small. Both the whole-recording measurement and the live channel stand on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signal/channel.h"
#include "signal/samples.h"

namespace tvx::signal {

inline constexpr double default_bandwidth = 10000;
// The first filter's taps grow with the rate against the bandwidth, about one for each
// unit of it: a million keep a filter of a few MB, and let a scope trace at several GS/s
// keep a channel of some kHz.
inline constexpr double widest_rate_to_bandwidth = 1e6;
// What a filter may hold, far above what the widest ratio needs.
inline constexpr std::size_t most_taps = std::size_t{4} << 20;

// An offset given for the carrier must lie in the recorded band (for a real signal, above
// 0 Hz); throws WrongUse where it does not.
void check_carrier_offset(const SourceInfo& info, double hz);
// The carrier is looked for within this distance of an offset given, so that an offset
// near it (read off a waterfall) finds it, and a sideband beside it is not taken for it.
double carrier_reach(double bandwidth);

// The bandwidth that fits the rate, or the reason the asked one does not (WrongUse): the
// range it may take is named.
double bandwidth_for(const SourceInfo& info, std::optional<double> asked,
                     std::vector<std::string>& notes);

// The start of a recording that its carrier (and tone) are looked for in: its first
// second, or 2^20 samples at a high rate. Throws BadInput for one that holds no whole
// sample, or too few to look in.
std::vector<Sample> read_search_start(SampleSource& source);
// The next samples of the source, up to n (fewer at its end).
std::vector<Sample> read_up_to(SampleSource& source, std::size_t n);

// A tone this near the band's edge, where the channel is still flat, is in the band.
inline constexpr double band_edge = 1.01;

// The channel for a carrier found at carrier_hz, chosen from the samples it was found in,
// the same for a whole recording and a live stream: a real signal's default narrowed to
// what fits between the carrier and the band's ends, the default narrowed to leave out
// another carrier standing in it (never below this station's own sidebands), a channel
// given warned of where it cuts the station's tone or takes another carrier in. Where no
// channel can be trusted, refused says why (in words that follow the recording's name).
struct ChannelFit {
    double bandwidth = 0;
    std::optional<OwnSidebands> own;  // this station's sidebands, looked for wider
    // How far, in points, lines left in the channel (another carrier too near to be left
    // out, the receiver's image) can move each figure: their uncertainty holds it.
    double rides_points = 0;
    // Where the receiver's 0 Hz falls in the channel on a line of the station's (its twin
    // beyond the carrier stands out), that twin against the carrier.
    std::optional<double> zero_twin_dbc;
    std::string refused;
};
// zero_hz: where the receiver's 0 Hz stands (a channel cut out of a wider recording).
ChannelFit fit_channel(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz,
                       double bandwidth, bool given, std::vector<std::string>& notes,
                       double zero_hz = 0);
// The same on the start's spectrum, taken once (a scan's of the whole band).
ChannelFit fit_channel(const StartSpectrum& spectrum, const SourceInfo& info, double carrier_hz,
                       double bandwidth, bool given, std::vector<std::string>& notes,
                       double zero_hz = 0);

// Hz as the messages write it: whole where whole, else four figures.
std::string hz_text(double hz);

}  // namespace tvx::signal
