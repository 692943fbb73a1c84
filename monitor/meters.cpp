#include "monitor/meters.h"

#include <algorithm>
#include <cmath>

namespace tvx::monitor {

void Lamp::trigger(std::int64_t now) {
    // A lamp still lit only stays lit longer: one flash, however many peaks it holds.
    if (!lit(now)) {
        lit_at.push_back(now);
        ++total;
    }
    lit_until = now + lamp_held_ms;
}

int Lamp::last_minute(std::int64_t now) {
    while (!lit_at.empty() && lit_at.front() <= now - lamp_count_ms) lit_at.pop_front();
    return static_cast<int>(lit_at.size());
}

Meters::Meters(double hold_s, LampLimits limits)
    : hold_ms_(static_cast<std::int64_t>(std::lround(hold_s * 1000))), limits_(limits) {}

void Meters::update(Meter& m, double peak, std::int64_t now) const {
    m.peak = peak;
    if (peak >= m.hold || now - m.hold_since >= hold_ms_) {
        m.hold = peak;
        m.hold_since = now;
    }
}

void Meters::take(const Frame& f, std::int64_t now) {
    if (f.settling && !f.carrier) return;
    const double neg = f.carrier ? f.negative : 0;
    const double pos = f.carrier ? f.positive : 0;
    update(negative, neg, now);
    update(positive, pos, now);
    if (!f.carrier) return;
    if (f.negative_lamp(limits_)) negative_lamp.trigger(now);
    if (f.positive_lamp(limits_)) positive_lamp.trigger(now);
    run_negative = std::max(run_negative, neg);
    run_positive = std::max(run_positive, pos);
}

void Meters::reset(std::int64_t now) {
    for (Meter* m : {&negative, &positive}) {
        m->hold = m->peak;
        m->hold_since = now;
    }
    // The whole run's peaks and flashes stay: they are the run's, not the display's.
    for (Lamp* l : {&negative_lamp, &positive_lamp}) {
        l->lit_at.clear();
        l->lit_until = -1;
    }
}

}  // namespace tvx::monitor
