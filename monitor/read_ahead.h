// A live stream read on a thread of its own, a few blocks ahead of the one that takes them,
// so that the taker can tell the stream has paused (and print what it holds) instead of
// waiting in a read that may not return for minutes.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "signal/samples.h"

namespace tvx::monitor {

class ReadAhead : public signal::SampleSource {
  public:
    // The source's reads end once stop_fd is readable, as they did before, also while one
    // waits for the stream.
    ReadAhead(signal::SampleSource& source, int stop_fd);
    ~ReadAhead() override;  // ends the thread, also while it waits for the stream
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits until samples (or the stream's end) are there, at most timeout_s (< 0: as long
    // as it takes); false when the stream gave nothing in that time.
    bool wait(double timeout_s);
    // What came, in the order read; waits when nothing is there. The failure the stream's
    // read threw is thrown here, in its place.
    std::size_t read(signal::Sample* out, std::size_t max) override;
    void watch(int) override {}
    // The damage the source mended, as its blocks are taken (mend_damage goes to the
    // source before this reads it).
    std::vector<signal::Damage> take_damage() override { return std::exchange(damage_, {}); }

  private:
    struct Block {
        std::vector<signal::Sample> samples;  // none: the end
        signal::Seen seen;                    // the source's, after this block
        std::vector<signal::Damage> damage;   // what the source mended in it
        std::exception_ptr failed;
    };
    void run();

    signal::SampleSource& source_;
    int stop_fd_;
    int wake_ = -1;                // readable while a block waits
    int stop_pipe_[2] = {-1, -1};  // the thread's reads end on it
    std::mutex lock_;
    std::condition_variable room_;
    std::deque<Block> blocks_;
    bool stopping_ = false, ended_ = false;
    bool passed_on_ = false;  // the stop, to the thread's reads
    Block taking_;
    std::size_t taken_ = 0;
    std::vector<signal::Damage> damage_;
    std::thread thread_;
};

}  // namespace tvx::monitor
