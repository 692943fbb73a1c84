// What the monitor's screen is fed: what the stream brought since it last looked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx::monitor {

struct Frame {
    int slices = 0;  // 10 ms slices of signal; 0: nothing came
    bool carrier = false;
    double positive = 0, negative = 0;  // the highest peaks among the slices, percent
    double carrier_dbfs = 0, carrier_hz = 0, cnr_db = 0;
    std::optional<double> tone_hz;
    double e_max = 0, e_car = 0, e_min = 0;  // of the last slice with a carrier
    std::vector<float> trace;                // the envelope of the last slices with one
    double trace_rate = 0;                   // its samples a second
    double signal_s = 0;                     // signal time at the last slice
    // The steadier reading beside the held peaks, where the fold gives one; the screen
    // shows "-" until then.
    std::optional<double> negative_average, positive_average;          // percent
    std::optional<double> negative_uncertainty, positive_uncertainty;  // points, 95 %
    bool settling = false;                                             // carrier reference
    std::optional<double> carrier_shift_percent;  // mean level against its reference
};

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
