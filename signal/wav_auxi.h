// The auxi chunk that SDR programs write into their IQ WAV files: the start and stop
// times (16 bytes each), then the receiver's centre frequency in Hz, a little-endian
// 32-bit word.
#pragma once

#include <sndfile.h>

#include <optional>

namespace tvx::signal {

// The centre frequency an open sound file's auxi chunk gives; nothing without one.
std::optional<double> auxi_centre_hz(SNDFILE* file);

}  // namespace tvx::signal
