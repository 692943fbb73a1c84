// PCM WAV read past libsndfile: once libsndfile has read the header (and held it against
// what the file holds), the data chunk is plain interleaved samples, which the raw
// decoders read far faster, in pieces on several threads.
#pragma once

#include <memory>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// A reader of the file's data chunk, at the offset and in the format libsndfile reports;
// nothing where libsndfile must read the file itself (standard input, a container or an
// encoding the raw decoders do not know, or a doubt), which then says what is wrong.
std::unique_ptr<SampleSource> open_pcm_data(const std::string& name);

}  // namespace tvx::signal
