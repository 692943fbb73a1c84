#include "monitor/read_ahead.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace tvx::monitor {

namespace {

constexpr std::size_t block_samples = 16384;
constexpr std::size_t most_blocks = 16;  // 2 MB ahead at most

}  // namespace

ReadAhead::ReadAhead(signal::SampleSource& source, int stop_fd)
    : source_(source), stop_fd_(stop_fd) {
    info_ = source.info();
    seen_ = source.seen();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (wake_ >= 0) ::close(wake_);
        throw std::runtime_error("no descriptor for the stream's reader could be had");
    }
    source_.watch(stop_pipe_[0]);
    thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    room_.notify_all();
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe_[1], &byte, 1);
    (void)ignored;
    thread_.join();
    source_.watch(stop_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(wake_);
}

void ReadAhead::run() {
    // Signals are the taker's to handle: it passes a stop on to this thread's reads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (bool more = true; more;) {
        Block b;
        b.samples.resize(block_samples);
        try {
            b.samples.resize(source_.read(b.samples.data(), b.samples.size()));
        } catch (...) {
            b.samples.clear();
            b.failed = std::current_exception();
        }
        b.seen = source_.seen();
        b.damage = source_.take_damage();
        more = !b.samples.empty();
        {
            std::unique_lock<std::mutex> hold(lock_);
            room_.wait(hold, [this] { return stopping_ || blocks_.size() < most_blocks; });
            if (stopping_) return;
            blocks_.push_back(std::move(b));
        }
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(wake_, &one, sizeof one);
        (void)ignored;
    }
}

bool ReadAhead::wait(double timeout_s) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration<double>(std::max(0.0, timeout_s));
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (ended_ || taken_ < taking_.samples.size() || !blocks_.empty()) return true;
        }
        int ms = -1;
        if (timeout_s >= 0) {
            const double left = std::chrono::duration<double>(until - clock::now()).count();
            if (left <= 0) return false;
            ms = static_cast<int>(std::ceil(left * 1000));
        }
        pollfd p[2] = {{wake_, POLLIN, 0}, {passed_on_ ? -1 : stop_fd_, POLLIN, 0}};
        if (::poll(p, 2, ms) < 0 && errno != EINTR)
            throw std::runtime_error("the stream's reader cannot be waited for");
        if (p[1].revents != 0) {
            passed_on_ = true;
            const char byte = 1;
            ssize_t ignored = ::write(stop_pipe_[1], &byte, 1);
            (void)ignored;
        }
        if (p[0].revents != 0) {
            std::uint64_t count = 0;
            ssize_t ignored = ::read(wake_, &count, sizeof count);
            (void)ignored;
        }
    }
}

std::size_t ReadAhead::read(signal::Sample* out, std::size_t max) {
    if (taken_ == taking_.samples.size()) {
        if (ended_) return 0;
        wait(-1);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            taking_ = std::move(blocks_.front());
            blocks_.pop_front();
        }
        room_.notify_one();
        taken_ = 0;
        seen_ = taking_.seen;
        damage_.insert(damage_.end(), taking_.damage.begin(), taking_.damage.end());
        if (taking_.samples.empty()) {
            ended_ = true;
            if (taking_.failed) std::rethrow_exception(taking_.failed);
            return 0;
        }
    }
    const std::size_t n = std::min(max, taking_.samples.size() - taken_);
    std::copy_n(taking_.samples.data() + taken_, n, out);
    taken_ += n;
    return n;
}

}  // namespace tvx::monitor
