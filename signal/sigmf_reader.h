// SigMF recordings: a .sigmf-meta (JSON) that describes the .sigmf-data beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "signal/samples.h"

namespace tvx::signal {

// Either file's name may be given. Throws BadInput, naming which of the two is wrong.
std::unique_ptr<SampleSource> open_sigmf(const std::string& name);

// What a meta file says: the layout's name, the rate and the centre frequency. Exposed for
// the fuzzer, which feeds it any text.
struct SigmfMeta {
    std::string datatype;
    double rate = 0;
    std::optional<double> frequency;
    std::string dataset;                // a data file of another name (core:dataset), if given
    std::uint64_t header_bytes = 0;     // before the first sample (the first capture's)
    std::optional<double> start_utc_s;  // when sample 0 was taken (from core:datetime)
};
SigmfMeta parse_sigmf_meta(const std::string& text);

}  // namespace tvx::signal
