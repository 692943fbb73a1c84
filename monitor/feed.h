// What the monitor's screen is fed: what the stream brought since it last looked.
#pragma once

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
};

struct Arrivals {
    Frame frame;
    std::optional<std::int64_t> last_data_ms;  // when samples last came, on the screen's clock
    bool ended = false;
    std::string end_note;  // what ended it, when not simply the stream's end
};

class Feed {
  public:
    virtual ~Feed() = default;
    // Never waits. now_ms is the screen's clock.
    virtual Arrivals take(std::int64_t now_ms) = 0;
};

}  // namespace tvx::monitor
