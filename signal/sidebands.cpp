#include "signal/sidebands.h"

#include <algorithm>
#include <cmath>

namespace tvx::signal {

namespace {

constexpr int lobe = 3;  // bins each side of a peak that hold its power under the window
constexpr std::size_t smallest_fft = 512;
constexpr std::size_t largest_fft = 65536;

std::size_t wrap(std::ptrdiff_t k, std::size_t n) {
    const auto size = static_cast<std::ptrdiff_t>(n);
    return static_cast<std::size_t>(((k % size) + size) % size);
}

}  // namespace

SidebandStats::SidebandStats(double rate, double tone_hz, double part_hz)
    : rate_(rate), tone_hz_(tone_hz) {
    // Long enough that carrier and sidebands lie periods_needed bins apart, and another
    // tone's sidebands beyond the window's lobe.
    needed_ = static_cast<std::uint64_t>(std::ceil(periods_needed * rate / tone_hz));
    if (part_hz > 0)
        needed_ =
            std::max(needed_, static_cast<std::uint64_t>(std::ceil(parted_bins * rate / part_hz)));
    size_ = smallest_fft;
    while (size_ < needed_ && size_ < largest_fft) size_ *= 2;
}

double SidebandStats::lowest_tone(double rate) {
    return periods_needed * rate / static_cast<double>(largest_fft);
}

std::uint64_t SidebandStats::samples_needed() const {
    return needed_;
}

void SidebandStats::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
}

std::uint64_t SidebandStats::needed_until() const {
    if (end_ == UINT64_MAX) return end_;
    const std::uint64_t hop = size_ / 2;
    const std::uint64_t last_start = (end_ - 1) / hop * hop;
    return last_start + size_;
}

void SidebandStats::push(const Sample* y, std::size_t n, std::uint64_t first) {
    const std::uint64_t hop = size_ / 2;
    if (recent_.empty()) recent_first_ = first;
    recent_.insert(recent_.end(), y, y + n);
    // Spectra start on multiples of the hop.
    if (const std::uint64_t off = recent_first_ % hop; off != 0) {
        const std::uint64_t drop = std::min<std::uint64_t>(hop - off, recent_.size());
        recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(drop));
        recent_first_ += drop;
    }
    while (recent_.size() >= size_) {
        if (recent_first_ >= begin_ && recent_first_ < end_)
            add_spectrum(recent_.data(), size_, size_);
        recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(hop));
        recent_first_ += hop;
    }
}

void SidebandStats::add_spectrum(const Sample* segment, std::size_t length, std::size_t fft_size) {
    if (!window_ || window_->size() != length)
        window_ = std::make_shared<std::vector<float>>(hann(length));
    if (!fft_ || fft_->size() != fft_size) fft_ = std::make_shared<Fft>(fft_size);
    const std::vector<float>& w = *window_;
    std::vector<Sample> in(fft_size), out(fft_size);
    for (std::size_t i = 0; i < length; ++i) in[i] = segment[i] * w[i];
    fft_->forward(in.data(), out.data());
    std::vector<double> p(fft_size);
    for (std::size_t i = 0; i < fft_size; ++i) p[i] = std::norm(out[i]);
    const double bins_per_hz = static_cast<double>(fft_size) / rate_;
    const double tone_bins = tone_hz_ * bins_per_hz;
    // The carrier near 0 Hz: within a third of the way to the sidebands.
    const auto reach = static_cast<std::ptrdiff_t>(tone_bins / 3);
    std::ptrdiff_t carrier = 0;
    for (std::ptrdiff_t k = -reach; k <= reach; ++k)
        if (p[wrap(k, fft_size)] > p[wrap(carrier, fft_size)]) carrier = k;
    // What noise lies under a peak: the spectrum's median, a bin at a time.
    std::vector<double> sorted = p;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(fft_size / 2),
                     sorted.end());
    const double noise = sorted[fft_size / 2] * (2 * lobe + 1);
    const auto power_at = [&](double centre) {
        const auto k = static_cast<std::ptrdiff_t>(std::lround(centre));
        double sum = 0;
        for (std::ptrdiff_t d = -lobe; d <= lobe; ++d) sum += p[wrap(k + d, fft_size)];
        return std::max(0.0, sum - noise);
    };
    carrier_ += power_at(static_cast<double>(carrier));
    lsb_ += power_at(static_cast<double>(carrier) - tone_bins);
    usb_ += power_at(static_cast<double>(carrier) + tone_bins);
    ++spectra_;
}

void SidebandStats::merge(const SidebandStats& later) {
    carrier_ += later.carrier_;
    lsb_ += later.lsb_;
    usb_ += later.usb_;
    spectra_ += later.spectra_;
}

std::optional<SidebandLevels> SidebandStats::levels() const {
    std::size_t spectra = spectra_;
    double carrier = carrier_, lsb = lsb_, usb = usb_;
    if (spectra == 0) {
        // Shorter than one spectrum, but long enough: one spectrum over all of it.
        if (recent_.size() < samples_needed()) return std::nullopt;
        SidebandStats once = *this;
        std::size_t fft = smallest_fft;
        while (fft < recent_.size()) fft *= 2;
        once.add_spectrum(recent_.data(), recent_.size(), fft);
        spectra = once.spectra_;
        carrier = once.carrier_;
        lsb = once.lsb_;
        usb = once.usb_;
    }
    if (!(carrier > 0)) return std::nullopt;
    SidebandLevels l;
    l.spectra = spectra;
    const auto dbc = [&](double p) {
        return 10 * std::log10(std::max(p, carrier * 1e-30) / carrier);
    };
    l.lsb_dbc = dbc(lsb);
    l.usb_dbc = dbc(usb);
    return l;
}

}  // namespace tvx::signal
