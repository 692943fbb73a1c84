#include "signal/far_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvx::signal {

namespace {

// Beyond any level a float recording is made at.
constexpr float plain_bound = 1e15f;
// 60 dB above the level, before and after it: a click or a crash of static stands out of a
// carrier far less, a converter clips first, and a divide by almost 0 stands further out.
constexpr float times_level = 1e3f;
// The samples the level is the median of.
constexpr std::size_t level_samples = 4096;
// The fewest samples after a far value that tell whether the level rose with it.
constexpr std::size_t least_after = 16;

// The part of a sample further from 0, with its sign.
float far_part(Sample s) {
    return std::fabs(s.real()) >= std::fabs(s.imag()) ? s.real() : s.imag();
}

}  // namespace

// Samples mended closer together than this are one stretch of damage.
constexpr std::uint64_t stretch_gap = 4096;

std::string FarValues::far_text(std::uint64_t index, float value) const {
    char text[200];
    if (level_ > 0)
        std::snprintf(text, sizeof text,
                      "sample %llu is %g, far beyond the rest of the recording (its level is "
                      "about %.3g)",
                      static_cast<unsigned long long>(index), static_cast<double>(value),
                      static_cast<double>(level_));
    else
        std::snprintf(text, sizeof text,
                      "sample %llu is %g, far beyond any level a recording is made at",
                      static_cast<unsigned long long>(index), static_cast<double>(value));
    return text;
}

void FarValues::mended(Sample* x, std::size_t i, std::uint64_t index, const std::string& what) {
    if (x) x[i] = i > 0 ? x[i - 1] : before_;
    if (!damage_.empty() && index >= damage_.back().last &&
        index - damage_.back().last <= stretch_gap) {
        damage_.back().last = index;
        ++damage_.back().count;
        return;
    }
    damage_.push_back({index, index, 1, what});
}

void FarValues::not_finite(Sample* x, std::size_t i, std::uint64_t index, float value,
                           const char* ending) {
    const std::string what = "sample " + std::to_string(index) + " is " +
                             (std::isnan(value) ? "not a number (NaN)" : "infinite");
    if (!mend_) throw BadInput(what + ending);
    mended(x, i, index, what);
}

float FarValues::bound() const {
    return level_ > 0 ? std::min(plain_bound, std::max(1.0f, times_level * level_)) : plain_bound;
}

float FarValues::median_from(const float* parts, std::size_t n) {
    std::vector<float> sizes(std::min(n, level_samples));
    std::transform(parts, parts + sizes.size(), sizes.begin(),
                   [](float v) { return std::fabs(v); });
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2),
                     sizes.end());
    return sizes[sizes.size() / 2];
}

void FarValues::hold_to_level(const float* parts, std::size_t n, std::uint64_t index, Sample* x,
                              std::size_t at) {
    const auto far = [&](std::size_t i) {
        if (!mend_) throw BadInput(far_text(index + i, parts[i]) + ": the recording is damaged");
        mended(x, at + i, index + i, far_text(index + i, parts[i]));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float size = std::fabs(parts[i]);
        if (size <= bound()) continue;
        if (size > plain_bound) {
            far(i);
            continue;
        }
        // A level that rises by so much (a quiet start, then the signal) holds there; one
        // value, or a few, stand out of what follows them too.
        if (n - i < least_after) continue;
        const float after = median_from(parts + i, n - i);
        if (size > times_level * after && size > 1.0f) {
            far(i);
            continue;
        }
        level_ = after;
    }
}

void FarValues::check(Sample* x, std::size_t n, std::uint64_t index) {
    const float most = bound();
    // Whether any stands so far is asked a stretch at a time in a loop the compiler keeps in
    // vectors (a loop that stops at the first cannot be); only then is the first looked for.
    constexpr std::size_t stretch = 1024;
    const float* v = reinterpret_cast<const float*>(x);
    for (std::size_t from = 0; from < n; from += stretch) {
        const std::size_t to = std::min(n, from + stretch);
        unsigned far = 0;
#pragma omp simd reduction(| : far)
        for (std::size_t i = from; i < to; ++i) {
            const float re = std::fabs(v[2 * i]), im = std::fabs(v[2 * i + 1]);
            far |= static_cast<unsigned>((re >= im ? re : im) > most);
        }
        if (!far) continue;
        for (std::size_t i = from; i < n; ++i)
            if (std::fabs(far_part(x[i])) > most) {
                // Rare: the block's parts, to be judged against what follows them.
                std::vector<float> parts(n - i);
                std::transform(x + i, x + n, parts.begin(), far_part);
                hold_to_level(parts.data(), parts.size(), index + i, x, i);
                break;
            }
        break;
    }
    if (level_ > 0) return;
    if (first_.empty()) first_index_ = index;
    std::size_t used = 0;
    while (used < n && first_.size() < level_samples) first_.push_back(far_part(x[used++]));
    if (first_.size() < level_samples) return;
    const float median = median_from(first_.data(), first_.size());
    if (median > 0) {
        level_ = median;
        // What came before the level was known is held to it now: mended where it came in
        // this block, told of only where earlier blocks were handed on already.
        hold_to_level(first_.data(), first_.size(), first_index_,
                      first_index_ == index ? x : nullptr, 0);
    }
    // Digital silence tells no level: the samples after it are asked.
    first_.clear();
    check(x + used, n - used, index + used);
}

FarValues FarValues::for_part() const {
    FarValues part;
    part.level_ = level_;
    part.mend_ = mend_;
    return part;
}

}  // namespace tvx::signal
