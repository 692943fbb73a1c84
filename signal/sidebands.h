// The dB method's levels from the channel: the carrier, now at 0 Hz, and the two sidebands
// at the tone's distance below and above it, each as the power under its peak in spectra
// of the channel averaged over the recording. Each spectrum finds the carrier again, so a
// carrier that drifts a little is followed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "signal/fft.h"
#include "signal/samples.h"

namespace tvx::signal {

struct SidebandLevels {
    double lsb_dbc = 0, usb_dbc = 0;
    std::size_t spectra = 0;
};

class SidebandStats {
  public:
    // part_hz: another tone this far from it, whose sidebands the spectra must part from
    // its own (a longer spectrum), where it is not 0.
    SidebandStats(double rate, double tone_hz, double part_hz = 0);
    // Takes the spectra that start in [begin, end).
    void set_range(std::uint64_t begin, std::uint64_t end);
    void push(const Sample* y, std::size_t n, std::uint64_t first);
    std::uint64_t needed_until() const;
    void merge(const SidebandStats& later);
    // Nothing when the recording is shorter than the periods of the tone they need.
    std::optional<SidebandLevels> levels() const;
    // Whether enough came for the levels, whatever they turned out to be.
    bool long_enough() const { return spectra_ > 0 || recent_.size() >= samples_needed(); }
    // The channel samples the levels need at the least.
    std::uint64_t samples_needed() const;
    // How far apart two lines must be for the spectra to tell them apart, in Hz.
    double resolution_hz() const { return rate_ / static_cast<double>(size_); }

    static constexpr int periods_needed = 8;
    // Lines this many bins apart lie beyond each other's lobe, where the powers are summed.
    static constexpr double parted_bins = 8;
    // The lowest tone whose sidebands the spectra can tell from the carrier at this rate.
    static double lowest_tone(double rate);

  private:
    void add_spectrum(const Sample* segment, std::size_t length, std::size_t fft_size);

    double rate_, tone_hz_;
    std::size_t size_;  // of each spectrum
    std::uint64_t needed_;
    std::uint64_t begin_ = 0, end_ = UINT64_MAX;
    std::shared_ptr<const std::vector<float>> window_;
    std::shared_ptr<const Fft> fft_;
    std::vector<Sample> recent_;  // the samples not yet in a spectrum, the oldest first
    std::uint64_t recent_first_ = 0;
    double carrier_ = 0, lsb_ = 0, usb_ = 0;
    std::size_t spectra_ = 0;
};

}  // namespace tvx::signal
