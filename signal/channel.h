// The channel: the carrier found (or given), moved to 0 Hz, the band around it kept and
// the rest filtered away, at a rate a few times the bandwidth. Everything after it works on
// few samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal/filter.h"
#include "signal/samples.h"

namespace tvx::signal {

struct Carrier {
    double hz = 0;          // offset from the recording's 0 Hz
    double level_dbfs = 0;  // its amplitude against full scale 1
    double cnr_db = 0;      // against the noise of the whole recorded band
};

// The strongest component of the spectrum of x, or the reason there is none: silence, or
// nothing that stands out. In an 8-bit recording a weak component at 0 Hz is the
// receiver's DC spike, not a carrier. For a real signal only positive frequencies count.
struct CarrierSearch {
    std::optional<Carrier> carrier;
    std::string why_none;
};
// With near_hz, only within reach_hz of that offset.
CarrierSearch find_carrier(const Sample* x, std::size_t n, const SourceInfo& info,
                           std::optional<double> near_hz = std::nullopt, double reach_hz = 0);

// The start of a recording's spectrum (a mean of a few windowed transforms), taken once and
// looked at for the carrier, its sidebands and the lines beside it: a scan of a band asks it
// about every station of the band.
struct StartSpectrum {
    std::vector<double> power;  // mean |X|^2 of the windowed segments, bin 0 first
    std::size_t segments = 0;
    double window_power = 0;  // the sum of the window's squares
    std::size_t size() const { return power.size(); }
};
StartSpectrum start_spectrum(const Sample* x, std::size_t n);

// This carrier's own modulation: the pairs of lines within own_reach_hz that stand out of the
// noise as far either side of it and about as strong; the offset of the strongest pair
// (its tone), its level against the carrier (the weaker of the two) and the offset of the
// farthest pair. None where no pair stands (noise, speech, no tone).
// phase_pattern: beyond the pair, lines run on out on the tone's grid as phase modulation on
// it puts them (the next line on the stronger side within 10 dB of the first), which no
// fade of the carrier under a tone's two sidebands makes.
struct OwnSidebands {
    double strongest_hz = 0, strongest_dbc = 0, farthest_hz = 0;
    bool phase_pattern = false;
};
// Another carrier within reach_hz of ours: the strongest line that stands out of the
// noise with no twin as far on the other side of ours (each sideband of ours has one; one
// of its own sidebands the carrier's phase modulation has made far weaker than the other
// still has one, within the reach of its modulation); its offset from ours, its level
// against ours in dB, and the offset of the nearest such line (its sidebands may stand
// nearer than it). Not another carrier: a real signal's mirror below 0 Hz, which every
// real signal has, and a receiver's image of a line of the band about 0 Hz (its I and Q
// unequal), far weaker than that line; image_dbc is the strongest of the images within
// image_reach_hz of this carrier, against it, and image_under_db how far the strongest
// of them stands under the line it is the image of (the receiver's image rejection).
// A line counts only where it reaches the channel: where the channel's filter (a channel
// reach_hz / 2 wide each side) leaves it no more than 40 dB under our carrier. A line
// that is a sideband of a carrier beside it (its twin as far on that one's other side)
// counts as that carrier, which is then the other carrier named, wherever it stands;
// in_channel_db is the strongest of the lines as the channel passes them, against ours.
struct OtherCarrier {
    double offset_hz = 0, level_db = 0, nearest_hz = 0, in_channel_db = -300;
};
struct AroundCarrier {
    std::optional<OwnSidebands> own;
    std::optional<OtherCarrier> other;
    std::optional<double> image_dbc, image_under_db;
    // The line as far beyond the carrier as the receiver's 0 Hz lies below it, against the
    // carrier, where it stands out of the noise: the station then has a line on 0 Hz too.
    std::optional<double> zero_twin_dbc;
};
// zero_hz: where the receiver's 0 Hz stands in the spectrum (a channel cut out of a wider
// recording has it elsewhere); a line whose mirror lies outside the spectrum is no image.
AroundCarrier around_carrier(const StartSpectrum& s, const SourceInfo& info, double carrier_hz,
                             double own_reach_hz, double reach_hz, double image_reach_hz,
                             double zero_hz = 0);
std::optional<OtherCarrier> other_carrier(const StartSpectrum& s, const SourceInfo& info,
                                          double carrier_hz, double reach_hz);

// The level of the carrier at a given offset, and its carrier to noise.
Carrier carrier_at(const Sample* x, std::size_t n, const SourceInfo& info, double hz);

struct ChannelPlan {
    double rate = 0;  // of the recording
    double carrier_hz = 0;
    double bandwidth = 0;
    float gain = 1;  // 2 for a real signal, whose carrier is half at each sign
    std::vector<float> taps1, taps2;
    int factor1 = 1, factor2 = 1;
    double out_rate = 0;
    Sample dc{0, 0};  // taken from every sample first
    // The envelope's extremes are found at four times the channel's rate, so that a crest
    // of a tone near the band's edge, a few samples a cycle, is not missed between them.
    static constexpr int fine_factor = 4;
    std::vector<float> fine_taps;
    double fine_rate() const { return out_rate * fine_factor; }
    // The channel samples the samples between need before their first.
    std::uint64_t fine_span() const {
        return (fine_taps.size() + fine_factor - 1) / fine_factor - 1;
    }
    // The input an output depends on: the outputs 0, 1, ... fall at these inputs.
    std::uint64_t input_of(std::uint64_t output) const;
    std::uint64_t span() const;  // how many inputs one output looks back over
    int factor() const { return factor1 * factor2; }
    // The band, in Hz and both sides together, that white noise passes with the gain the
    // carrier has: how noise measured in the channel is spread.
    double noise_hz() const;
};

ChannelPlan plan_channel(double rate, double carrier_hz, double bandwidth, bool real);
// How far under the carrier the channel's filters put a line offset_hz from it, in dB.
double channel_loss_db(const ChannelPlan& plan, double offset_hz);

// A receiver's DC offset (its spike at 0 Hz): the mean of the samples, taken away before
// the channel where the carrier stands far enough from 0 Hz that the mean is not it.
// Then a spike even in the filter's edge, beside the carrier, does not move the figures.
Sample dc_offset(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz);
// The same, with the lines its sums saw (amplitudes, full scale): on 0 Hz, and the twin of
// 0 Hz beyond the carrier (0 where none is taken into account). The twin says what of 0 Hz
// is the station's own only for AM, whose sidebands are each other's mirror: where the
// station's phase follows its tone (AM stereo, IPM) its line on 0 Hz may be anything from
// none to all of what stands there, and the offset taken away is then unsure by as much.
struct DcOffset {
    Sample dc{0, 0};
    double at_zero = 0, twin = 0;
    double unsure() const { return twin + std::max(twin, at_zero); }
};
DcOffset dc_estimate(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz);
// Nearer 0 Hz than this the carrier does not turn enough in n samples for its mean to be
// told from the DC offset, and none is taken away.
double dc_reach_hz(double rate, std::size_t n);

class Channel {
  public:
    // first: the absolute number of the first input sample it is given.
    Channel(const ChannelPlan& plan, std::uint64_t first);
    // Appends the outputs the inputs complete, at full scale as the carrier stands.
    void push(const Sample* in, std::size_t n, std::vector<Sample>& out);
    // The absolute number of the next output.
    std::uint64_t next_output() const;

  private:
    const ChannelPlan& plan_;
    Oscillator oscillator_;
    Decimator stage1_, stage2_;
    std::uint64_t next_in_;
    std::vector<float> mid_re_, mid_im_, out_re_, out_im_;
};

// The channel's samples of x[0] to x[n - 1], numbered from 0: the very samples one Channel
// from 0 gives them all at once, made in parts on every core.
std::vector<Sample> channel_of(const ChannelPlan& plan, const Sample* x, std::size_t n);

}  // namespace tvx::signal
