// A recording that can be read only once (a pipe) measured on several threads: one thread
// reads ahead, workers run the channel over blocks of it, each with the inputs before it
// that the filters look back over, and the channel's samples, far fewer than the inputs,
// go in their order to one consumer on a thread of its own. The consumer sees what one
// pass over the recording gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "signal/channel.h"
#include "signal/samples.h"

namespace tvx::signal {

// The channel's samples first, first + 1, ..., in order.
using ChannelConsumer =
    std::function<void(const std::vector<Sample>& samples, std::uint64_t first)>;

// Reads the source to its end after the samples of prefix (read from it before) and hands
// the channel's samples of all of it to consume; returns once it has taken the last. done
// counts the samples read. The first error, of a worker or of a read, goes on once the
// workers have stopped.
void run_stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
                unsigned threads, const ChannelConsumer& consume, std::atomic<std::uint64_t>& done);

}  // namespace tvx::signal
