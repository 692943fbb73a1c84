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

[[noreturn]] void FarValues::throw_far(std::uint64_t index, float value) const {
    char text[200];
    if (level_ > 0)
        std::snprintf(text, sizeof text,
                      "sample %llu is %g, far beyond the rest of the recording (its level is "
                      "about %.3g): the recording is damaged",
                      static_cast<unsigned long long>(index), static_cast<double>(value),
                      static_cast<double>(level_));
    else
        std::snprintf(text, sizeof text,
                      "sample %llu is %g, far beyond any level a recording is made at: the "
                      "recording is damaged",
                      static_cast<unsigned long long>(index), static_cast<double>(value));
    throw BadInput(text);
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

void FarValues::hold_to_level(const float* parts, std::size_t n, std::uint64_t index) {
    for (std::size_t i = 0; i < n; ++i) {
        const float size = std::fabs(parts[i]);
        if (size <= bound()) continue;
        if (size > plain_bound) throw_far(index + i, parts[i]);
        // A level that rises by so much (a quiet start, then the signal) holds there; one
        // value, or a few, stand out of what follows them too.
        if (n - i < least_after) continue;
        const float after = median_from(parts + i, n - i);
        if (size > times_level * after && size > 1.0f) throw_far(index + i, parts[i]);
        level_ = after;
    }
}

void FarValues::check(const Sample* x, std::size_t n, std::uint64_t index) {
    const float most = bound();
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(far_part(x[i])) > most) {
            // Rare: the block's parts, to be judged against what follows them.
            std::vector<float> parts(n - i);
            std::transform(x + i, x + n, parts.begin(), far_part);
            hold_to_level(parts.data(), parts.size(), index + i);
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
        // What came before the level was known is held to it now.
        hold_to_level(first_.data(), first_.size(), first_index_);
    }
    // Digital silence tells no level: the samples after it are asked.
    first_.clear();
    check(x + used, n - used, index + used);
}

FarValues FarValues::for_part() const {
    FarValues part;
    part.level_ = level_;
    return part;
}

}  // namespace tvx::signal
