#include "signal/cycle_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "signal/clicks.h"

namespace tvx::signal {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
// Samples between exact angles of the equal-step phases.
constexpr std::uint64_t phase_run = 256;
// Whole cycles of every line of the mains, and a tone of a whole 10 Hz lies whole in it.
constexpr double block_seconds = 0.1;
// A block goes beyond the averaged cycle where its crest or trough stands further from it
// than this many times the quadrature part's swing in the block, and this share of its
// carrier besides; this share of the blocks beyond it, and the cycle does not explain them.
constexpr double beyond_noise = 1.5;
constexpr double beyond_carrier = 0.02;
constexpr double blocks_beyond = 0.05;
// The carrier's level holding within this share from one block to the next.
constexpr double level_holds = 0.02;
// The tone counts as present in a block at half its usual depth; its depth or frequency
// moving by more than these is said.
constexpr double present_share = 0.5;
constexpr double depth_moves = 0.05;
constexpr double frequency_moves_hz = 0.1;
// A step of the tone's phase from one quarter block to the next, beyond what its frequency
// turns, that is a jump (samples lost); no more than this share of the steps for the tone to
// be steady between them.
constexpr double jump_rad = 0.5;
constexpr double jumps_share = 0.05;
// Hum: a line of the mains standing this far (against the carrier) in the envelope.
constexpr double mains_hz[] = {50, 60, 100, 120};
constexpr double hum_stands = 0.01;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::round(p * static_cast<double>(v.size() - 1)))];
}

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
    char out[400];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return out;
}

}  // namespace

void CycleCheck::Block::add(const Block& o) {
    n += o.n;
    i += o.i;
    q += o.q;
    i_max = std::max(i_max, o.i_max);
    i_min = std::min(i_min, o.i_min);
    q_max = std::max(q_max, o.q_max);
    q_min = std::min(q_min, o.q_min);
    for (std::size_t k = 0; k < tone.size(); ++k) {
        tone[k] += o.tone[k];
        tone_mean[k] += o.tone_mean[k];
    }
    if (mains.size() < o.mains.size()) {
        mains.resize(o.mains.size());
        mains_mean.resize(o.mains.size());
    }
    for (std::size_t k = 0; k < o.mains.size(); ++k) {
        mains[k] += o.mains[k];
        mains_mean[k] += o.mains_mean[k];
    }
}

CycleCheck::CycleCheck(const CycleSettings& s)
    : rate_(s.rate),
      tone_hz_(s.period_hz * (s.tones.empty() ? 1 : s.tones[0])),
      length_(std::ceil(block_seconds * s.period_hz) * s.rate / s.period_hz) {
    // A mains line the tone itself or one of its harmonics stands on is the tone's.
    for (const double hz : mains_hz) {
        const double k = hz / tone_hz_;
        if (k < 0.5 || std::fabs(k - std::round(k)) * tone_hz_ > 1) mains_hz_.push_back(hz);
    }
}

void CycleCheck::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
}

void CycleCheck::push(const Sample* z, std::size_t n, std::uint64_t first) {
    // Each frequency's phase goes round in equal steps. A run of steps starts on every
    // multiple of phase_run samples from the channel's first, from the exact angle there, so
    // no rounding adds up and a piece gives the phases one pass over the whole would.
    const std::size_t lines = mains_hz_.size();
    std::vector<double> hz{tone_hz_};
    hz.insert(hz.end(), mains_hz_.begin(), mains_hz_.end());
    std::vector<std::complex<double>> step(hz.size()), w(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) step[k] = std::polar(1.0, -two_pi * hz[k] / rate_);
    const auto anchor = [&](std::uint64_t m) {
        const std::uint64_t a = m - m % phase_run;
        for (std::size_t k = 0; k < hz.size(); ++k) {
            const double cycles = hz[k] / rate_ * static_cast<double>(a);
            w[k] = std::polar(1.0, -two_pi * (cycles - std::floor(cycles)));
            for (std::uint64_t s = a; s < m; ++s) w[k] *= step[k];
        }
    };
    Block* block = nullptr;
    std::uint64_t at = UINT64_MAX;
    std::uint64_t w_of = UINT64_MAX;  // the sample w stands for
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t m = first + j;
        if (m < begin_ || m >= end_) continue;
        if (w_of != UINT64_MAX && w_of + 1 == m && m % phase_run != 0)
            for (std::size_t k = 0; k < hz.size(); ++k) w[k] *= step[k];
        else
            anchor(m);
        w_of = m;
        const auto b = static_cast<std::uint64_t>(std::floor(static_cast<double>(m) / length_));
        if (!block || b != at) {
            block = &blocks_[b];
            block->mains.resize(lines);
            block->mains_mean.resize(lines);
            at = b;
        }
        const auto i = static_cast<float>(z[j].real()), q = static_cast<float>(z[j].imag());
        ++block->n;
        block->i += i;
        block->q += q;
        block->i_max = std::max(block->i_max, i);
        block->i_min = std::min(block->i_min, i);
        block->q_max = std::max(block->q_max, q);
        block->q_min = std::min(block->q_min, q);
        const double into = static_cast<double>(m) - static_cast<double>(b) * length_;
        const auto quarter = std::min<std::size_t>(3, static_cast<std::size_t>(4 * into / length_));
        block->tone[quarter] += static_cast<double>(i) * w[0];
        block->tone_mean[quarter] += w[0];
        for (std::size_t k = 0; k < lines; ++k) {
            block->mains[k] += static_cast<double>(i) * w[k + 1];
            block->mains_mean[k] += w[k + 1];
        }
    }
}

void CycleCheck::merge(const CycleCheck& later) {
    for (const auto& [b, block] : later.blocks_) blocks_[b].add(block);
}

std::optional<CycleVerdict> CycleCheck::verdict(const CycleFigures& c,
                                                const std::vector<std::uint64_t>& clicks) const {
    if (c.cycles < least_cycles)
        return CycleVerdict{
            text("the recording holds only %llu whole cycle%s of the %.0f Hz tone, too few to "
                 "average (%llu at the least): E-MAX and E-MIN are its highest and lowest "
                 "points, E-CAR half way between them",
                 static_cast<unsigned long long>(c.cycles), c.cycles == 1 ? "" : "s", tone_hz_,
                 static_cast<unsigned long long>(least_cycles)),
            true};
    if (c.e_car <= 0) return std::nullopt;
    const double hi = c.e_max / c.e_car, lo = c.trough / c.e_car;
    // Whole blocks only (the ends of the recording and of its gaps cut theirs short), and
    // where the carrier's level holds from the block before to the one after: a block's
    // crest against its mean says nothing while the level runs away under it.
    const auto mean_of = [&](std::uint64_t b) -> std::optional<double> {
        const auto it = blocks_.find(b);
        if (it == blocks_.end() || static_cast<double>(it->second.n) < std::floor(length_) ||
            it->second.i <= 0)
            return std::nullopt;
        return it->second.i / static_cast<double>(it->second.n);
    };
    std::vector<const Block*> whole;
    std::vector<std::uint64_t> whole_at;         // their numbers
    std::vector<std::complex<double>> quarters;  // the tone, against the block's carrier
    std::vector<double> depth;
    const auto clicked = [&](std::uint64_t b) {
        const auto from = static_cast<std::uint64_t>(static_cast<double>(b) * length_);
        const auto it = std::lower_bound(clicks.begin(), clicks.end(),
                                         from > ClickGuard::span ? from - ClickGuard::span : 0);
        return it != clicks.end() &&
               static_cast<double>(*it) < static_cast<double>(b + 1) * length_ + ClickGuard::span;
    };
    for (const auto& [b, block] : blocks_) {
        if (clicked(b)) continue;
        const std::optional<double> here = mean_of(b),
                                    before = b > 0 ? mean_of(b - 1) : std::nullopt,
                                    after = mean_of(b + 1);
        if (here && before && after && std::fabs(*after - *before) <= 2 * level_holds * *here) {
            whole.push_back(&block);
            whole_at.push_back(b);
            const double mean = block.i / static_cast<double>(block.n);
            for (std::size_t k = 0; k < block.tone.size(); ++k) {
                quarters.push_back(8.0 * (block.tone[k] - mean * block.tone_mean[k]) / block.i);
                depth.push_back(std::abs(quarters.back()));
            }
        }
    }
    if (whole.size() < 2) return std::nullopt;
    std::size_t beyond = 0;
    std::vector<double> crest;
    for (const Block* b : whole) {
        const double n = static_cast<double>(b->n), mean = b->i / n, q = b->q / n;
        const double swing = std::max(b->q_max - q, q - b->q_min);
        const double margin = beyond_noise * swing + beyond_carrier * mean;
        if (b->i_max - mean * hi > margin || mean * lo - b->i_min > margin) ++beyond;
        crest.push_back(b->i_max / mean - 1);
    }
    if (static_cast<double>(beyond) < blocks_beyond * static_cast<double>(whole.size()))
        return std::nullopt;
    const std::string seen = text(
        "the averaged cycle (%.1f %% positive) does not explain the envelope, whose crests "
        "go beyond it by more than the noise in %.0f %% of the recording",
        100 * (hi - 1), 100.0 * static_cast<double>(beyond) / static_cast<double>(whole.size()));
    const std::string after = ": E-MAX and E-MIN are the envelope's extremes";
    // Present or not by its own level (its sidebands'), whatever the carrier under it does.
    std::vector<double> level;
    for (std::size_t k = 0; k < depth.size(); ++k)
        level.push_back(depth[k] * whole[k / 4]->i / static_cast<double>(whole[k / 4]->n));
    const double usual = percentile(level, 0.95);
    std::size_t present = 0;
    for (const double l : level)
        if (l > present_share * usual) ++present;
    const double share = static_cast<double>(present) / static_cast<double>(level.size());
    if (share < 0.9)
        return CycleVerdict{seen +
                            text(": the tone is present only %.0f %% of the time (keyed, or "
                                 "bursts between programme)",
                                 100 * share) +
                            after};
    // The tone's frequency, block by block, from how far its phase turns from one to the next.
    std::vector<double> offset;
    std::vector<std::size_t> pair;  // the first quarter of each
    const double block_s = length_ / rate_;
    for (std::size_t k = 0; k + 1 < quarters.size(); ++k) {
        if (std::min(level[k], level[k + 1]) <= present_share * usual) continue;
        const std::complex<double> turn = quarters[k + 1] * std::conj(quarters[k]);
        offset.push_back(std::arg(turn) / (two_pi * block_s / 4));
        pair.push_back(k);
    }
    // A tone steady but for a few jumps of its phase: samples lost (a receiver's overruns),
    // each taking the tone's and the carrier's phase on to where they would have been.
    const double usual_hz = percentile(offset, 0.5);
    std::vector<double> steady;
    std::vector<double> jumps_s;  // where each begins
    std::size_t last_jump = SIZE_MAX;
    for (std::size_t j = 0; j < offset.size(); ++j) {
        const double rad = std::remainder(two_pi * (offset[j] - usual_hz) * block_s / 4, two_pi);
        if (std::fabs(rad) <= jump_rad) {
            steady.push_back(offset[j]);
            continue;
        }
        // A jump inside a quarter moves it part way: the steps either side are one jump.
        // Between the end of the one quarter and the start of the next (blocks with a
        // click, as a gap's edge makes one, left out between them).
        const auto quarter_at = [&](std::size_t k, std::size_t end) {
            return (static_cast<double>(whole_at[k / 4]) +
                    0.25 * static_cast<double>(k % 4 + end)) *
                   block_s;
        };
        if (last_jump == SIZE_MAX || pair[j] > last_jump + 1)
            jumps_s.push_back((quarter_at(pair[j], 1) + quarter_at(pair[j] + 1, 0)) / 2);
        last_jump = pair[j];
    }
    if (!jumps_s.empty() &&
        static_cast<double>(offset.size() - steady.size()) <=
            jumps_share * static_cast<double>(offset.size()) &&
        percentile(steady, 0.98) - percentile(steady, 0.02) <= frequency_moves_hz) {
        std::string where = text("at about %.1f s", jumps_s[0]);
        for (std::size_t j = 1; j < std::min<std::size_t>(3, jumps_s.size()); ++j)
            where += text(", %.1f s", jumps_s[j]);
        if (jumps_s.size() > 3) where += ", ...";
        return CycleVerdict{
            seen +
                text(": the tone's phase jumps %zu time%s (%s), steady between: "
                     "a gap in the samples each time (samples lost, as a "
                     "receiver's overruns lose them?), so its cycles do not lie "
                     "on each other across them",
                     jumps_s.size(), jumps_s.size() == 1 ? "" : "s", where.c_str()) +
                after,
            false, true};
    }
    const double f_lo = percentile(offset, 0.02), f_hi = percentile(offset, 0.98);
    if (f_hi - f_lo > frequency_moves_hz)
        return CycleVerdict{seen +
                            text(": the tone's frequency wanders by %.2g Hz (%.1f to %.1f "
                                 "Hz: drift or wow), so its cycles smear in the average",
                                 f_hi - f_lo, tone_hz_ + f_lo, tone_hz_ + f_hi) +
                            after};
    const double d_lo = percentile(depth, 0.05), d_hi = percentile(depth, 0.95);
    if (d_hi - d_lo > depth_moves)
        return CycleVerdict{seen +
                            text(": the tone's depth against the carrier changes over the "
                                 "recording, from %.0f %% to %.0f %% (its level set while "
                                 "recording, or selective fading)",
                                 100 * d_lo, 100 * d_hi) +
                            after};
    // The strongest line of the mains, where one stands.
    double hum_level = 0, hum_hz = 0;
    for (std::size_t k = 0; k < mains_hz_.size(); ++k) {
        std::vector<double> hum;
        for (const Block* b : whole) {
            const double mean = b->i / static_cast<double>(b->n);
            hum.push_back(2 * std::abs(b->mains[k] - mean * b->mains_mean[k]) / b->i);
        }
        const double l = percentile(hum, 0.5);
        if (l > hum_level) {
            hum_level = l;
            hum_hz = mains_hz_[k];
        }
    }
    if (hum_level > hum_stands)
        return CycleVerdict{seen +
                            text(": a component at %.0f Hz of %.1f %% rides on the carrier "
                                 "(hum?)",
                                 hum_hz, 100 * hum_level) +
                            after};
    return CycleVerdict{seen +
                        text(": something beside the tone rides on it (hum, another tone?), "
                             "its crests reaching %.1f %%",
                             100 * percentile(crest, 0.95)) +
                        after};
}

}  // namespace tvx::signal
