// What a recording's name says of it, as SDR programs name their files: gqrx's
// gqrx_YYYYMMDD_HHMMSS_<freq>_<rate>_fc.raw (complex floats), and the centre frequency
// others put in theirs (..._7100000Hz_IQ.wav, ..._7100kHz_RF.wav), with the UTC start
// time beside it (_20261231_140305Z_).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx::signal {

struct NameSays {
    std::string format;  // a raw format the name implies, such as cf32; empty when none
    std::optional<double> rate;
    std::optional<double> centre_hz;
    std::optional<double> start_utc_s;  // seconds since 1970-01-01 UTC
};

NameSays read_name(const std::string& path);

}  // namespace tvx::signal
