#include "monitor/stream_feed.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "monitor/monitor_screen.h"

namespace tvx::monitor {

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StreamFeed::StreamFeed(signal::SampleSource& source, const signal::MonitorSettings& settings,
                       double bandwidth, SliceTap tap, ArrivalsView view, DamageTap damage_tap,
                       ReadTap read_tap)
    : source_(source),
      channel_(source.info(), bandwidth, settings.carrier_hz, settings.bandwidth.has_value()),
      damage_(source.info().rate),
      tap_(std::move(tap)),
      view_(std::move(view)),
      damage_tap_(std::move(damage_tap)),
      read_tap_(std::move(read_tap)) {
    if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
    source_.watch(stop_pipe_[0]);
    source_.follow_writers();
    thread_ = std::thread([this] { run(); });
}

StreamFeed::~StreamFeed() {
    stopping_ = true;
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe_[1], &byte, 1);
    (void)ignored;
    thread_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void StreamFeed::run() {
    // Signals are the screen's to handle, on its own thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::vector<signal::Slice> slices;
    std::string note;
    try {
        while (!stopping_) {
            slices.clear();
            const std::size_t n = channel_.read(source_, slices);
            if (n > 0 && read_tap_)
                read_tap_(static_cast<double>(source_.seen().samples) / source_.info().rate);
            const std::vector<DamageGuard::Stretch> damage = damage_.take(source_);
            for (signal::Slice& s : slices) damage_.mark(s);
            {
                // What the last read completed counts, the stream's end included.
                const std::lock_guard<std::mutex> hold(lock_);
                if (n > 0) last_data_ = steady_ms();
                trace_rate_ = channel_.channel_rate();
                for (const signal::Slice& s : slices) add(s);
                for (std::string& t : channel_.take_notes()) notes_.push_back(std::move(t));
                for (const DamageGuard::Stretch& d : damage)
                    notes_.insert(notes_.end(), d.notes.begin(), d.notes.end());
            }
            if (damage_tap_)
                for (const DamageGuard::Stretch& d : damage) damage_tap_(d.damage);
            if (tap_)
                for (const signal::Slice& s : slices) tap_(s);
            if (n == 0) break;
        }
    } catch (const std::exception& e) {
        note = e.what();
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        end_note_ = note;
    }
    end_.notify_all();
}

std::vector<std::string> StreamFeed::notes() {
    const std::lock_guard<std::mutex> hold(lock_);
    return notes_;
}

bool StreamFeed::wait_ended(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return end_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
}

void StreamFeed::add(const signal::Slice& s) {
    pending_.add(s);
    if (!s.carrier) return;
    saw_carrier_ = true;
    trace_.insert(trace_.end(), s.envelope.begin(), s.envelope.end());
    const auto keep = static_cast<std::size_t>(trace_s * trace_rate_);
    if (trace_.size() > keep)
        trace_.erase(trace_.begin(), trace_.end() - static_cast<std::ptrdiff_t>(keep));
}

Arrivals StreamFeed::take(std::int64_t) {
    Arrivals a;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        a.frame = pending_;
        a.frame.trace = trace_;
        a.frame.trace_rate = trace_rate_;
        a.last_data_ms = last_data_;
        a.ended = ended_;
        a.end_note = end_note_;
        pending_ = Frame{};
    }
    if (view_) view_(a);  // outside the feed's lock: the view takes its own
    return a;
}

}  // namespace tvx::monitor
