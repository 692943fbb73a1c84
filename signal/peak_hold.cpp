#include "signal/peak_hold.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "signal/plan.h"
#include "signal/recording.h"
#include "signal/tasks.h"

namespace tvx::signal {

namespace {

// Padding the FFT to this many times the window keeps a line between bins within 0.45 dB.
constexpr double least_padding = 1.75;
constexpr std::size_t smallest_window = 16;
// The largest FFT: a piece then holds some 8 MB, and the spectrum some 6 MB.
constexpr std::size_t largest_size = std::size_t{1} << 18;
// What the pieces may take between them, within the program's 64 MB.
constexpr std::size_t pieces_memory = std::size_t{24} << 20;
constexpr std::size_t block = 16384;
constexpr unsigned batch_frames = 64;
// A stretch of frames worth a thread of its own.
constexpr std::uint64_t smallest_piece = std::uint64_t{1} << 22;

std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    return text;
}

double power_db(double p) {
    return 10 * std::log10(std::max(p, 1e-30));
}

}  // namespace

PeakHoldPlan plan_peak_hold(double rate, double rbw, bool real) {
    if (!(rbw > 0) || !std::isfinite(rbw)) throw WrongUse("--rbw must be above 0 Hz");
    PeakHoldPlan p;
    p.rate = rate;
    p.rbw = rbw;
    p.real = real;
    const double window = std::round(hann_width * rate / rbw);
    if (window < smallest_window)
        throw WrongUse("a resolution of " + hz_text(rbw) + " is too coarse for " + rate_text(rate) +
                       " samples a second");
    if (least_padding * window > static_cast<double>(largest_size)) {
        const double finest = hann_width * rate * least_padding / static_cast<double>(largest_size);
        throw WrongUse("a resolution of " + hz_text(rbw) + " is finer than " + rate_text(rate) +
                       " samples a second can hold in memory: " + hz_text(std::ceil(finest)) +
                       " or more");
    }
    p.window = static_cast<std::size_t>(window);
    p.size = power_of_two_below(static_cast<std::size_t>(std::ceil(least_padding * window)));
    if (static_cast<double>(p.size) < least_padding * window) p.size *= 2;
    p.hop = p.window / 2;
    p.taps = hann(p.window);
    double sum = 0;
    for (const float w : p.taps) sum += w;
    for (float& w : p.taps) w = static_cast<float>(w / sum);
    return p;
}

PeakHold::PeakHold(const PeakHoldPlan& plan)
    : plan_(plan),
      fft_(plan.size),
      re_(plan.size),
      im_(plan.size),
      peak_(plan.size, 0.0f),
      batch_(plan.size, 0.0f),
      sum_(plan.size, 0.0) {}

void PeakHold::push(const Sample* x, std::size_t n) {
    pending_.insert(pending_.end(), x, x + n);
    const std::size_t w = plan_.window;
    while (pending_.size() - used_ >= w) {
        const Sample* s = pending_.data() + used_;
        const float* taps = plan_.taps.data();
        for (std::size_t i = 0; i < w; ++i) {
            re_[i] = s[i].real() * taps[i];
            im_[i] = s[i].imag() * taps[i];
        }
        std::fill(re_.begin() + static_cast<std::ptrdiff_t>(w), re_.end(), 0.0f);
        std::fill(im_.begin() + static_cast<std::ptrdiff_t>(w), im_.end(), 0.0f);
        fft_.forward(re_, im_);
        const float* re = re_.data();
        const float* im = im_.data();
        float* peak = peak_.data();
        float* batch = batch_.data();
#pragma omp simd
        for (std::size_t k = 0; k < plan_.size; ++k) {
            const float p = re[k] * re[k] + im[k] * im[k];
            peak[k] = std::max(peak[k], p);
            batch[k] += p;
        }
        ++frames_;
        // The sums in float for a few frames at a time, which the loop above keeps fast, and
        // in double across them, which keeps an hour's sum exact enough.
        if (++batched_ == batch_frames) flush();
        used_ += plan_.hop;
    }
    if (used_ > block) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ = 0;
    }
}

void PeakHold::flush() {
    for (std::size_t k = 0; k < sum_.size(); ++k) sum_[k] += batch_[k];
    std::fill(batch_.begin(), batch_.end(), 0.0f);
    batched_ = 0;
}

std::vector<double> PeakHold::sum() const {
    std::vector<double> all = sum_;
    for (std::size_t k = 0; k < all.size(); ++k) all[k] += batch_[k];
    return all;
}

void PeakHold::merge(const PeakHold& other) {
    const std::vector<double> theirs = other.sum();
    flush();
    for (std::size_t k = 0; k < peak_.size(); ++k) {
        peak_[k] = std::max(peak_[k], other.peak_[k]);
        sum_[k] += theirs[k];
    }
    frames_ += other.frames_;
}

std::size_t Spectrum::bin_at(double f) const {
    return static_cast<std::size_t>(std::lower_bound(hz.begin(), hz.end(), f) - hz.begin());
}

Spectrum spectrum_of(const PeakHoldPlan& plan, const PeakHold& held) {
    Spectrum s;
    s.rbw = plan.rbw;
    s.bin_hz = plan.bin_hz();
    s.frames = held.frames();
    const std::size_t m = plan.size;
    // From -rate/2 up, or from 0 Hz for a real signal, whose other half is its mirror.
    const std::size_t first = plan.real ? 0 : m / 2;
    const std::size_t count = plan.real ? m / 2 + 1 : m;
    const double frames = static_cast<double>(std::max<std::uint64_t>(1, held.frames()));
    // A real signal's line is half its amplitude at each sign.
    const double gain = plan.real ? 4 : 1;
    const std::vector<double> sum = held.sum();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = (first + i) % m;
        const double bin =
            k < m / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(m);
        s.hz.push_back(bin * plan.bin_hz());
        s.peak_db.push_back(power_db(gain * held.peak()[k]));
        s.mean_db.push_back(power_db(gain * sum[k] / frames));
    }
    return s;
}

Spectrum hold_recording(SampleSource& source, const PeakHoldPlan& plan, std::vector<Sample>&& start,
                        unsigned threads, const Progress& progress) {
    const std::optional<std::uint64_t> total = source.info().total;
    std::atomic<std::uint64_t> done{0};
    // Each piece holds its frame, its FFT's work and its sums.
    const std::size_t piece_bytes = 32 * plan.size + 8 * (plan.window + block);
    threads = std::min<unsigned>(
        threads, static_cast<unsigned>(std::max<std::size_t>(1, pieces_memory / piece_bytes)));
    const bool apart = total && *total >= 2 * smallest_piece && threads > 1 &&
                       *total >= plan.window && source.range(0, 1) != nullptr;
    // Each task starts afresh when it runs again (one that found no memory does).
    const auto feed = [&done](SampleSource& from, PeakHold& into) {
        std::uint64_t fed = 0;
        try {
            std::vector<Sample> in(block);
            while (const std::size_t n = from.read(in.data(), block)) {
                into.push(in.data(), n);
                done += n;
                fed += n;
            }
        } catch (...) {
            done -= fed;  // to be read again
            throw;
        }
    };
    std::vector<std::unique_ptr<PeakHold>> pieces;
    std::vector<std::uint64_t> clipped;
    std::vector<std::function<void()>> tasks;
    if (apart) {
        // Each piece owns a share of the frames, and reads from its first frame's first
        // sample to its last frame's last.
        start = {};
        const std::uint64_t frames = (*total - plan.window) / plan.hop + 1;
        const std::uint64_t count = std::min<std::uint64_t>(2 * threads, *total / smallest_piece);
        pieces.resize(count);
        clipped.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t a = frames * i / count, b = frames * (i + 1) / count;
            const std::uint64_t first = a * plan.hop;
            const std::uint64_t last = b > a ? (b - 1) * plan.hop + plan.window : first;
            tasks.push_back([&, i, first, last] {
                std::unique_ptr<SampleSource> from = source.range(first, last - first);
                auto held = std::make_unique<PeakHold>(plan);
                feed(*from, *held);
                pieces[i] = std::move(held);
                clipped[i] = from->seen().clipped;
            });
        }
    } else {
        pieces.push_back(std::make_unique<PeakHold>(plan));
        tasks.push_back([&] {
            pieces.front()->push(start.data(), start.size());
            done += start.size();
            feed(source, *pieces.front());
        });
    }
    run_tasks(tasks, apart ? threads : 1, [&] { progress(done, total); });

    PeakHold& all = *pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) all.merge(*pieces[i]);
    Spectrum s = spectrum_of(plan, all);
    s.samples = apart ? *total : source.seen().samples;
    s.clipped = apart ? 0 : source.seen().clipped;
    for (const std::uint64_t c : clipped) s.clipped += c;
    s.partial_end = source.seen().partial_end;
    s.seconds = static_cast<double>(s.samples) / plan.rate;
    if (all.frames() == 0)
        throw BadInput("is too short: " + count_text(s.samples, "sample") + ", and one " +
                       std::to_string(static_cast<long>(plan.rbw)) + " Hz frame takes " +
                       std::to_string(plan.window));
    return s;
}

}  // namespace tvx::signal
