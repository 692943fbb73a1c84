#include "signal/plan.h"

#include <cmath>
#include <cstdio>

#include "signal/recording.h"

namespace tvx::signal {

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
        throw BadInput("is too short: " + std::to_string(samples.size()) +
                       " samples, and finding the carrier takes at least " +
                       std::to_string(smallest));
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

}  // namespace tvx::signal
