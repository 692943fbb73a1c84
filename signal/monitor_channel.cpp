#include "signal/monitor_channel.h"

#include <algorithm>
#include <cmath>

#include "core/methods.h"
#include "signal/envelope.h"
#include "signal/plan.h"
#include "signal/tone.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block_samples = 16384;
constexpr std::size_t smallest_search = 4096;
// The least a search at the stream's end is made with.
constexpr std::size_t smallest_carrier_search = 256;
constexpr std::size_t largest_search = 65536;
// The carrier as the monitor takes it: the envelope's mean over the last 100 ms, short
// enough that it follows a carrier that shifts with overmodulation at once, long enough to
// hold whole periods of any tone in the audio band.
constexpr std::size_t carrier_slices = 10;
// A slice whose mean falls this far under the carrier found has no carrier in it; this
// many such in a row, and the carrier is looked for anew.
constexpr double lost_share = 0.1;
constexpr int lost_slices = 10;
// How often the tone is looked for (the first time sooner), and the carrier to noise
// measured again.
constexpr int tone_first = 20;
constexpr int tone_every = 100;
constexpr int noise_every = 200;

}  // namespace

struct MonitorChannel::Impl {
    SourceInfo info;
    double bandwidth;
    std::optional<double> given_carrier;
    std::size_t slice_in;    // input samples a slice
    std::size_t search_len;  // input samples the carrier is looked for in
    std::uint64_t consumed = 0;
    std::size_t slice_pos = 0;

    bool running = false;
    std::vector<Sample> search;
    Carrier carrier;
    double found_level = 0;
    std::unique_ptr<ChannelPlan> plan;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<Interpolator> between;  // the envelope's extremes between the samples
    std::vector<Sample> fine;
    std::vector<float> fine_magnitude;
    std::uint64_t slice_fine = 0;

    EnvelopeStats stats{std::nullopt};
    std::vector<float> slice_envelope;
    std::deque<std::pair<double, std::uint64_t>> means;  // each slice's sum and samples
    double means_sum = 0;
    std::uint64_t means_count = 0;
    int low = 0;
    std::deque<float> recent;  // the last second of envelope, for the tone
    std::optional<double> tone;
    int slices_run = 0;
    std::vector<Sample> noise_sample;
    bool taking_noise_sample = false;
    std::vector<Sample> out;
    std::vector<Sample> block;
    std::uint64_t breaks = 0;

    double now() const { return static_cast<double>(consumed) / info.rate; }

    void start_search() {
        running = false;
        search.clear();
        channel.reset();
        between.reset();
        plan.reset();
        means.clear();
        means_sum = 0;
        means_count = 0;
        low = 0;
        recent.clear();
        tone.reset();
        slices_run = 0;
        taking_noise_sample = false;
        noise_sample.clear();
        new_slice();
    }

    void new_slice() {
        stats = EnvelopeStats(std::nullopt);
        slice_envelope.clear();
        slice_fine = 0;
        slice_pos = 0;
    }

    // Slices without a carrier for samples that only went into a search.
    void silent_slices(std::size_t samples, std::vector<Slice>& slices) {
        while (samples > 0) {
            const std::size_t take = std::min(samples, slice_in - slice_pos);
            slice_pos += take;
            consumed += take;
            samples -= take;
            if (slice_pos == slice_in) {
                Slice s;
                s.end_s = now();
                slices.push_back(s);
                slice_pos = 0;
            }
        }
    }

    void look_for_carrier(std::vector<Slice>& slices) {
        std::optional<Carrier> found = find_carrier(search.data(), search.size(), info,
                                                    given_carrier, carrier_reach(bandwidth))
                                           .carrier;
        const bool fits =
            found &&
            (!info.real || (found->hz > bandwidth && found->hz < info.rate / 2 - bandwidth));
        if (!fits) found.reset();
        std::vector<Sample> samples = std::move(search);
        search.clear();
        if (!found) return silent_slices(samples.size(), slices);
        carrier = *found;
        found_level = std::pow(10.0, carrier.level_dbfs / 20);
        plan = std::make_unique<ChannelPlan>(
            plan_channel(info.rate, carrier.hz, bandwidth, info.real));
        plan->dc = dc_offset(samples.data(), samples.size(), info, carrier.hz);
        channel = std::make_unique<Channel>(*plan, 0);
        between = std::make_unique<Interpolator>(plan->fine_taps, ChannelPlan::fine_factor, 0);
        running = true;
        const std::size_t used = run(samples.data(), samples.size(), slices);
        if (used < samples.size()) push(samples.data() + used, samples.size() - used, slices);
    }

    void finish_slice(std::vector<Slice>& slices) {
        Slice s;
        s.end_s = now();
        const EnvelopeFigures f = stats.figures();
        // The first slice after the carrier is found holds the filter's start-up, and
        // only part of the slice: its mean would not be the carrier's.
        const auto factor = static_cast<std::uint64_t>(plan->factor());
        const bool whole = (f.samples / ChannelPlan::fine_factor + 1) * factor >= slice_in;
        if (whole) {
            if (f.e_car < lost_share * found_level) {
                ++low;
            } else {
                low = 0;
                const double sum = f.e_car * static_cast<double>(f.samples);
                means.emplace_back(sum, f.samples);
                means_sum += sum;
                means_count += f.samples;
                if (means.size() > carrier_slices) {
                    means_sum -= means.front().first;
                    means_count -= means.front().second;
                    means.pop_front();
                }
                const double car = means_sum / static_cast<double>(means_count);
                // The envelope method's own arithmetic; a slice it refuses (the carrier
                // jumping within it, so that its trough stands above the carrier) has
                // no figures.
                const core::EnvelopeOutcome o =
                    core::take(core::EnvelopeLevels{f.e_max, car, f.e_min});
                if (o.results) {
                    s.carrier = true;
                    s.positive = o.results->pos_mod;
                    s.negative = o.results->neg_mod;
                    s.positive_typical = s.positive;
                    s.negative_typical = s.negative;
                }
                s.e_max = f.e_max;
                s.e_car = car;
                s.e_min = f.e_min;
                s.carrier_dbfs = 20 * std::log10(car);
                s.carrier_hz = carrier.hz;
                s.cnr_db = carrier.cnr_db;
                s.tone_hz = tone;
                s.envelope = slice_envelope;
            }
        }
        slices.push_back(std::move(s));
        ++slices_run;
        if ((slices_run == tone_first || slices_run % tone_every == 0) && !recent.empty())
            tone = find_tone(std::vector<float>(recent.begin(), recent.end()), plan->out_rate);
        if (slices_run % noise_every == 0) taking_noise_sample = true;
        new_slice();
    }

    void push(const Sample* x, std::size_t n, std::vector<Slice>& slices) {
        std::size_t used = 0;
        while (used < n) {
            if (running) {
                used += run(x + used, n - used, slices);
                continue;
            }
            const std::size_t take = std::min(n - used, search_len - search.size());
            search.insert(search.end(), x + used, x + used + take);
            used += take;
            if (search.size() == search_len) look_for_carrier(slices);
        }
    }

    // At the end: a search begun is made with what came, and the last part of a slice
    // counts as time.
    void finish(std::vector<Slice>& slices) {
        if (!running && !search.empty()) {
            if (search.size() >= smallest_carrier_search) {
                look_for_carrier(slices);
            } else {
                silent_slices(search.size(), slices);
                search.clear();
            }
        }
        if (slice_pos > 0) {
            Slice s;
            s.end_s = now();
            slices.push_back(s);
            new_slice();
        }
    }

    // Through the channel, slice by slice; returns how many samples it took, fewer when
    // the carrier went and is to be looked for again.
    std::size_t run(const Sample* x, std::size_t n, std::vector<Slice>& slices) {
        std::size_t used = 0;
        while (used < n) {
            const std::size_t take = std::min(n - used, slice_in - slice_pos);
            out.clear();
            channel->push(x + used, take, out);
            const std::size_t first = slice_envelope.size();
            for (const Sample& y : out) slice_envelope.push_back(std::abs(y));
            fine.clear();
            between->push(out.data(), out.size(), fine);
            fine_magnitude.resize(fine.size());
            for (std::size_t i = 0; i < fine.size(); ++i) fine_magnitude[i] = std::abs(fine[i]);
            stats.push(fine_magnitude.data(), fine.size(), slice_fine);
            slice_fine += fine.size();
            for (std::size_t i = first; i < slice_envelope.size(); ++i)
                recent.push_back(slice_envelope[i]);
            while (recent.size() > static_cast<std::size_t>(plan->out_rate)) recent.pop_front();
            if (taking_noise_sample) {
                noise_sample.insert(noise_sample.end(), x + used, x + used + take);
                if (noise_sample.size() >= largest_search) {
                    carrier =
                        carrier_at(noise_sample.data(), noise_sample.size(), info, carrier.hz);
                    noise_sample.clear();
                    taking_noise_sample = false;
                }
            }
            used += take;
            consumed += take;
            slice_pos += take;
            if (slice_pos == slice_in) {
                finish_slice(slices);
                if (low >= lost_slices) {
                    start_search();
                    return used;
                }
            }
        }
        return used;
    }
};

MonitorChannel::MonitorChannel(const SourceInfo& info, double bandwidth,
                               std::optional<double> carrier_hz)
    : impl_(std::make_unique<Impl>()) {
    impl_->info = info;
    impl_->bandwidth = bandwidth;
    impl_->given_carrier = carrier_hz;
    impl_->slice_in =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(info.rate * slice_s)));
    impl_->search_len =
        std::clamp(static_cast<std::size_t>(info.rate * 0.1), smallest_search, largest_search);
    impl_->start_search();
}

MonitorChannel::~MonitorChannel() = default;

void MonitorChannel::push(const Sample* x, std::size_t n, std::vector<Slice>& out) {
    impl_->push(x, n, out);
}

std::size_t MonitorChannel::read(SampleSource& source, std::vector<Slice>& out) {
    Impl& m = *impl_;
    m.block.resize(block_samples);
    const std::size_t n = source.read(m.block.data(), m.block.size());
    if (source.seen().breaks != m.breaks) {
        m.breaks = source.seen().breaks;
        restart();
    }
    push(m.block.data(), n, out);
    if (n == 0) m.finish(out);
    return n;
}

void MonitorChannel::restart() {
    // What was gathered for a search is time that passed without a carrier found.
    std::vector<Slice> ignored;
    impl_->silent_slices(impl_->search.size(), ignored);
    impl_->start_search();
}

double MonitorChannel::seconds() const {
    return impl_->now();
}

double MonitorChannel::channel_rate() const {
    return impl_->plan ? impl_->plan->out_rate : 0;
}

}  // namespace tvx::signal
