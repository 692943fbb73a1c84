/*
 * Reduces an envelope, pushed as samples in order, to its highest, lowest and mean level. With a
 * period known, push cuts the samples into cycles by their absolute numbers, and end_cycle hands
 * each whole cycle's interpolated crest and trough to thinned lists, whose weighted medians
 * figures returns beside the mean over those cycles. Without a period, or before a whole cycle has
 * ended, the range's own extremes and mean serve instead. For a recording measured in pieces,
 * set_range comes before push, and merge then joins the pieces' sums and lists.
 */
#include "signal/envelope.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace tvx::signal {

namespace {

// Values kept from one piece of a recording; beyond this every other one goes.
constexpr std::size_t thinned_size = 16384;
// Values kept of all the pieces merged: more than a file's pieces hold, and bounded however
// many pieces of an endless stream come.
constexpr std::size_t merged_size = std::size_t{1} << 19;

// The lower median: the first value, in rising order, at which the running weight reaches half the
// total. Values 1, 2 and 3 with weights 1, 1 and 2 total 4, so 2 is returned.
double weighted_median(std::vector<std::pair<float, std::uint64_t>> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::uint64_t total = 0;
    for (const auto& v : values) total += v.second;
    std::uint64_t seen = 0;
    for (const auto& v : values) {
        seen += v.second;
        if (2 * seen >= total) return v.first;
    }
    return values.back().first;
}

}  // namespace

void EnvelopeStats::Extreme::start(float v, float prev, bool have_prev) {
    value = v;
    before = have_prev ? prev : v;
    have = true;
    have_after = false;
}

void EnvelopeStats::Extreme::offer(float v, float prev, bool larger) {
    // Strictly beyond only, so a flat crest keeps its first sample and the equal one after it
    // becomes its right neighbour.
    if (!have || (larger ? v > value : v < value)) {
        start(v, prev, true);
        return;
    }
    if (!have_after) {
        after = v;
        have_after = true;
    }
}

double EnvelopeStats::Extreme::top() const {
    // The extreme was the last sample offered, so there is no right neighbour to fit a parabola
    // through.
    if (!have_after) return value;
    const double l = before, m = value, r = after;
    const double curve = l - 2 * m + r;
    if (curve == 0) return m;
    // The vertex, in samples from the middle point, held within half a sample. Levels 0.8, 1.0 and
    // 0.9 give a curve of -0.3, an offset of 0.167 and a top of about 1.004.
    const double offset = std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
    // An envelope never goes below 0, whatever a parabola through a trough says.
    return std::max(0.0, m - 0.25 * (l - r) * offset);
}

void EnvelopeStats::Thinned::offer(float v) {
    if (offered++ % stride != 0) return;
    values.push_back(v);
    if (values.size() < thinned_size) return;
    // The spacing stays even across a thinning: values from offers 0, 2, ... 32766 leave the
    // multiples of 4, and offered, then 32767, is rounded up to 32768.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); i += 2) values[kept++] = values[i];
    values.resize(kept);
    stride *= 2;
    // The next one offered is the next to keep at the wider stride.
    offered = (offered + stride - 1) / stride * stride;
}

EnvelopeStats::EnvelopeStats(std::optional<double> period) : period_(period) {
    // end_cycle adds to the last list, so one must exist from the start.
    crests_.emplace_back();
    troughs_.emplace_back();
}

void EnvelopeStats::set_range(std::uint64_t begin, std::uint64_t end) {
    begin_ = begin;
    end_ = end;
    needed_until_ = end;
    if (period_ && end != UINT64_MAX && end > begin) {
        const double t = *period_;
        // The cycle holding the range's last sample runs on past the end: with a period of 10.5
        // and an end of 100, sample 99 lies in cycle 9, which needs the samples up to 105.
        const auto last = static_cast<std::uint64_t>(std::floor(static_cast<double>(end - 1) / t));
        const auto after = static_cast<std::uint64_t>(std::ceil(static_cast<double>(last + 1) * t));
        needed_until_ = std::max(end, after);
    }
}

void EnvelopeStats::end_cycle() {
    if (cycle_ >= 0 && cycle_whole_) {
        crests_.back().offer(static_cast<float>(cycle_max_.top()));
        troughs_.back().offer(static_cast<float>(cycle_min_.top()));
        cycles_sum_ += cycle_sum_;
        cycles_samples_ += cycle_count_;
        ++cycles_;
    }
    // No cycle is open now, so a second call before the next sample counts nothing twice.
    cycle_ = -1;
}

void EnvelopeStats::push(const float* e, std::size_t n, std::uint64_t first) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t m = first + i;
        const float v = e[i];
        const float prev = previous_;
        const bool have_prev = have_previous_;
        previous_ = v;
        have_previous_ = true;
        // The range's own figures stop at its end, while the cycle code below still takes the
        // samples that complete the last cycle.
        if (m >= begin_ && m < end_) {
            sum_ += v;
            ++count_;
            max_.offer(v, have_prev ? prev : v, true);
            min_.offer(v, have_prev ? prev : v, false);
        }
        if (!period_) continue;
        const auto k = static_cast<std::int64_t>(std::floor(static_cast<double>(m) / *period_));
        if (k != cycle_) {
            end_cycle();
            const auto start =
                static_cast<std::uint64_t>(std::ceil(static_cast<double>(k) * *period_));
            cycle_ = k;
            // A cycle belongs to the piece its first sample lies in, so merged pieces count it
            // once. With a period of 10 and pieces split at 95, cycle 9 starts at 90: the first
            // piece follows it to 100, the second drops it.
            cycle_whole_ = m == start && start >= begin_ && start < end_;
            cycle_max_.start(v, prev, have_prev);
            cycle_min_.start(v, prev, have_prev);
            cycle_sum_ = 0;
            cycle_count_ = 0;
        } else {
            cycle_max_.offer(v, prev, true);
            cycle_min_.offer(v, prev, false);
        }
        cycle_sum_ += v;
        ++cycle_count_;
    }
    // A cycle ends at the first sample of the next; past our range none follows to end it.
    if (period_ && cycle_ >= 0 && first + n >= needed_until_ && needed_until_ != UINT64_MAX) {
        const auto next =
            static_cast<std::uint64_t>(std::ceil(static_cast<double>(cycle_ + 1) * *period_));
        // Closed only once its last sample has come; otherwise it stays open for the next push.
        if (first + n >= next) end_cycle();
    }
}

void EnvelopeStats::merge(const EnvelopeStats& later) {
    if (later.count_ > 0) {
        // An empty side's extremes hold no sample, so the counts decide before the tops are
        // compared.
        if (count_ == 0 || later.max_.top() > max_.top()) max_ = later.max_;
        if (count_ == 0 || later.min_.top() < min_.top()) min_ = later.min_;
    }
    sum_ += later.sum_;
    count_ += later.count_;
    cycles_sum_ += later.cycles_sum_;
    cycles_samples_ += later.cycles_samples_;
    cycles_ += later.cycles_;
    for (const auto& [to, from] :
         {std::pair{&crests_, &later.crests_}, {&troughs_, &later.troughs_}}) {
        std::copy_if(from->begin(), from->end(), std::back_inserter(*to),
                     [](const Thinned& t) { return !t.values.empty(); });
        bound(*to);
    }
}

// The median weighs each value by its stride, in no order: past merged_size values, the
// lists of one stride become one, and the one of the finest stride is thinned into the next.
void EnvelopeStats::bound(std::vector<Thinned>& lists) {
    std::size_t total = 0;
    for (const Thinned& t : lists) total += t.values.size();
    if (total <= merged_size) return;
    std::map<std::uint64_t, Thinned> by_stride;
    for (Thinned& t : lists) {
        Thinned& to = by_stride[t.stride];
        to.stride = t.stride;
        to.values.insert(to.values.end(), t.values.begin(), t.values.end());
    }
    while (total > merged_size) {
        // Halving the finest stride loses the least detail, and doubling the stride keeps the
        // list's total weight about the same. Even a single value moves up a stride, so the lists
        // end up joined and the loop ends.
        Thinned t = std::move(by_stride.begin()->second);
        by_stride.erase(by_stride.begin());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < t.values.size(); i += 2) t.values[kept++] = t.values[i];
        total -= t.values.size() - kept;
        t.values.resize(kept);
        Thinned& to = by_stride[t.stride * 2];
        to.stride = t.stride * 2;
        to.values.insert(to.values.end(), t.values.begin(), t.values.end());
    }
    lists.clear();
    for (auto& [stride, t] : by_stride) lists.push_back(std::move(t));
}

EnvelopeFigures EnvelopeStats::figures() const {
    EnvelopeFigures f;
    f.samples = count_;
    f.cycles = cycles_;
    if (period_ && cycles_ > 0) {
        std::vector<std::pair<float, std::uint64_t>> crests, troughs;
        for (const Thinned& t : crests_)
            for (const float v : t.values) crests.emplace_back(v, t.stride);
        for (const Thinned& t : troughs_)
            for (const float v : t.values) troughs.emplace_back(v, t.stride);
        f.e_max = weighted_median(std::move(crests));
        f.e_min = weighted_median(std::move(troughs));
        // Whole cycles only, since a part of one would pull the mean towards its crest or trough.
        // Each counted cycle holds at least its first sample, so the divisor is not 0.
        f.e_car = cycles_sum_ / static_cast<double>(cycles_samples_);
        return f;
    }
    if (count_ == 0) return f;
    f.e_max = max_.top();
    f.e_min = min_.top();
    f.e_car = sum_ / static_cast<double>(count_);
    return f;
}

}  // namespace tvx::signal
