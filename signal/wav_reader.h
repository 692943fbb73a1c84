// Sound files through libsndfile: WAV (RF64 and W64 past 4 GB) and the other containers it
// reads. Two channels are I and Q; one is a real signal.
#pragma once

#include <memory>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// "-" reads standard input, where the container allows it. Throws BadInput.
std::unique_ptr<SampleSource> open_sound_file(const std::string& name);

}  // namespace tvx::signal
