// PCM WAV read past libsndfile: once libsndfile has read the header (and held it against
// what the file holds), the data chunk is plain interleaved samples, which the raw
// decoders read far faster, in pieces on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// Where the data chunk begins and how many frames to read of it, where the reader decided
// that itself against a header's size that does not fit the file.
struct DataFrames {
    std::uint64_t first = 0;
    std::uint64_t frames = 0;
};

// A reader of the file's data chunk, at the offset and in the format libsndfile reports;
// nothing where libsndfile must read the file itself (standard input, a container or an
// encoding the raw decoders do not know, or a doubt), which then says what is wrong. told
// gives the count in place of libsndfile's, the chunk where libsndfile finds it.
std::unique_ptr<SampleSource> open_pcm_data(const std::string& name,
                                            std::optional<DataFrames> told = std::nullopt);

}  // namespace tvx::signal
