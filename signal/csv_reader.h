// Traces that a scope or an analyser exported as text: comma, semicolon or tab between the
// columns, a header of any length before the first line of numbers, the first column time
// or frequency and the second the level.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal/byte_source.h"
#include "signal/samples.h"

namespace tvx::signal {

enum class TraceKind { unknown, scope, spectrum };

// An analyser's trace: frequencies in Hz, levels in the dB unit its header names.
struct Trace {
    std::vector<double> hz;
    std::vector<double> db;
    std::string unit;              // "dBm", "dBc", ... as far as the header tells; may be empty
    std::optional<double> rbw_hz;  // the resolution bandwidth, where the header says
};

class CsvFile {
  public:
    // Reads the header and the first lines of numbers; kind is what --format said, or
    // unknown to tell it from the header. Throws BadInput.
    CsvFile(std::shared_ptr<ByteSource> bytes, TraceKind kind);
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    TraceKind kind() const { return kind_; }
    // A scope trace as real samples (volts), the rate from its time column. The source
    // reads on from this file, which has nothing more to give after it.
    std::unique_ptr<SampleSource> scope();
    // An analyser trace, whole.
    Trace spectrum();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    TraceKind kind_ = TraceKind::unknown;
};

// What the header's words say the first column holds, and the factor to seconds or Hz.
struct HeaderSense {
    TraceKind kind = TraceKind::unknown;
    double scale = 1.0;
    std::string level_unit;
    std::optional<double> rbw_hz;
};
HeaderSense read_header(const std::vector<std::string>& header_lines);

}  // namespace tvx::signal
