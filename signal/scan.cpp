#include "signal/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <iterator>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <utility>

#include "signal/bank.h"
#include "signal/fft.h"
#include "signal/plan.h"
#include "signal/recording.h"
#include "signal/tasks.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
// The band's spectrum held beyond the start's blocks, for the slowest station: enough that
// those done looking at the start read on while the last ones look, and that one station
// held off its core a moment holds the others back less (16 MB, 128 blocks at 2.4 MS/s).
constexpr std::size_t held_ahead_bytes = std::size_t{16} << 20;
constexpr std::size_t fewest_held_ahead = 16, most_held_ahead = 128;
constexpr std::size_t largest_fft = 65536;
constexpr int lobe = 3;  // bins each side that hold a line's power under the window
// A candidate's C/N in its channel, from the band's spectrum, may stand this far under the
// least asked: the channel's own measurement decides.
constexpr double search_margin_db = 10;
// A carrier on the grid stands within this share of the spacing of its channel.
constexpr double grid_tolerance = 0.05;
// Two candidates that lead to carriers this near are one station.
constexpr double same_station_hz = 50;
// A receiver's image of a station (its I and Q a little unequal) stands at least this far
// under it, as measure takes a mirror to be one; and that much of its modulation, at the
// least, is the station's mirrored.
constexpr double image_db = 20;
constexpr double image_share = 0.5;
constexpr unsigned most_heaps = 4;
// Stations that look at their start at once, where measure holds its spectra, a few MB
// each: as many as there are cores, at the most.
constexpr unsigned most_looking = 16;
constexpr auto progress_every = std::chrono::milliseconds(250);

// The recording read once, on a thread of its own, and its spectrum block by block shared
// by every station's channel; a block goes once every station has had it, and the reading
// waits while the slowest is far behind, so that the memory stays bounded at any length.
class Shared {
  public:
    // Each block's spectrum is taken by a station that has it among those it was handed,
    // the first to come to it: stations handed the same blocks each take one that none has
    // begun, so that the transforms run on several threads at once, and each then waits
    // only for those still under way.
    struct Shareable {
        BankBlock block;
        std::atomic<int> state{0};  // raw, 1 being transformed, 2 its spectrum
        template <class Transform>
        void transform_unless_begun(Transform&& transform) {
            int raw = 0;
            if (!state.compare_exchange_strong(raw, 1, std::memory_order_acquire)) return;
            transform(block);
            state.store(2, std::memory_order_release);
            state.notify_all();
        }
        const BankBlock& spectrum() {
            for (int s = state.load(std::memory_order_acquire); s != 2;
                 s = state.load(std::memory_order_acquire))
                state.wait(s, std::memory_order_acquire);
            return block;
        }
    };
    using Block = std::shared_ptr<Shareable>;
    Shared(SampleSource& source, const BankPlan& plan, std::size_t most_held)
        : source_(source), plan_(plan), most_held_(most_held) {}
    ~Shared() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        room_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // The start already read goes first, let go of once its blocks are made; the source is
    // read on after it.
    void start(std::shared_ptr<const std::vector<Sample>> begun) {
        thread_ =
            std::thread([this, begun = std::move(begun)]() mutable { run(std::move(begun)); });
    }
    std::size_t attach() {
        const std::lock_guard<std::mutex> hold(lock_);
        readers_.push_back(0);
        return readers_.size() - 1;
    }
    void detach(std::size_t r) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            readers_[r] = gone;
            trim();
        }
        room_.notify_one();
    }
    // The reader's next blocks, a few at a time; none at the end.
    void next(std::size_t r, std::vector<Block>& out) {
        out.clear();
        std::unique_lock<std::mutex> hold(lock_);
        std::uint64_t& at = readers_[r];
        more_.wait(hold, [&] { return at < first_ + blocks_.size() || ended_; });
        if (at >= first_ + blocks_.size() && error_) std::rethrow_exception(error_);
        while (at < first_ + blocks_.size() && out.size() < batch)
            out.push_back(blocks_[at++ - first_]);
        if (trim()) {
            hold.unlock();
            room_.notify_one();
        }
    }
    std::uint64_t done() const { return done_; }
    Seen seen() {
        const std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }
    std::exception_ptr error() {
        const std::lock_guard<std::mutex> hold(lock_);
        return error_;
    }

  private:
    static constexpr std::uint64_t gone = UINT64_MAX;
    // Blocks handed on before the stations are woken, and taken by one at a time: dozens of
    // threads woken for every block would spend more on waking than on the work, and the
    // reader, which wakes them, would hold them all back.
    static constexpr std::size_t batch = 16;
    // Drops the blocks every station is past; true where any went.
    bool trim() {
        std::uint64_t slowest = first_ + blocks_.size();
        for (const std::uint64_t at : readers_) slowest = std::min(slowest, at);
        bool dropped = false;
        while (first_ < slowest && !blocks_.empty()) {
            blocks_.pop_front();
            ++first_;
            dropped = true;
        }
        return dropped;
    }
    // False where the scan is closing.
    bool hand_on(BankBlock&& b) {
        auto made = std::make_shared<Shareable>();
        made->block = std::move(b);
        if (made->block.spectrum) made->state.store(2, std::memory_order_relaxed);
        std::unique_lock<std::mutex> hold(lock_);
        if (blocks_.size() >= most_held_) {
            // The stations behind may be waiting for those not yet woken for.
            more_.notify_all();
            room_.wait(hold, [&] { return closing_ || blocks_.size() < most_held_; });
        }
        if (closing_) return false;
        blocks_.push_back(std::move(made));
        if (++unannounced_ < batch) return true;
        unannounced_ = 0;
        hold.unlock();
        more_.notify_all();
        return true;
    }
    void run(std::shared_ptr<const std::vector<Sample>> begun) {
        try {
            BankInput input(plan_, false);
            bool open = true;
            const auto sink = [&](BankBlock&& b) { open = open && hand_on(std::move(b)); };
            // Every station wants the start's blocks at once, in the same order: their
            // spectra are taken on every core first, where one at a time would keep all but
            // one station waiting.
            for (BankBlock& b : input.push_all(begun->data(), begun->size())) sink(std::move(b));
            done_ += begun->size();
            begun.reset();
            std::vector<Sample> in(block);
            while (open) {
                const std::size_t n = source_.read(in.data(), in.size());
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    seen_ = source_.seen();
                }
                if (n == 0) break;
                input.push(in.data(), n, sink);
                done_ += n;
            }
            if (open) input.finish(sink);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            error_ = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
        }
        more_.notify_all();
    }

    SampleSource& source_;
    const BankPlan& plan_;
    std::size_t most_held_;
    std::mutex lock_;
    std::condition_variable more_, room_;
    std::deque<Block> blocks_;
    std::uint64_t first_ = 0;             // the number of the first block held
    std::vector<std::uint64_t> readers_;  // the next block of each
    std::size_t unannounced_ = 0;
    bool ended_ = false, closing_ = false;
    std::exception_ptr error_;
    Seen seen_;
    std::atomic<std::uint64_t> done_{0};
    std::thread thread_;
};

// Lets a few stations at a time look at their start, where measure holds its spectra.
class Gate {
  public:
    explicit Gate(unsigned open) : open_(open) {}
    void enter() {
        std::unique_lock<std::mutex> hold(lock_);
        free_.wait(hold, [&] { return open_ > 0; });
        --open_;
    }
    void leave() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ++open_;
        }
        free_.notify_one();
    }

  private:
    std::mutex lock_;
    std::condition_variable free_;
    unsigned open_;
};

// One station's channel out of the shared spectrum, as a recording of its own: its band
// moved down about the carrier, at the bank's rate.
class Tap : public SampleSource {
  public:
    // transform: a transform of the plan's size to copy, where making one is a sine and a
    // cosine for each of its points.
    Tap(Shared& shared, const BankPlan& plan, const SourceInfo& info, std::ptrdiff_t bin,
        const SplitFft& transform)
        : shared_(shared),
          id_(shared.attach()),
          channel_(plan, bin, info.real ? 2.0f : 1.0f),
          transform_(transform) {
        info_ = info;
        info_.rate = plan.out_rate();
        info_.real = false;
        // Its samples are the filter's, no longer the converter's steps, and the
        // receiver's DC offset is taken away with the channel.
        info_.eight_bit = false;
        if (info.centre_hz) info_.centre_hz = *info.centre_hz + channel_.shift_hz();
        if (info.total) info_.total = plan.outputs_of(*info.total);
    }
    ~Tap() override {
        leave_gate();
        shared_.detach(id_);
    }
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;
    double shift_hz() const { return channel_.shift_hz(); }
    void take_away(Sample dc) { channel_.take_away(dc); }
    // Let go of on the first read after the start: the station's look at it is over.
    void hold_gate(Gate& gate) {
        gate.enter();
        gate_ = &gate;
    }
    // A block's outputs at a time, whatever the blocks that have come, so that what the
    // station is handed, read by read, is the same from run to run.
    std::size_t read(Sample* out, std::size_t max) override {
        leave_gate();
        while (at_ == ready_.size()) {
            ready_.clear();
            at_ = 0;
            if (next_ == blocks_.size()) {
                next_ = 0;
                shared_.next(id_, blocks_);
                for (const Shared::Block& b : blocks_)
                    b->transform_unless_begun([&](BankBlock& raw) {
                        // Copied on the station's own thread, and only where it is needed.
                        if (!fft_) fft_.emplace(transform_);
                        to_spectrum(raw, *fft_);
                    });
            }
            if (blocks_.empty()) {
                // The shares of the whole recording's, in this channel's samples.
                const Seen all = shared_.seen();
                seen_.partial_end = all.partial_end;
                seen_.clipped = all.samples > 0 ? all.clipped * seen_.samples / all.samples : 0;
                return 0;
            }
            const Shared::Block b = std::move(blocks_[next_++]);
            channel_.take(b->spectrum(), ready_);
        }
        const std::size_t n = std::min(max, ready_.size() - at_);
        std::copy_n(ready_.data() + at_, n, out);
        at_ += n;
        seen_.samples += n;
        return n;
    }
    void watch(int) override {}

  private:
    void leave_gate() {
        if (gate_) gate_->leave();
        gate_ = nullptr;
    }
    Shared& shared_;
    std::size_t id_;
    BankChannel channel_;
    const SplitFft& transform_;
    std::optional<SplitFft> fft_;
    std::vector<Shared::Block> blocks_;
    std::size_t next_ = 0;  // of blocks_, the first not yet taken
    std::vector<Sample> ready_;
    std::size_t at_ = 0;
    Gate* gate_ = nullptr;
};

double db(double power) {
    return 10 * std::log10(std::max(power, 1e-300));
}

// The band's mean spectrum over the start, bin 0 first (the one measure looks at for each
// station's neighbours), and its noise in a bin: the median, against the mean of the
// noise-only bins that it stands for.
struct Band {
    std::vector<double> power;
    double noise = 0;
    double bin_hz = 0;
};

Band band_of(const StartSpectrum& s, double rate) {
    Band b;
    b.power = s.power;
    b.bin_hz = rate / static_cast<double>(s.size());
    std::vector<double> sorted = b.power;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    b.noise = *middle / std::pow(1 - 1 / (9 * static_cast<double>(s.segments)), 3);
    return b;
}

// The band's spectrum in a few thousand points, each the highest of its bins, so that no
// carrier is lost between them; a line's level, as its bin under the Hann window gives it.
void spectrum_of(const Band& b, const SourceInfo& info, ScanResult& result) {
    constexpr std::size_t points = 4096;
    const std::size_t size = b.power.size();
    const std::size_t each = std::max<std::size_t>(1, size / points);
    const double full = static_cast<double>(size) * static_cast<double>(size) / 4;
    const auto first = info.real ? std::ptrdiff_t{0} : -static_cast<std::ptrdiff_t>(size / 2);
    const auto last = static_cast<std::ptrdiff_t>(size / 2);
    for (std::ptrdiff_t k = first; k + static_cast<std::ptrdiff_t>(each) <= last;
         k += static_cast<std::ptrdiff_t>(each)) {
        double most = 0;
        for (std::size_t j = 0; j < each; ++j) {
            const auto at = static_cast<std::ptrdiff_t>(j) + k;
            most = std::max(
                most, b.power[static_cast<std::size_t>((at + static_cast<std::ptrdiff_t>(size)) %
                                                       static_cast<std::ptrdiff_t>(size))]);
        }
        result.spectrum_hz.push_back((static_cast<double>(k) + static_cast<double>(each) / 2) *
                                     b.bin_hz);
        result.spectrum_dbfs.push_back(db(most / full) + (info.real ? 6.02 : 0));
    }
}

// A line's power under the window, and its C/N in a channel of the bandwidth each side.
double line_power(const Band& b, std::ptrdiff_t k) {
    const auto size = static_cast<std::ptrdiff_t>(b.power.size());
    double sum = 0;
    for (std::ptrdiff_t d = -lobe; d <= lobe; ++d)
        sum += b.power[static_cast<std::size_t>(((k + d) % size + size) % size)];
    return sum;
}
double line_cn_db(const Band& b, double hz, double bandwidth) {
    return db(line_power(b, std::lround(hz / b.bin_hz))) - db(b.noise * 2 * bandwidth / b.bin_hz);
}

// The offsets where a carrier may stand: each line that is the strongest within half the
// spacing either side, standing out enough that its channel may hold the C/N asked; with a
// grid, also the strongest line within the window of each channel, where a weaker carrier
// stands near a stronger one's sideband. A carrier off the grid is still one: it is
// measured where it stands, and said to be off.
std::vector<double> candidates(const Band& b, const SourceInfo& info, std::optional<double> centre,
                               const ScanSettings& s, double bandwidth) {
    const auto size = static_cast<std::ptrdiff_t>(b.power.size());
    const auto at = [&](std::ptrdiff_t k) {
        return b.power[static_cast<std::size_t>((k % size + size) % size)];
    };
    const double lowest = info.real ? bandwidth : -info.rate / 2 + bandwidth;
    const double highest = info.rate / 2 - bandwidth;
    const auto stands_out = [&](std::ptrdiff_t k) {
        return line_cn_db(b, static_cast<double>(k) * b.bin_hz, bandwidth) >=
               s.min_cn_db - search_margin_db;
    };
    const auto strongest_near = [&](std::ptrdiff_t k, std::ptrdiff_t half_width) {
        std::ptrdiff_t best = k;
        for (std::ptrdiff_t j = k - half_width; j <= k + half_width; ++j)
            if (at(j) > at(best)) best = j;
        return best;
    };
    std::vector<double> found;
    const auto keep = [&](std::ptrdiff_t k) {
        const double hz = static_cast<double>(k) * b.bin_hz;
        if (hz >= lowest && hz <= highest && (!centre || *centre + hz > 0) &&
            std::none_of(found.begin(), found.end(),
                         [&](double f) { return std::fabs(f - hz) < same_station_hz; }))
            found.push_back(hz);
    };
    if (centre) {
        const auto tolerance =
            static_cast<std::ptrdiff_t>(std::ceil(grid_tolerance * s.spacing / b.bin_hz));
        // No channel below 0 Hz: a centre under half the rate holds none there.
        for (double f = std::max(1.0, std::ceil((*centre + lowest) / s.spacing)) * s.spacing;
             f <= *centre + highest; f += s.spacing) {
            const auto k = static_cast<std::ptrdiff_t>(std::lround((f - *centre) / b.bin_hz));
            if (const std::ptrdiff_t best = strongest_near(k, tolerance); stands_out(best))
                keep(best);
        }
    }
    const auto half = static_cast<std::ptrdiff_t>(s.spacing / 2 / b.bin_hz);
    // The few lines that stand out first, then whether a stronger one stands near.
    for (std::ptrdiff_t k = -size / 2; k < size / 2; ++k)
        if (strongest_near(k, lobe) == k && stands_out(k) && strongest_near(k, half) == k) keep(k);
    std::sort(found.begin(), found.end());
    return found;
}

// A carrier, not a spur or the receiver's DC spike: its envelope moves by more than the
// noise in its channel can explain (a DC offset that may stand on the carrier moves no
// envelope: what the uncertainty holds of it is left aside).
bool modulated(const Measurement& m) {
    const EnvelopeFigures& e = m.envelope;
    if (!(e.e_car > 0)) return false;
    const double swing = std::max(e.e_max - e.e_car, e.e_car - e.e_min) / e.e_car * 100;
    return swing >= 1 &&
           swing > 2 * (std::max(m.positive_uncertainty, m.negative_uncertainty) - m.dc_points);
}

// How much of one channel's sidebands are another's mirrored, 0 to 1. A receiver's image
// of a station is the station conjugated: each of its sidebands the station's other one,
// line for line and in phase, as another station's never is. weak and strong: the two
// channels over the same stretch, moved down by their shifts; weak_carrier_hz: the weak
// one's carrier in its channel.
double mirrored_share(const std::vector<Sample>& weak, double weak_shift_hz, double weak_carrier_hz,
                      const std::vector<Sample>& strong, double strong_shift_hz, double rate,
                      double bandwidth) {
    const std::size_t n = std::min(weak.size(), strong.size());
    if (n < 256) return 0;
    const std::size_t size = std::min(largest_fft, power_of_two_below(n));
    const std::vector<float> w = hann(size);
    // The stronger one conjugated stands where the weaker does, once the two shifts are
    // taken back out.
    const double step = -2 * std::numbers::pi * (weak_shift_hz + strong_shift_hz) / rate;
    std::vector<Sample> a(size), b(size), fa(size), fb(size);
    for (std::size_t i = 0; i < size; ++i) {
        a[i] = weak[i] * w[i];
        const auto turn = std::polar(1.0, step * static_cast<double>(i));
        b[i] = Sample(std::conj(std::complex<double>(strong[i])) * turn) * w[i];
    }
    const Fft fft(size);
    fft.forward(a.data(), fa.data());
    fft.forward(b.data(), fb.data());
    const double bin_hz = rate / static_cast<double>(size);
    const auto carrier = static_cast<std::ptrdiff_t>(std::lround(weak_carrier_hz / bin_hz));
    const auto reach = static_cast<std::ptrdiff_t>(bandwidth / bin_hz);
    // Past the carrier's own lobe and what leaks from it.
    constexpr std::ptrdiff_t past_carrier = 8;
    std::complex<double> across = 0;
    double power_a = 0, power_b = 0;
    const auto size_s = static_cast<std::ptrdiff_t>(size);
    for (std::ptrdiff_t d = past_carrier; d <= reach; ++d)
        for (const std::ptrdiff_t k : {carrier - d, carrier + d}) {
            const auto at = static_cast<std::size_t>((k % size_s + size_s) % size_s);
            const std::complex<double> x(fa[at]), y(fb[at]);
            across += x * std::conj(y);
            power_a += std::norm(x);
            power_b += std::norm(y);
        }
    return power_a > 0 && power_b > 0 ? std::abs(across) / std::sqrt(power_a * power_b) : 0;
}

}  // namespace

ScanResult scan(SampleSource& source, const ScanSettings& settings, const Progress& progress) {
#ifdef __GLIBC__
    // Each station's thread would have a heap of its own, each keeping what it freed: a few
    // shared ones hold a third less and lose no time.
    mallopt(M_ARENA_MAX, static_cast<int>(most_heaps));
#endif
    ScanResult result;
    result.info = source.info();
    SourceInfo& info = result.info;
    if (!(info.rate > 0) || !std::isfinite(info.rate))
        throw BadInput("names no usable sample rate");
    // A real signal's 0 Hz is 0 Hz.
    const std::optional<double> centre = info.real ? info.centre_hz.value_or(0) : info.centre_hz;
    std::vector<std::string> ignored;
    try {
        result.bandwidth =
            bandwidth_for(info, settings.bandwidth.value_or(settings.spacing / 2), ignored);
    } catch (const WrongUse& e) {
        if (settings.bandwidth) throw;
        // The channel asked for is the spacing's, not a --bandwidth the user gave.
        std::string why = e.what();
        if (why.starts_with("--bandwidth ")) why.erase(0, std::string("--bandwidth ").size());
        throw WrongUse("--spacing " + hz_text(settings.spacing) +
                       " gives each channel half of it each side, and " + why +
                       ": give a --spacing of at most twice that, or a --bandwidth");
    }

    std::vector<Sample> start = read_search_start(source);
    // The band's spectrum as measure looks at it, once for the candidates and every
    // station's neighbours.
    const StartSpectrum whole = start_spectrum(start.data(), start.size());
    const Band band = band_of(whole, info.rate);
    const std::vector<double> offsets = candidates(band, info, centre, settings, result.bandwidth);
    spectrum_of(band, info, result);
    result.samples = start.size();
    if (offsets.empty()) return result;

    const BankPlan plan = plan_bank(info.rate, result.bandwidth);
    // Every station takes the start first, then looks at it: its blocks stay meanwhile.
    const std::size_t start_blocks = start.size() / plan.hop + 2;
    const std::size_t held_ahead = std::clamp(held_ahead_bytes / (plan.size * sizeof(Sample)),
                                              fewest_held_ahead, most_held_ahead);
    Shared shared(source, plan, start_blocks + held_ahead);
    std::vector<std::unique_ptr<Tap>> taps;
    const SplitFft transform(plan.size);
    for (const double f : offsets)
        taps.push_back(std::make_unique<Tap>(
            shared, plan, info, static_cast<std::ptrdiff_t>(std::lround(f / plan.bin_hz())),
            transform));
    const std::uint64_t start_outputs = plan.outputs_of(start.size());
    // Only a channel that holds 0 Hz has the receiver's DC offset in it, taken over the
    // whole start (its window of a million points on every core), and before any station
    // reads on: one that began late would hold all the others back.
    std::vector<std::size_t> at_zero;
    for (std::size_t i = 0; i < taps.size(); ++i)
        if (std::fabs(taps[i]->shift_hz()) < plan.out_rate() / 2) at_zero.push_back(i);
    run_parts(at_zero.size(), [&](std::size_t k) {
        const std::size_t i = at_zero[k];
        taps[i]->take_away(dc_offset(start.data(), start.size(), info, offsets[i]));
    });
    // The start, 8 MB at 2.4 MS/s, goes once the reader has cut it into blocks.
    shared.start(std::make_shared<const std::vector<Sample>>(std::move(start)));
    Gate gate(std::min(threads_to_use(0), most_looking));

    struct Outcome {
        std::optional<Measurement> m;
        bool neighbour = false;
        std::exception_ptr error;
        std::string refused;  // why measure took it for no carrier
        // Where another candidate stands at its mirror about 0 Hz: its channel over the
        // start, to tell a receiver's image from a station.
        std::vector<Sample> start;
        double shift_hz = 0;
    };
    std::vector<Outcome> outcomes(offsets.size());
    std::vector<bool> mirrored(offsets.size(), false);
    if (!info.real)
        for (std::size_t i = 0; i < offsets.size(); ++i)
            for (std::size_t j = 0; j < offsets.size(); ++j)
                if (i != j && std::fabs(offsets[i] + offsets[j]) <= 2 * band.bin_hz)
                    mirrored[i] = true;
    std::mutex lock;
    std::condition_variable finished;
    std::size_t running = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto work = [&, i] {
            try {
                Tap& tap = *taps[i];
                // The stations run side by side on every core: from here on each station's
                // parts run on its own thread.
                const PartsInLine in_line;
                std::vector<Sample> begun(start_outputs);
                std::size_t got = 0;
                while (got < begun.size()) {
                    const std::size_t n = tap.read(begun.data() + got, begun.size() - got);
                    if (n == 0) break;
                    got += n;
                }
                begun.resize(got);
                MeasureSettings ms;
                ms.bandwidth = result.bandwidth;
                ms.carrier_hz = offsets[i] - tap.shift_hz();
                ms.receiver_zero_hz = -tap.shift_hz();
                ms.eight_bit_receiver = info.eight_bit;
                ms.threads = 1;
                ms.start = &begun;
                tap.hold_gate(gate);
                Measurement m =
                    measure(tap, ms, [](std::uint64_t, std::optional<std::uint64_t>) {});
                // As of the whole recording again.
                m.info = info;
                m.carrier.hz += tap.shift_hz();
                // Another carrier at the very edge of the channel's reach is found in the
                // channel's finer spectrum where measure's of the whole band passes it by:
                // the band's spectrum, as measure looks at it, decides.
                const std::optional<OtherCarrier> other =
                    other_carrier(whole, info, m.carrier.hz, 2 * m.bandwidth);
                outcomes[i].neighbour = other.has_value();
                // Its words too: the channel's own spectrum, cut by the bank's edge, may
                // take a neighbour's sideband for a carrier.
                const auto another = [](const std::string& n) {
                    return n.rfind("another carrier", 0) == 0;
                };
                std::erase_if(m.notes, another);
                if (other) {
                    std::vector<std::string> said;
                    fit_channel(whole, info, m.carrier.hz, m.bandwidth, true, said);
                    std::copy_if(said.begin(), said.end(), std::back_inserter(m.notes), another);
                }
                m.carrier.cnr_db -= 10 * std::log10(static_cast<double>(plan.factor));
                outcomes[i].m = std::move(m);
                if (mirrored[i]) {
                    outcomes[i].start = std::move(begun);
                    outcomes[i].shift_hz = tap.shift_hz();
                }
            } catch (const BadInput& e) {
                // Not a carrier that can be measured: no station.
                outcomes[i].refused = e.what();
            } catch (...) {
                outcomes[i].error = std::current_exception();
            }
            taps[i].reset();  // the others read on without it
            const std::lock_guard<std::mutex> hold(lock);
            --running;
            finished.notify_one();
        };
        {
            const std::lock_guard<std::mutex> hold(lock);
            ++running;
        }
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            taps[i].reset();
            const std::lock_guard<std::mutex> hold(lock);
            --running;
            result.left_out.push_back(
                {offsets[i], "no thread could be had to measure the candidate at " +
                                 hz_text(std::round(offsets[i])) + ": it is left out"});
        }
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished.wait_for(hold, progress_every, [&] { return running == 0; })) {
            hold.unlock();
            progress(shared.done(), info.total);
            hold.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    progress(shared.done(), info.total);
    if (const std::exception_ptr e = shared.error()) std::rethrow_exception(e);
    for (const Outcome& o : outcomes)
        if (o.error) std::rethrow_exception(o.error);
    result.samples = shared.done();

    const auto where = [&](double hz) {
        return centre ? hz_text(std::round(*centre + hz)) : hz_text(std::round(hz));
    };
    std::vector<std::pair<double, std::string>> unlisted;
    const auto left_out = [&](double hz, const std::string& why) {
        unlisted.emplace_back(hz, why);
    };
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        Outcome& o = outcomes[i];
        if (!o.m) {
            if (!o.refused.empty()) left_out(offsets[i], o.refused);
            continue;
        }
        o.m->samples = result.samples;
        char text[96];
        if (!o.m->cn_db || *o.m->cn_db < settings.min_cn_db) {
            if (o.m->cn_db)
                std::snprintf(text, sizeof text,
                              "its C/N in its channel of %.0f Hz each side is %.1f dB, under the "
                              "%.0f dB asked",
                              o.m->bandwidth, *o.m->cn_db, settings.min_cn_db);
            else
                std::snprintf(text, sizeof text,
                              "no C/N could be read in its channel of %.0f Hz each side",
                              o.m->bandwidth);
            std::string why = text;
            for (const std::string& n : o.m->notes)
                if (n.rfind("another carrier", 0) == 0) why += ": " + n;
            left_out(o.m->carrier.hz, why);
            o.m.reset();
        } else if (!modulated(*o.m)) {
            o.m.reset();  // a spur or the receiver's DC spike
        } else if (centre) {
            const double f = *centre + o.m->carrier.hz;
            const double off = f - std::round(f / settings.spacing) * settings.spacing;
            if (std::fabs(off) > grid_tolerance * settings.spacing) {
                o.m->notes.push_back(
                    "the carrier stands off the grid of " + hz_text(settings.spacing) + " by " +
                    hz_text(std::round(std::fabs(off))) + (off > 0 ? " above" : " below") +
                    " its channel: measured where it stands");
            }
        }
    }
    // A line that stands well out of the noise is no station only with a word of why; but
    // a sideband is none to name: a stronger carrier stands at the centre of it and its
    // mirror, the other sideband.
    const auto level = [&](double hz) {
        return db(line_power(band, std::lround(hz / band.bin_hz)));
    };
    for (const auto& u : unlisted) {
        const double hz = u.first;  // a lambda's capture takes no structured binding
        const double cn = line_cn_db(band, hz, result.bandwidth);
        // At 0 Hz the band's line is the receiver's own DC, which the channel takes away.
        if (cn < settings.min_cn_db || std::fabs(hz) <= lobe * band.bin_hz) continue;
        const bool sideband = std::any_of(outcomes.begin(), outcomes.end(), [&](const Outcome& o) {
            if (!o.m) return false;
            const double c = o.m->carrier.hz, mirror = 2 * c - hz;
            return level(c) > level(hz) && std::fabs(level(mirror) - level(hz)) < image_db / 2;
        });
        if (sideband) continue;
        char text[64];
        std::snprintf(text, sizeof text, " (C/N %.1f dB in the band's spectrum)", cn);
        result.left_out.push_back(
            {hz, "the carrier at " + where(hz) + text + " is left out: " + u.second});
    }
    // A receiver's image of a station: at its mirror, far under it, its sidebands the
    // station's own mirrored.
    for (Outcome& weak : outcomes) {
        if (!weak.m || weak.start.empty()) continue;
        for (const Outcome& strong : outcomes) {
            if (&strong == &weak || !strong.m || strong.start.empty() ||
                std::fabs(weak.m->carrier.hz + strong.m->carrier.hz) >= same_station_hz)
                continue;
            const double under = strong.m->carrier.level_dbfs - weak.m->carrier.level_dbfs;
            if (under < image_db ||
                mirrored_share(weak.start, weak.shift_hz, weak.m->carrier.hz - weak.shift_hz,
                               strong.start, strong.shift_hz, plan.out_rate(),
                               weak.m->bandwidth) < image_share)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "%.0f dB", under);
            result.left_out.push_back(
                {weak.m->carrier.hz, "at " + where(weak.m->carrier.hz) +
                                         " stands only the receiver's image of the station at " +
                                         where(strong.m->carrier.hz) + ", " + text +
                                         " under it, its sidebands the station's mirrored (I and Q "
                                         "unequal): it is no station"});
            weak.m.reset();
            break;
        }
    }
    for (Outcome& o : outcomes) {
        if (!o.m) continue;
        const bool again =
            std::any_of(result.stations.begin(), result.stations.end(), [&](const ScanStation& s) {
                return std::fabs(s.m.carrier.hz - o.m->carrier.hz) < same_station_hz;
            });
        if (!again) result.stations.push_back({std::move(*o.m), o.neighbour});
    }
    std::sort(
        result.stations.begin(), result.stations.end(),
        [](const ScanStation& a, const ScanStation& b) { return a.m.carrier.hz < b.m.carrier.hz; });
    return result;
}

}  // namespace tvx::signal
