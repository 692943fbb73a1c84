// The monitor's feed from a live stream: a thread of its own reads the stream at its own
// pace and puts it through the channel, slice by slice; the screen takes what came since it
// last looked. However slow the screen, no sample is left unread, and what waits for the
// screen is one frame's worth of figures, not the samples.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "monitor/damage.h"
#include "monitor/feed.h"
#include "signal/monitor_channel.h"
#include "signal/samples.h"

namespace tvx::monitor {

// The clock the feed stamps arrivals with, and the terminal's driver keeps: milliseconds.
std::int64_t steady_ms();

// Each slice as the stream's thread makes it, for a reader beside the screen (the metrics).
using SliceTap = std::function<void(const signal::Slice&)>;
// What a reader beside the screen adds to each take (the watchdog's alarms).
using ArrivalsView = std::function<void(Arrivals&)>;
// Each stretch of damage the source mended, on the stream's thread (for the watchdog's log).
using DamageTap = std::function<void(const signal::Damage&)>;
// After each read that brought samples, the signal time they reach, on the stream's thread:
// what came by now sets a live stream's clock, not when a slice was made of it.
using ReadTap = std::function<void(double signal_s)>;

class StreamFeed : public Feed {
  public:
    StreamFeed(signal::SampleSource& source, const signal::MonitorSettings& settings,
               double bandwidth, SliceTap tap = {}, ArrivalsView view = {},
               DamageTap damage_tap = {}, ReadTap read_tap = {});
    ~StreamFeed() override;  // stops the thread, also while it waits for the stream
    StreamFeed(const StreamFeed&) = delete;
    StreamFeed& operator=(const StreamFeed&) = delete;
    Arrivals take(std::int64_t now_ms) override;
    // Waits until the stream has ended, or timeout_ms has passed; true once it ended. For
    // a caller with nothing to show meanwhile.
    bool wait_ended(int timeout_ms);
    bool saw_carrier() const { return saw_carrier_; }
    // What the channel told of itself (narrowed, or no figures and why), once the screen
    // has given the terminal back.
    std::vector<std::string> notes();

  private:
    void run();
    void add(const signal::Slice& s);

    signal::SampleSource& source_;
    signal::MonitorChannel channel_;
    DamageGuard damage_;
    SliceTap tap_;
    ArrivalsView view_;
    DamageTap damage_tap_;
    ReadTap read_tap_;
    double trace_rate_ = 0;
    std::mutex lock_;
    std::condition_variable end_;
    Frame pending_;
    std::vector<float> trace_;
    std::optional<std::int64_t> last_data_;
    bool ended_ = false;
    std::string end_note_;
    std::vector<std::string> notes_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> saw_carrier_{false};
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace tvx::monitor
