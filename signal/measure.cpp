#include "signal/measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "signal/recording.h"
#include "signal/tasks.h"
#include "signal/tone.h"

namespace tvx::signal {

namespace {

constexpr std::size_t block = 16384;
// The carrier and the tone are looked for in the first second, or in this many samples at
// a high rate.
constexpr std::size_t largest_search = std::size_t{1} << 20;
constexpr std::size_t smallest_search = 256;
constexpr std::size_t largest_tone_search = std::size_t{1} << 17;
// A piece worth a thread of its own, in samples of the recording.
constexpr std::uint64_t smallest_piece = std::uint64_t{1} << 22;
// What the pieces' channels may take between them, within the program's 64 MB.
constexpr std::size_t channels_memory = std::size_t{24} << 20;
constexpr double clipped_share_noted = 0.001;

std::vector<Sample> read_start(SampleSource& source, std::size_t n) {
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

// What one piece of the recording gives. The sidebands are measured on the channel's
// samples, the envelope on four times as many, between them.
struct Piece {
    static constexpr auto fine = static_cast<std::uint64_t>(ChannelPlan::fine_factor);
    std::uint64_t begin = 0, end = UINT64_MAX;  // the channel samples it owns
    EnvelopeStats envelope;
    std::optional<SidebandStats> sidebands;
    std::unique_ptr<Interpolator> between;
    std::vector<Sample> fine_out;
    std::vector<float> magnitude;
    std::uint64_t read = 0, clipped = 0;
    Piece(std::optional<double> period, std::optional<double> tone, double rate)
        : envelope(period ? std::optional<double>(*period * fine) : std::nullopt) {
        if (tone) sidebands.emplace(rate, *tone);
    }
    void set_range(std::uint64_t b, std::uint64_t e) {
        begin = b;
        end = e;
        envelope.set_range(b * fine, e == UINT64_MAX ? e : e * fine);
        if (sidebands) sidebands->set_range(b, e);
    }
    std::uint64_t needed_until() const {
        const std::uint64_t fine_needed = envelope.needed_until();
        const std::uint64_t e =
            fine_needed == UINT64_MAX ? UINT64_MAX : (fine_needed + fine - 1) / fine;
        return std::max(e, sidebands ? sidebands->needed_until() : 0);
    }
    // The channel sample the piece's channel starts at: far enough before its own first
    // that the samples between are whole from there on.
    std::uint64_t first_output(const ChannelPlan& plan) const {
        const std::uint64_t lead = plan.fine_span();
        return begin > lead ? begin - lead : 0;
    }
    void start(const ChannelPlan& plan, std::uint64_t first) {
        between = std::make_unique<Interpolator>(plan.fine_taps, ChannelPlan::fine_factor, first);
    }
    void take(const std::vector<Sample>& out, std::uint64_t first) {
        if (sidebands) sidebands->push(out.data(), out.size(), first);
        fine_out.clear();
        const std::uint64_t fine_first = between->next_output();
        between->push(out.data(), out.size(), fine_out);
        magnitude.resize(fine_out.size());
        for (std::size_t i = 0; i < fine_out.size(); ++i) magnitude[i] = std::abs(fine_out[i]);
        envelope.push(magnitude.data(), magnitude.size(), fine_first);
    }
};

// Feeds the channel from the source until the piece has all it needs or the source ends.
void run(SampleSource& source, const ChannelPlan& plan, std::uint64_t first_input, Piece& piece,
         const std::vector<Sample>* prefix, std::atomic<std::uint64_t>& done) {
    Channel channel(plan, first_input);
    piece.start(plan, channel.next_output());
    std::uint64_t fed = 0;
    try {
        std::vector<Sample> in(block), out;
        const auto feed = [&](const Sample* x, std::size_t n) {
            out.clear();
            const std::uint64_t first = channel.next_output();
            channel.push(x, n, out);
            piece.take(out, first);
            done += n;
            fed += n;
        };
        if (prefix)
            for (std::size_t at = 0; at < prefix->size(); at += block)
                feed(prefix->data() + at, std::min(block, prefix->size() - at));
        while (channel.next_output() < piece.needed_until()) {
            const std::size_t n = source.read(in.data(), block);
            if (n == 0) break;
            feed(in.data(), n);
        }
    } catch (...) {
        done -= fed;  // to be read again
        throw;
    }
    piece.read = source.seen().samples;
    piece.clipped = source.seen().clipped;
}

std::string percent_text(double share) {
    char text[32];
    std::snprintf(text, sizeof text,
                  share >= 0.1    ? "%.0f"
                  : share >= 0.01 ? "%.1f"
                                  : "%.2f",
                  share * 100);
    return text;
}

}  // namespace

namespace {

Measurement measure_whole(SampleSource& source, const MeasureSettings& settings,
                          const Progress& progress) {
    Measurement m;
    m.info = source.info();
    const SourceInfo& info = m.info;
    if (!(info.rate > 0) || !std::isfinite(info.rate))
        throw BadInput("names no usable sample rate");
    m.bandwidth = bandwidth_for(info, settings.bandwidth, m.notes);

    const auto search_size = static_cast<std::size_t>(
        std::min<double>(largest_search, std::max<double>(smallest_search, std::ceil(info.rate))));
    std::vector<Sample> start = read_start(source, search_size);
    if (start.empty()) throw BadInput("holds no whole sample");
    if (start.size() < smallest_search)
        throw BadInput("is too short: " + std::to_string(start.size()) +
                       " samples, and finding the carrier takes at least " +
                       std::to_string(smallest_search));

    if (settings.carrier_hz) check_carrier_offset(info, *settings.carrier_hz);
    const CarrierSearch found = find_carrier(start.data(), start.size(), info, settings.carrier_hz,
                                             carrier_reach(m.bandwidth));
    if (!found.carrier) throw BadInput("has no carrier: " + found.why_none);
    m.carrier = *found.carrier;
    const double f = m.carrier.hz;
    if (info.real && (f < m.bandwidth || f > info.rate / 2 - m.bandwidth))
        throw BadInput("has its carrier at " + hz_text(f) +
                       ", too near 0 Hz or half the rate for a channel " + hz_text(m.bandwidth) +
                       " wide each side: give a smaller --bandwidth");
    if (!info.real && std::fabs(f) + m.bandwidth > info.rate / 2)
        m.notes.push_back(
            "the channel reaches past the edge of the recorded band: the "
            "sidebands there read low; give a smaller --bandwidth");
    if (info.eight_bit && std::fabs(f) < m.bandwidth)
        m.notes.push_back("the carrier lies within " + hz_text(m.bandwidth) +
                          " of 0 Hz, where an 8-bit receiver's DC spike sits: tune off centre");

    ChannelPlan plan = plan_channel(info.rate, f, m.bandwidth, info.real);
    plan.dc = dc_offset(start.data(), start.size(), info, f);
    m.channel_rate = plan.out_rate;

    // The tone, from the channel over the start.
    m.tone_hz = settings.tone_hz;
    if (m.tone_hz &&
        (*m.tone_hz < SidebandStats::lowest_tone(plan.out_rate) || *m.tone_hz >= m.bandwidth))
        throw WrongUse("--tone " + hz_text(*m.tone_hz) +
                       " lies outside what the channel can tell: " +
                       hz_text(std::ceil(SidebandStats::lowest_tone(plan.out_rate))) + " to " +
                       hz_text(m.bandwidth));
    if (!m.tone_hz) {
        Channel channel(plan, 0);
        std::vector<Sample> out;
        channel.push(start.data(), start.size(), out);
        // Enough for a tone of the audio band to be told finely; a channel megahertz wide
        // would give millions.
        out.resize(std::min(out.size(), largest_tone_search));
        std::vector<float> envelope(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) envelope[i] = std::abs(out[i]);
        m.tone_hz = find_tone(envelope, plan.out_rate);
    }
    if (m.tone_hz && !(*m.tone_hz < m.bandwidth)) {
        m.notes.push_back("the tone at " + hz_text(*m.tone_hz) + " lies outside the channel");
        m.tone_hz.reset();
    }
    std::optional<double> period;
    if (m.tone_hz) period = plan.out_rate / *m.tone_hz;

    std::atomic<std::uint64_t> done{0};
    std::vector<std::unique_ptr<Piece>> pieces;
    const std::optional<std::uint64_t> total = info.total;
    const std::uint64_t span = plan.span();
    const auto factor = static_cast<std::uint64_t>(plan.factor());
    // Each thread runs a channel of its own, whose filters' history grows with their taps.
    const std::size_t channel_bytes =
        12 * (plan.taps1.size() + plan.taps2.size() * static_cast<std::size_t>(plan.factor1));
    const auto affordable =
        static_cast<unsigned>(std::max<std::size_t>(1, channels_memory / channel_bytes));
    const unsigned threads = std::min(affordable, threads_to_use(settings.threads));
    const bool apart = total && *total > span && *total >= 2 * smallest_piece && threads > 1 &&
                       source.range(0, 1) != nullptr;
    std::vector<std::function<void()>> tasks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;  // each piece's first and count
    if (apart) {
        // Each piece owns a share of the channel's samples, and reads the recording from
        // where its first one begins to where the last thing it owns ends.
        const std::uint64_t outputs = (*total - 1 - span) / factor + 1;
        const std::uint64_t count = std::min<std::uint64_t>(2 * threads, *total / smallest_piece);
        start = {};  // read again by the first piece
        pieces.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t b = outputs * i / count, e = outputs * (i + 1) / count;
            const auto make = [&, b, e] {
                auto piece = std::make_unique<Piece>(period, m.tone_hz, plan.out_rate);
                piece->set_range(b, e);
                return piece;
            };
            const std::unique_ptr<Piece> sizing = make();
            const std::uint64_t first = sizing->first_output(plan) * factor;
            const std::uint64_t needed = std::min(outputs, sizing->needed_until());
            const std::uint64_t last = std::min(*total, plan.input_of(needed - 1) + 1);
            asked.push_back({first, last - first});
            tasks.push_back([&, i, make, first, last] {
                std::unique_ptr<Piece> piece = make();
                const std::unique_ptr<SampleSource> part = source.range(first, last - first);
                run(*part, plan, first, *piece, nullptr, done);
                pieces[i] = std::move(piece);
            });
        }
    } else {
        pieces.push_back(std::make_unique<Piece>(period, m.tone_hz, plan.out_rate));
        Piece* p = pieces.back().get();
        tasks.push_back(
            [&plan, p, &source, &start, &done] { run(source, plan, 0, *p, &start, done); });
    }
    run_tasks(tasks, apart ? threads : 1, [&] { progress(done, total); });

    m.samples = apart ? *total : source.seen().samples;
    // A file cut short while it is read (by its writer, or a copy still going on): what was
    // read counts, up to the first piece that came short.
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (pieces[i]->read < asked[i].second) {
            m.samples = asked[i].first + pieces[i]->read;
            break;
        }
    if (total && m.samples < *total)
        m.notes.push_back("the file shrank while it was read: the figures are of the " +
                          std::to_string(m.samples) + " samples read, not of the " +
                          std::to_string(*total) + " it held when it was opened");
    // Everything the pieces found, in their order.
    Piece& all = *pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        all.envelope.merge(pieces[i]->envelope);
        if (all.sidebands) all.sidebands->merge(*pieces[i]->sidebands);
        all.read += pieces[i]->read;
        all.clipped += pieces[i]->clipped;
    }
    m.envelope = all.envelope.figures();
    if (m.envelope.samples == 0)
        throw BadInput("is too short: " + std::to_string(m.samples) +
                       " samples, and the channel's filter takes " + std::to_string(span + 1) +
                       " before its first sample");
    if (all.sidebands) {
        m.sidebands = all.sidebands->levels();
        if (!m.sidebands && all.sidebands->long_enough())
            m.notes.push_back(
                "the sideband figures are left out: the spectra show no carrier "
                "standing above the noise at 0 Hz");
        else if (!m.sidebands)
            m.notes.push_back("the sideband figures need " +
                              std::to_string(SidebandStats::periods_needed) + " periods of the " +
                              hz_text(*m.tone_hz) + " tone, " +
                              std::to_string(all.sidebands->samples_needed() * factor + span) +
                              " samples; the recording holds " + std::to_string(m.samples));
    } else {
        m.notes.push_back(
            "no single tone stands out (speech or music?): the sideband figures "
            "are left out, and E-MAX and E-MIN are the highest and lowest points");
    }
    if (all.read > 0 &&
        static_cast<double>(all.clipped) >= clipped_share_noted * static_cast<double>(all.read))
        m.notes.push_back(
            percent_text(static_cast<double>(all.clipped) / static_cast<double>(all.read)) +
            " % of the samples at full scale: the peaks read low");
    if (source.seen().partial_end)
        m.notes.push_back(
            "it ends in part of a sample, which is left out: the whole samples are used");
    return m;
}

}  // namespace

Measurement measure(SampleSource& source, const MeasureSettings& settings,
                    const Progress& progress) {
    try {
        return measure_whole(source, settings, progress);
    } catch (const std::bad_alloc&) {
        throw BadInput("cannot be measured: the memory it needs cannot be had");
    }
}

}  // namespace tvx::signal
