/*
 * Sums up where the carrier stands and how strong it is, in a map of entries that each cover
 * 2^shift_ chunks. add puts a chunk's counts into its entry, and merge adds another track's
 * entries. When the map grows past its limit, coarsen joins neighbours in pairs, so detail in time
 * is lost but no sum is. figures then walks the entries in key order, which is time order, for the
 * totals, gaps and level range.
 */
#include "signal/level.h"

#include <algorithm>
#include <cmath>

namespace tvx::signal {

namespace {

constexpr std::size_t most_entries = 4096;
// A carrier stands in a chunk where the in-phase mean holds this share of its power:
// noise alone gives about 1 / chunk, a carrier 9 dB under the channel's noise still 0.1.
constexpr double standing_share = 0.1;
constexpr double level_seconds = 0.5;

}  // namespace

bool LevelTrack::stands(const Sample* z, std::size_t n) {
    double i = 0, power = 0;
    for (std::size_t k = 0; k < n; ++k) {
        i += z[k].real();
        power += std::norm(std::complex<double>(z[k]));
    }
    // This is (i / n)^2 >= standing_share * power / n, multiplied through by n * n. Silence and an
    // empty chunk fail on power, and a negative in-phase mean never counts as a carrier.
    return power > 0 && i > 0 && i * i >= standing_share * power * static_cast<double>(n);
}

void LevelTrack::add(std::uint64_t c, std::uint64_t samples, bool standing, bool absent,
                     double in_phase) {
    // With shift_ at 2, chunks 8 to 11 all land in entry 2.
    Entry& e = entries_[c >> shift_];
    e.samples += samples;
    if (absent) e.absent += samples;
    if (standing) {
        e.standing += samples;
        e.sum += in_phase;
    }
    if (entries_.size() > most_entries) coarsen();
}

void LevelTrack::coarsen() {
    std::map<std::uint64_t, Entry> wider;
    for (const auto& [k, e] : entries_) {
        // Entries 6 and 7 both go to 3; shift_ must go up with this halving, or later chunks would
        // land under wrong keys.
        Entry& w = wider[k >> 1];
        w.samples += e.samples;
        w.standing += e.standing;
        w.absent += e.absent;
        w.sum += e.sum;
    }
    entries_ = std::move(wider);
    ++shift_;
}

void LevelTrack::merge(const LevelTrack& later) {
    // A copy, since the other track may have to be coarsened: keys only match at equal shift_.
    LevelTrack other = later;
    while (shift_ < other.shift_) coarsen();
    while (other.shift_ < shift_) other.coarsen();
    for (const auto& [k, e] : other.entries_) {
        Entry& here = entries_[k];
        here.samples += e.samples;
        here.standing += e.standing;
        here.absent += e.absent;
        here.sum += e.sum;
    }
    while (entries_.size() > most_entries) coarsen();
}

LevelFigures LevelTrack::figures(double rate) const {
    LevelFigures f;
    double sum = 0;
    const std::uint64_t width = chunk << shift_;
    // Stretches of whole entries, each about half a second, that stand throughout.
    const auto per_stretch = static_cast<std::uint64_t>(
        std::max(1.0, std::round(level_seconds * rate / static_cast<double>(width))));
    // No stretch has this number, so the first entry opens one.
    std::uint64_t stretch = UINT64_MAX, stretch_samples = 0, stretch_entries = 0;
    double stretch_sum = 0;
    bool stretch_stands = true;
    const auto close_stretch = [&] {
        // A stretch with entries missing, such as a short last one, gives no level.
        if (stretch_entries == per_stretch && stretch_stands && stretch_samples > 0) {
            const double level = stretch_sum / static_cast<double>(stretch_samples);
            if (f.highest == 0 || level > f.highest) f.highest = level;
            if (f.lowest == 0 || level < f.lowest) f.lowest = level;
        }
        stretch_samples = stretch_entries = 0;
        stretch_sum = 0;
        stretch_stands = true;
    };
    std::uint64_t gap_from = 0, gap_to = 0;
    bool in_gap = false;
    for (const auto& [k, e] : entries_) {
        f.samples += e.samples;
        f.standing += e.standing;
        sum += e.sum;
        if (k / per_stretch != stretch) {
            close_stretch();
            stretch = k / per_stretch;
        }
        ++stretch_entries;
        stretch_samples += e.standing;
        stretch_sum += e.sum;
        stretch_stands = stretch_stands && e.standing == e.samples;
        // An entry without carrier in it: a gap, where in it not known finer than the entry.
        const std::uint64_t from = k * width;
        // The absent samples are taken to lie at the entry's start, so a partly absent entry ends
        // its gap before the next entry begins.
        if (e.absent > 0) {
            if (in_gap && from <= gap_to) {
                gap_to = std::max(gap_to, from + e.absent);
            } else {
                if (in_gap) f.gaps.push_back({gap_from, gap_to});
                gap_from = from;
                gap_to = from + e.absent;
                in_gap = true;
            }
        } else if (in_gap) {
            f.gaps.push_back({gap_from, gap_to});
            in_gap = false;
        }
    }
    // The loop closes a stretch only when the next begins, so the last is closed here.
    close_stretch();
    if (in_gap) f.gaps.push_back({gap_from, gap_to});
    if (f.standing > 0) f.in_phase = sum / static_cast<double>(f.standing);
    return f;
}

}  // namespace tvx::signal
