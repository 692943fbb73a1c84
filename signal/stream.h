// A recording that can be read only once (a pipe) measured on several threads: one thread
// reads ahead, workers run the channel over blocks of it, each with the inputs before it
// that the filters look back over, and the channel's samples, far fewer than the inputs,
// go in their order to one consumer on a thread of its own. The consumer sees what one
// pass over the recording gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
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

// The stream's channel samples cut into pieces, each owning `owned` of them from a multiple
// of it on (the last: all from its first on), each measured on a worker from the samples it
// needs around what it owns, as a file's pieces are. The cuts do not depend on the number
// of threads, so neither do the figures.
struct StreamPieces {
    std::uint64_t owned = 0;
    // The channel samples the piece owning [begin, end) needs: from the first to the second
    // (UINT64_MAX: to the stream's end).
    std::function<std::pair<std::uint64_t, std::uint64_t>(std::uint64_t begin, std::uint64_t end)>
        needs;
    // On a worker: the piece numbered index, owning [begin, end), given the channel's samples
    // from first on; at_end: the stream ended before all it needs.
    std::function<void(std::size_t index, std::uint64_t begin, std::uint64_t end,
                       const std::vector<Sample>& samples, std::uint64_t first, bool at_end)>
        measure;
    // One at a time, in the pieces' order, once each is measured.
    std::function<void(std::size_t index)> take;
    // Where given: the most bytes of channel samples held at once, by the cut and by the
    // pieces handed on and not yet measured.
    std::uint64_t* most_bytes = nullptr;
};

// The channel samples a pipe's piece owns, in whole multiples of `whole`: those of a file's
// smallest piece (inputs / factor), but no more than a piece at a high rate owns, so that
// the pieces in flight hold a few megabytes however low the rate (at 48 kS/s a piece of
// the file's size would be 2 M channel samples, 16 MB, and a dozen wait in flight).
std::uint64_t pipe_piece_outputs(std::uint64_t inputs, std::uint64_t factor, std::uint64_t whole);

void run_stream(SampleSource& source, std::vector<Sample> prefix, const ChannelPlan& plan,
                unsigned threads, const StreamPieces& pieces, std::atomic<std::uint64_t>& done);

}  // namespace tvx::signal
