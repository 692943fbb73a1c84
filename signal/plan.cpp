#include "signal/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signal/recording.h"
#include "signal/uncertainty.h"

namespace tvx::signal {

namespace {

// A pair of sidebands this strong against the carrier is more than a modulation of up to
// 140 % puts there: the carrier stands in a fade.
constexpr double faded_carrier_dbc = -3;
// Sidebands this far over the carrier leave an envelope that swings past 280 %, and dips
// to nothing at every cycle: the carrier is all but gone.
constexpr double deep_fade_dbc = 3;
// Another carrier no stronger than this, too near ours to be left out, is left in: its
// beat moves the figures by up to 6 points, which their uncertainty then holds.
constexpr double weakest_left_in_dbc = -25;

// The points a line this far under the carrier can move the envelope's peaks by: its
// amplitude, in percent of the carrier's.
double rides_points(double dbc) {
    return 100 * std::pow(10.0, dbc / 20);
}

std::string level_text(double db) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", std::round(db) + 0.0);
    return text;
}

}  // namespace

std::string hz_text(double hz) {
    char text[64];
    std::snprintf(text, sizeof text, hz == std::round(hz) ? "%.0f Hz" : "%.4g Hz", hz);
    return text;
}

void check_carrier_offset(const SourceInfo& info, double hz) {
    const bool outside =
        info.real ? !(hz > 0 && hz < info.rate / 2) : !(std::fabs(hz) < info.rate / 2);
    if (outside)
        throw WrongUse("--carrier " + hz_text(hz) + " lies outside the recorded band, " +
                       (info.real ? "0 Hz" : hz_text(-info.rate / 2)) + " to " +
                       hz_text(info.rate / 2));
}

std::vector<Sample> read_up_to(SampleSource& source, std::size_t n) {
    constexpr std::size_t block = 16384;
    std::vector<Sample> samples(n);
    std::size_t got = 0;
    while (got < n) {
        const std::size_t r = source.read(samples.data() + got, std::min(block, n - got));
        if (r == 0) break;
        got += r;
    }
    samples.resize(got);
    return samples;
}

std::vector<Sample> read_search_start(SampleSource& source) {
    constexpr std::size_t largest = std::size_t{1} << 20, smallest = 256;
    const double rate = source.info().rate;
    const auto n = static_cast<std::size_t>(
        std::min<double>(largest, std::max<double>(smallest, std::ceil(rate))));
    std::vector<Sample> samples = read_up_to(source, n);
    if (samples.empty()) throw BadInput("holds no whole sample");
    if (samples.size() < smallest)
        throw BadInput("is too short: " + count_text(samples.size(), "sample") +
                       ", and finding the carrier takes at least " + std::to_string(smallest));
    return samples;
}

double carrier_reach(double bandwidth) {
    return bandwidth / 2;
}

double bandwidth_for(const SourceInfo& info, std::optional<double> asked,
                     std::vector<std::string>& notes) {
    const std::string rate = hz_text(info.rate).substr(0, hz_text(info.rate).size() - 3);
    // Complex samples hold the band on both sides of the carrier; a real signal needs room
    // for the carrier and its image as well.
    const double widest = info.real ? info.rate / 6 : info.rate / 2.5;
    constexpr double narrowest = 10;  // no audio, let alone a tone and its sidebands, below
    const double least = std::max(narrowest, info.rate / widest_rate_to_bandwidth);
    if (widest < narrowest)
        throw WrongUse("a rate of " + rate + " samples a second holds no channel of " +
                       hz_text(narrowest) + " or more");
    if (asked) {
        if (!(*asked > 0)) throw WrongUse("--bandwidth must be above 0 Hz");
        if (*asked > widest)
            throw WrongUse("--bandwidth " + hz_text(*asked) + " is wider than " + rate +
                           " samples a second can hold: " + hz_text(least) + " to " +
                           hz_text(widest));
        if (*asked < least)
            throw WrongUse("--bandwidth " + hz_text(*asked) + " is too narrow for " + rate +
                           " samples a second: " + hz_text(least) + " to " + hz_text(widest));
        return *asked;
    }
    if (least > default_bandwidth)
        throw WrongUse("a rate of " + rate +
                       " samples a second is more than a million times the channel's " +
                       hz_text(default_bandwidth) + ": give a --bandwidth of " + hz_text(least) +
                       " to " + hz_text(widest));
    if (default_bandwidth <= widest) return default_bandwidth;
    notes.push_back("the channel is " + hz_text(widest) + " wide each side, all that " +
                    hz_text(info.rate) + " samples a second can hold");
    return widest;
}

ChannelFit fit_channel(const Sample* x, std::size_t n, const SourceInfo& info, double carrier_hz,
                       double bandwidth, bool given, std::vector<std::string>& notes,
                       double zero_hz) {
    return fit_channel(start_spectrum(x, n), info, carrier_hz, bandwidth, given, notes, zero_hz);
}

ChannelFit fit_channel(const StartSpectrum& spectrum, const SourceInfo& info, double carrier_hz,
                       double bandwidth, bool given, std::vector<std::string>& notes,
                       double zero_hz) {
    ChannelFit fit;
    fit.bandwidth = bandwidth;
    if (info.real && (carrier_hz < fit.bandwidth || carrier_hz > info.rate / 2 - fit.bandwidth)) {
        // The default narrowed to what fits between the carrier and the band's ends; one
        // the user gave is theirs to change.
        const double fits = std::floor(std::min(carrier_hz, info.rate / 2 - carrier_hz));
        if (given || !(fits >= std::max(10.0, info.rate / widest_rate_to_bandwidth))) {
            fit.refused = "has its carrier at " + hz_text(carrier_hz) +
                          ", too near 0 Hz or half the rate for a channel " +
                          hz_text(fit.bandwidth) + " wide each side: give a smaller --bandwidth";
            return fit;
        }
        notes.push_back("the carrier at " + hz_text(std::round(carrier_hz)) +
                        " stands too near 0 Hz or half the rate for a channel " +
                        hz_text(fit.bandwidth) + " wide each side: the channel is " +
                        hz_text(fits) + " wide each side");
        fit.bandwidth = fits;
    }
    // This station's own sidebands, looked for wider than a channel given: a channel that
    // cuts them reads what is left of the modulation.
    const AroundCarrier around = around_carrier(
        spectrum, info, carrier_hz,
        std::min(std::max(fit.bandwidth, default_bandwidth), info.rate / (info.real ? 6 : 2.5)),
        2 * fit.bandwidth, band_edge * fit.bandwidth, zero_hz);
    fit.own = around.own;
    // Phase modulation of more than a radian on the tone raises the sidebands over the
    // carrier too, with lines beyond them on the tone's grid that no fade under a tone's two
    // sidebands makes: the carrier's line then holds too little of the power to be followed.
    if (fit.own && fit.own->strongest_dbc > deep_fade_dbc) {
        const std::string under = "has its carrier at " + hz_text(std::round(carrier_hz)) + " " +
                                  level_text(fit.own->strongest_dbc) + " dB under its sidebands " +
                                  hz_text(std::round(fit.own->strongest_hz)) + " either side";
        fit.refused = fit.own->phase_pattern
                          ? under +
                                ", with lines beyond them on the tone's grid as phase modulation "
                                "of more than a radian on the tone puts them: the carrier's "
                                "own line holds too little of the station's power to be "
                                "followed and measured"
                          : under +
                                ": a carrier in a deep fade (two paths, selective fading), "
                                "whose envelope as received holds no figure of the modulation "
                                "sent: measure a stretch out of the fade";
        return fit;
    }
    if (fit.own && fit.own->strongest_dbc > faded_carrier_dbc)
        notes.push_back("the sidebands " + hz_text(std::round(fit.own->strongest_hz)) +
                        " either side stand at " + level_text(fit.own->strongest_dbc) +
                        " dBc, more than a modulation of up to 140 % puts there: the carrier "
                        "stands in a fade under its sidebands (two paths, selective fading), or "
                        "the modulation goes far past 100 %, or phase modulation on the tone "
                        "raises them; the figures are of the envelope as received");
    if (given && fit.own && fit.own->strongest_hz > band_edge * fit.bandwidth)
        notes.push_back("the station's tone at " + hz_text(std::round(fit.own->strongest_hz)) +
                        " lies outside the channel of " + hz_text(fit.bandwidth) +
                        " each side: the figures read only what is left of the modulation; "
                        "give a --bandwidth of " +
                        hz_text(std::ceil(fit.own->farthest_hz)) + " or more");
    if (around.image_dbc) {
        double points = rides_points(*around.image_dbc);
        // Where the carrier's own image falls in the channel (a carrier near 0 Hz), it
        // rides there with the images of the sidebands, on this station's lines or beside
        // them: as far under them all as the strongest image seen stands under its line.
        if (2 * std::fabs(carrier_hz - zero_hz) <= band_edge * fit.bandwidth) {
            const double sidebands = fit.own ? 2 * std::pow(10.0, fit.own->strongest_dbc / 20) : 1;
            points = std::max(points, rides_points(*around.image_under_db) * (1 + sidebands));
        }
        fit.rides_points = std::max(fit.rides_points, points);
        notes.push_back(
            "the receiver's image of this station about 0 Hz (its I and Q unequal) "
            "stands in the channel at " +
            level_text(*around.image_dbc) + " dBc (" + level_text(-*around.image_under_db) +
            " dB under the line it mirrors): no other carrier, but it rides on the figures by up "
            "to " +
            points_text(points) + " points, which their uncertainty holds");
    }
    // Another station inside the channel (or in its filter's edge) rides on the envelope:
    // the default channel is narrowed to leave it out, one given is warned of. Narrowed
    // below this station's own modulation, it would measure what is left of that: a weak
    // one is then left in, its beat held by the uncertainty; a strong one refuses.
    if (const std::optional<OtherCarrier>& other = around.other) {
        const double leaves_out = std::floor(std::fabs(other->nearest_hz) / 2);
        const bool cuts_own = leaves_out < 10 || (fit.own && fit.own->farthest_hz > leaves_out);
        const std::string what = "another carrier " + hz_text(std::round(other->offset_hz)) +
                                 " from this one, at " + level_text(other->level_db) + " dBc, ";
        const std::string own_reach = fit.own ? "this station's own modulation, which reaches " +
                                                    hz_text(std::round(fit.own->farthest_hz))
                                              : "this station's own modulation";
        const std::string nearest = std::round(other->nearest_hz) == std::round(other->offset_hz)
                                        ? ""
                                        : ", its nearest line standing " +
                                              hz_text(std::round(other->nearest_hz)) +
                                              " from this one";
        const std::string why =
            leaves_out >= 10 ? "a channel narrow enough to leave it out (" + hz_text(leaves_out) +
                                   " each side" + nearest + ") would cut " + own_reach
                             : "no channel leaves it out without cutting " + own_reach;
        // What rides on the figures is what the channel lets through of it.
        const double points = rides_points(other->in_channel_db);
        // Where the filter's edge holds it down, how far the channel lets it in.
        const std::string passed = other->level_db - other->in_channel_db < 1
                                       ? ""
                                       : ", the channel's filter passing it at " +
                                             level_text(other->in_channel_db) + " dBc";
        const std::string where =
            nearest.empty() && passed.empty() ? "" : " (" + (nearest + passed).substr(2) + ")";
        if (given && !cuts_own) {
            notes.push_back(what + "reaches the channel of " + hz_text(fit.bandwidth) +
                            " each side" + where + ", and the figures with it: a --bandwidth of " +
                            hz_text(leaves_out) + " leaves it out");
        } else if (given || (cuts_own && other->in_channel_db <= weakest_left_in_dbc)) {
            // A channel given is the user's: the note says what it lets in.
            if (!given) fit.rides_points = std::max(fit.rides_points, points);
            notes.push_back(what + "reaches the channel" +
                            (given ? " of " + hz_text(fit.bandwidth) + " each side" : "") +
                            ", and " + why + ": it rides on the figures by up to " +
                            points_text(points) + " points" +
                            (given ? "" : ", which their uncertainty holds"));
        } else if (cuts_own) {
            fit.refused = what + "reaches the channel, and " + why +
                          ": the figures cannot be trusted (a --bandwidth given measures them "
                          "with the other carrier in)";
            return fit;
        } else {
            notes.push_back(what + "would reach the channel: it is narrowed to " +
                            hz_text(leaves_out) + " each side");
            fit.bandwidth = leaves_out;
        }
    }
    if (std::fabs(carrier_hz - zero_hz) < 2 * fit.bandwidth)
        fit.zero_twin_dbc = around.zero_twin_dbc;
    if (!info.real && std::fabs(carrier_hz) + fit.bandwidth > info.rate / 2) {
        // Past the edge stands the band's other end: the default is kept within the band
        // where the station's own sidebands fit in it; one given is the user's.
        const double fits = std::floor(info.rate / 2 - std::fabs(carrier_hz));
        if (!given && fits >= std::max(10.0, info.rate / widest_rate_to_bandwidth) &&
            !(fit.own && fit.own->farthest_hz > fits)) {
            notes.push_back("the carrier at " + hz_text(std::round(carrier_hz)) +
                            " stands too near the edge of the recorded band for a channel " +
                            hz_text(fit.bandwidth) + " wide each side: the channel is " +
                            hz_text(fits) + " wide each side");
            fit.bandwidth = fits;
        } else {
            notes.push_back(
                "the channel reaches past the edge of the recorded band: the "
                "sidebands there read low; give a smaller --bandwidth");
        }
    }
    if (info.eight_bit && std::fabs(carrier_hz) < fit.bandwidth)
        notes.push_back("the carrier lies within " + hz_text(fit.bandwidth) +
                        " of 0 Hz, where an 8-bit receiver's DC spike sits: tune off centre");

    return fit;
}

}  // namespace tvx::signal
