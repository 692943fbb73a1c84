#include "monitor/damage.h"

namespace tvx::monitor {

namespace {

// How far the channel spreads one sample, either side: its filters are a few milliseconds
// long, and a slice is handed on with its figures from the samples up to its end.
constexpr double reach_before_s = signal::MonitorChannel::slice_s;
constexpr double reach_after_s = 2 * signal::MonitorChannel::slice_s;
// Stretches told each; past them only the count, so that a stream full of damage (a wrong
// --format) says so without a line for every block.
constexpr std::uint64_t stretches_told = 10;

}  // namespace

std::string damage_text(const signal::Damage& d) {
    std::string t = d.what;
    if (d.count > 1)
        t += " (" + signal::count_text(d.count, "damaged sample") + ", to sample " +
             std::to_string(d.last) + ")";
    return t + ": left out of the figures, the monitor goes on";
}

std::vector<DamageGuard::Stretch> DamageGuard::take(signal::SampleSource& source) {
    std::vector<Stretch> out;
    for (signal::Damage& d : source.take_damage()) {
        samples_ += d.count;
        spans_.emplace_back(static_cast<double>(d.first) / rate_,
                            static_cast<double>(d.last + 1) / rate_);
        ++stretches_;
        Stretch s{std::move(d), {}};
        if (stretches_ <= stretches_told) s.notes.push_back(damage_text(s.damage));
        if (stretches_ == stretches_told)
            s.notes.push_back("more damage is counted, not told of stretch by stretch");
        out.push_back(std::move(s));
    }
    return out;
}

void DamageGuard::mark(signal::Slice& s) {
    const double start = s.end_s - signal::MonitorChannel::slice_s;
    // Spans wholly behind this slice reach no later one: slices come in the stream's order.
    while (!spans_.empty() && spans_.front().second + reach_after_s < start) spans_.pop_front();
    bool reached = false;
    for (const auto& [first, last] : spans_)
        if (first - reach_before_s < s.end_s && last + reach_after_s > start) reached = true;
    if (!reached) return;
    ++slices_;
    s.damaged = true;
    s.carrier = false;
    s.settling = false;
    s.clipped = false;
}

}  // namespace tvx::monitor
