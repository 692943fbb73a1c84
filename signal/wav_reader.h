// Sound files through libsndfile: WAV (RF64 and W64 past 4 GB) and the other containers it
// reads. Two channels are I and Q; one is a real signal.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// "-" reads standard input, where the container allows it. Throws BadInput.
std::unique_ptr<SampleSource> open_sound_file(const std::string& name);

// A RIFF WAVE file whose data chunk runs past the file's end (cut short, or a size its
// writer left open) is read in full without a word from libsndfile: the note that says so,
// or none. Only a file on disk: a pipe's length is not known.
std::optional<std::string> wav_header_note(const std::string& name);

}  // namespace tvx::signal
