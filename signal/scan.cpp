#include "signal/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "signal/fft.h"
#include "signal/plan.h"
#include "signal/recording.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
// Samples held for the slowest station, 2 MB; and while the start is kept, the start
// beside them (at most 2^20 samples, as read_search_start reads it).
constexpr std::uint64_t held_ahead = std::uint64_t{1} << 18;
constexpr std::uint64_t longest_start = std::uint64_t{1} << 20;
constexpr std::size_t largest_fft = 65536;
constexpr int lobe = 3;  // bins each side that hold a line's power under the window
// A candidate's C/N in its channel, from the band's spectrum, may stand this far under the
// least asked: the channel's own measurement decides.
constexpr double search_margin_db = 10;
// A carrier on the grid stands within this share of the spacing of its channel.
constexpr double grid_tolerance = 0.05;
// Two candidates that lead to carriers this near are one station.
constexpr double same_station_hz = 50;
constexpr auto progress_every = std::chrono::milliseconds(250);

// The recording read once, on a thread of its own, its blocks handed to every station's
// channel; a block goes once every station has had it, and the reading waits while the
// slowest is far behind, so that the memory stays bounded at any length. Until the start
// is let go every block stays, for the stations that begin at sample 0 once it is searched.
class Shared {
  public:
    explicit Shared(SampleSource& source) : source_(source) {}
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

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // A reader from sample `first` on, within what is held.
    std::size_t attach(std::uint64_t first = 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        Reader r;
        r.block = first_;
        for (std::uint64_t left = first; left > 0 && r.block - first_ < blocks_.size();) {
            const std::size_t size = blocks_[r.block - first_].size();
            if (left < size) {
                r.at = left;
                break;
            }
            left -= size;
            ++r.block;
        }
        readers_.push_back(r);
        return readers_.size() - 1;
    }
    void detach(std::size_t r) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            readers_[r].on = false;
            trim();
        }
        room_.notify_all();
    }
    void let_go_of_start() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            keep_ = false;
            trim();
        }
        room_.notify_all();
    }
    std::size_t read(std::size_t r, Sample* out, std::size_t max) {
        std::unique_lock<std::mutex> hold(lock_);
        Reader& me = readers_[r];
        more_.wait(hold, [&] { return me.block < first_ + blocks_.size() || ended_; });
        if (me.block >= first_ + blocks_.size()) {
            if (error_) std::rethrow_exception(error_);
            return 0;
        }
        const std::vector<Sample>& b = blocks_[me.block - first_];
        const std::size_t n = std::min(max, b.size() - me.at);
        std::copy_n(b.data() + me.at, n, out);
        me.at += n;
        if (me.at == b.size()) {
            ++me.block;
            me.at = 0;
            if (trim()) {
                hold.unlock();
                room_.notify_all();
            }
        }
        return n;
    }
    std::uint64_t done() const { return done_; }
    Seen seen() {
        const std::lock_guard<std::mutex> hold(lock_);
        return seen_;
    }

  private:
    struct Reader {
        std::uint64_t block = 0;
        std::size_t at = 0;
        bool on = true;
    };
    // Drops the blocks every station is past; true where any went.
    bool trim() {
        if (keep_) return false;
        std::uint64_t slowest = first_ + blocks_.size();
        for (const Reader& r : readers_)
            if (r.on) slowest = std::min(slowest, r.block);
        bool dropped = false;
        while (first_ < slowest) {
            held_ -= blocks_.front().size();
            blocks_.pop_front();
            ++first_;
            dropped = true;
        }
        return dropped;
    }
    void run() {
        try {
            for (;;) {
                {
                    std::unique_lock<std::mutex> hold(lock_);
                    room_.wait(hold, [&] {
                        return closing_ || held_ < (keep_ ? longest_start : 0) + held_ahead;
                    });
                    if (closing_) return;
                }
                std::vector<Sample> b(block);
                const std::size_t n = source_.read(b.data(), b.size());
                b.resize(n);
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    seen_ = source_.seen();
                    done_ += n;
                    if (n == 0)
                        ended_ = true;
                    else
                        blocks_.push_back(std::move(b));
                    held_ += n;
                }
                more_.notify_all();
                if (n == 0) return;
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                error_ = std::current_exception();
                ended_ = true;
            }
            more_.notify_all();
        }
    }

    SampleSource& source_;
    std::mutex lock_;
    std::condition_variable more_, room_;
    std::deque<std::vector<Sample>> blocks_;
    std::uint64_t first_ = 0;  // the number of the first block held
    std::uint64_t held_ = 0;   // samples in the blocks held
    std::vector<Reader> readers_;
    bool ended_ = false, keep_ = true, closing_ = false;
    std::exception_ptr error_;
    Seen seen_;
    std::atomic<std::uint64_t> done_{0};
    std::thread thread_;
};

// One station's view of the shared recording, as a source of its own.
class Tap : public SampleSource {
  public:
    // first: the sample it reads from, the samples before it counted as read.
    Tap(Shared& shared, const SourceInfo& info, std::uint64_t first = 0)
        : shared_(shared), id_(shared.attach(first)) {
        info_ = info;
        seen_.samples = first;
    }
    ~Tap() override { shared_.detach(id_); }
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;
    std::size_t read(Sample* out, std::size_t max) override {
        const std::size_t n = shared_.read(id_, out, max);
        seen_.samples += n;
        if (n == 0) {
            const Seen all = shared_.seen();
            seen_.clipped = all.clipped;
            seen_.partial_end = all.partial_end;
        }
        return n;
    }
    void watch(int) override {}

  private:
    Shared& shared_;
    std::size_t id_;
};

double db(double power) {
    return 10 * std::log10(std::max(power, 1e-300));
}

// The band's mean spectrum over the start, bin 0 first, and its noise in a bin: the
// median, against the mean of the noise-only bins that it stands for.
struct Band {
    std::vector<double> power;
    double noise = 0;
    double bin_hz = 0;
};

Band band_of(const std::vector<Sample>& x, double rate) {
    const std::size_t size = std::min(largest_fft, power_of_two_below(x.size()));
    const std::vector<float> w = hann(size);
    Fft fft(size);
    std::vector<Sample> in(size), out(size);
    Band b;
    b.power.assign(size, 0.0);
    b.bin_hz = rate / static_cast<double>(size);
    std::size_t segments = 0;
    for (std::size_t at = 0; at + size <= x.size(); at += size / 2, ++segments) {
        for (std::size_t i = 0; i < size; ++i) in[i] = x[at + i] * w[i];
        fft.forward(in.data(), out.data());
        for (std::size_t i = 0; i < size; ++i) b.power[i] += std::norm(out[i]);
    }
    for (double& p : b.power) p /= static_cast<double>(segments);
    std::vector<double> sorted = b.power;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(size / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    b.noise = *middle / std::pow(1 - 1 / (9 * static_cast<double>(segments)), 3);
    return b;
}

// The offsets where a carrier may stand: the strongest line within the window of each
// channel (or, with no grid, each line that is the strongest within half the spacing
// either side), standing out enough that its channel may hold the C/N asked.
std::vector<double> candidates(const Band& b, const SourceInfo& info, std::optional<double> centre,
                               const ScanSettings& s, double bandwidth) {
    const auto size = static_cast<std::ptrdiff_t>(b.power.size());
    const auto at = [&](std::ptrdiff_t k) {
        return b.power[static_cast<std::size_t>((k % size + size) % size)];
    };
    const auto line = [&](std::ptrdiff_t k) {
        double sum = 0;
        for (std::ptrdiff_t d = -lobe; d <= lobe; ++d) sum += at(k + d);
        return sum;
    };
    const double channel_noise = b.noise * 2 * bandwidth / b.bin_hz;
    const double lowest = info.real ? bandwidth : -info.rate / 2 + bandwidth;
    const double highest = info.rate / 2 - bandwidth;
    const auto stands_out = [&](std::ptrdiff_t k) {
        return db(line(k)) - db(channel_noise) >= s.min_cn_db - search_margin_db;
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
        if (hz >= lowest && hz <= highest) found.push_back(hz);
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
    } else {
        const auto half = static_cast<std::ptrdiff_t>(s.spacing / 2 / b.bin_hz);
        // The few lines that stand out first, then whether a stronger one stands near.
        for (std::ptrdiff_t k = -size / 2; k < size / 2; ++k)
            if (strongest_near(k, lobe) == k && stands_out(k) && strongest_near(k, half) == k)
                keep(k);
    }
    return found;
}

// A carrier, not a spur or the receiver's DC spike: its envelope moves by more than the
// noise in its channel can explain.
bool modulated(const Measurement& m) {
    const EnvelopeFigures& e = m.envelope;
    if (!(e.e_car > 0)) return false;
    const double swing = std::max(e.e_max - e.e_car, e.e_car - e.e_min) / e.e_car * 100;
    return swing >= 1 && swing > 2 * std::max(m.positive_uncertainty, m.negative_uncertainty);
}

}  // namespace

ScanResult scan(SampleSource& source, const ScanSettings& settings, const Progress& progress) {
    ScanResult result;
    result.info = source.info();
    SourceInfo& info = result.info;
    if (!(info.rate > 0) || !std::isfinite(info.rate))
        throw BadInput("names no usable sample rate");
    if (settings.frequency_hz) {
        if (info.centre_hz && *info.centre_hz != *settings.frequency_hz)
            result.notes.push_back("it says its centre is " + hz_text(*info.centre_hz) +
                                   ": --frequency " + hz_text(*settings.frequency_hz) +
                                   " is taken instead");
        info.centre_hz = settings.frequency_hz;
    }
    // A real signal's 0 Hz is 0 Hz.
    const std::optional<double> centre = info.real ? info.centre_hz.value_or(0) : info.centre_hz;
    std::vector<std::string> ignored;
    result.bandwidth =
        bandwidth_for(info, settings.bandwidth.value_or(settings.spacing / 2), ignored);

    Shared shared(source);
    std::vector<Sample> start;
    {
        Tap search(shared, info);
        shared.start();
        start = read_search_start(search);
    }
    const std::vector<double> offsets =
        candidates(band_of(start, info.rate), info, centre, settings, result.bandwidth);

    std::vector<std::unique_ptr<Tap>> taps;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        taps.push_back(std::make_unique<Tap>(shared, info, start.size()));
    shared.let_go_of_start();

    struct Outcome {
        std::optional<Measurement> m;
        std::exception_ptr error;
    };
    std::vector<Outcome> outcomes(offsets.size());
    std::mutex lock;
    std::condition_variable finished;
    std::size_t running = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto work = [&, i] {
            try {
                MeasureSettings ms;
                ms.bandwidth = result.bandwidth;
                ms.carrier_hz = offsets[i];
                ms.threads = 1;
                ms.start = &start;
                outcomes[i].m =
                    measure(*taps[i], ms, [](std::uint64_t, std::optional<std::uint64_t>) {});
            } catch (const BadInput&) {
                // Not a carrier that can be measured: no station.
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
            result.notes.push_back("no thread could be had to measure the candidate at " +
                                   hz_text(std::round(offsets[i])) + ": it is left out");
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
    for (const Outcome& o : outcomes)
        if (o.error) std::rethrow_exception(o.error);
    result.samples = shared.done();

    for (Outcome& o : outcomes) {
        if (!o.m || !o.m->cn_db || *o.m->cn_db < settings.min_cn_db || !modulated(*o.m)) continue;
        const bool again =
            std::any_of(result.stations.begin(), result.stations.end(), [&](const Measurement& s) {
                return std::fabs(s.carrier.hz - o.m->carrier.hz) < same_station_hz;
            });
        if (!again) result.stations.push_back(std::move(*o.m));
    }
    std::sort(
        result.stations.begin(), result.stations.end(),
        [](const Measurement& a, const Measurement& b) { return a.carrier.hz < b.carrier.hz; });
    return result;
}

}  // namespace tvx::signal
