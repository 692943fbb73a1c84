// SigMF recordings: a .sigmf-meta (JSON) that describes the .sigmf-data beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal/samples.h"

namespace tvx::signal {

struct SigmfRecording {
    std::unique_ptr<SampleSource> whole;  // all the samples, as the first capture describes
    std::vector<std::unique_ptr<SampleSource>> captures;  // each capture on its own
    std::vector<std::string> notes;
    std::string recording;  // of a .sigmf archive, the one read, by name
};

// Either file's name may be given, or a .sigmf archive's, with the name of the recording
// in it to take (the first where empty). Throws BadInput, naming the file that is wrong.
SigmfRecording open_sigmf(const std::string& name, const std::string& recording = "");

// One capture of a recording: where its samples begin, and what it says of them.
struct SigmfCapture {
    std::uint64_t sample_start = 0;
    std::optional<double> frequency;
    std::optional<double> start_utc_s;  // when its first sample was taken
    std::uint64_t header_bytes = 0;     // before its samples, in a dataset that has them
};

// What a meta file says: the layout's name, the rate and the centre frequency. Exposed for
// the fuzzer, which feeds it any text.
struct SigmfMeta {
    std::string datatype;
    double rate = 0;
    std::optional<double> frequency;
    std::string dataset;                 // a data file of another name (core:dataset), if given
    std::uint64_t header_bytes = 0;      // before the first sample (the first capture's)
    std::optional<double> start_utc_s;   // when sample 0 was taken (from core:datetime)
    std::vector<SigmfCapture> captures;  // one at least
};
SigmfMeta parse_sigmf_meta(const std::string& text);

}  // namespace tvx::signal
