#include "monitor/wall_time.h"

#include <chrono>
#include <utility>

namespace tvx::monitor {

double system_utc_s() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

WallTime::WallTime(const signal::SourceInfo& info, WallClock clock)
    : start_s_(info.start_utc_s), live_(!info.total), clock_(std::move(clock)) {}

void WallTime::read() {
    if (live_ && !start_s_) last_read_ = clock_();
}

std::optional<double> WallTime::at(double signal_s) const {
    if (start_s_) return *start_s_ + signal_s;
    return last_read_;
}

}  // namespace tvx::monitor
