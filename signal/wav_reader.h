// Sound files through libsndfile: WAV (RF64 and W64 past 4 GB) and the other containers it
// reads. Two channels are I and Q; one is a real signal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

// "-" reads standard input, where the container allows it. Throws BadInput. notes gets
// what the reader had to decide for itself: a data size that does not fit the file (cut
// short, left open or never filled in, wrapped past 4 GiB), and what was read of it.
std::unique_ptr<SampleSource> open_sound_file(const std::string& name,
                                              std::vector<std::string>* notes = nullptr);

// The bytes at an offset of the file, as many as there are up to n.
using ReadAt = std::function<std::size_t(std::uint64_t at, unsigned char* to, std::size_t n)>;

// A RIFF WAVE file's data chunk: where its samples begin, the size its header gives and the
// bytes of a frame (0 where no format chunk comes before it).
struct DataChunk {
    std::uint64_t first = 0;
    std::uint32_t size = 0;
    std::uint64_t frame = 0;
};
std::optional<DataChunk> find_data_chunk(const ReadAt& read_at);

// How many of the data chunk's bytes a file of file_size bytes holds to be read, and the
// note that says why where that is not the size its header gives, or where the size ends
// before the file does with no chunk after it.
struct DataSpan {
    std::uint64_t bytes = 0;
    std::optional<std::string> note;
};
DataSpan data_span(const DataChunk& data, std::uint64_t file_size, const ReadAt& read_at);

}  // namespace tvx::signal
