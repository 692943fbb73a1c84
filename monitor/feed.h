// What the monitor's screen is fed: what the stream brought since it last looked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor/fold.h"

namespace tvx::monitor {

// The alarms the screen has a place for, in its order.
enum class Alarm { overmodulation, low_modulation, carrier_loss, no_signal, carrier_shift, log };
inline constexpr std::size_t alarm_count = 6;
enum class AlarmState { unwatched, clear, raised };

struct Arrivals {
    Frame frame;
    std::optional<std::int64_t> last_data_ms;  // when samples last came, on the screen's clock
    bool ended = false;
    std::string end_note;  // what ended it, when not simply the stream's end
    std::array<AlarmState, alarm_count> alarms{};  // by Alarm
};

class Feed {
  public:
    virtual ~Feed() = default;
    // Never waits. now_ms is the screen's clock.
    virtual Arrivals take(std::int64_t now_ms) = 0;
};

}  // namespace tvx::monitor
