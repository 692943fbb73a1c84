// Traces that a scope or an analyser exported as text: comma, semicolon or tab between the
// columns, a header of any length before the first line of numbers, the first column time
// or frequency and the second the level. Also as instruments lay them out otherwise: the
// samples numbered, with the time of the first and the step between them in the header
// (Start, Increment); the settings in columns of their own beside the trace; and the
// sweeps of rtl_power (date, time, Hz low, Hz high, Hz step, samples, then a level a bin).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signal/byte_source.h"
#include "signal/samples.h"

namespace tvx::signal {

enum class TraceKind { unknown, scope, spectrum };

// An analyser's trace: frequencies in Hz, levels in the dB unit its header names (a trace
// in V or W is turned into dB of its unit: dBV, dBm, ...).
struct Trace {
    std::vector<double> hz;
    std::vector<double> db;
    std::string unit;                // "dBm", "dBc", ... as far as the header tells; may be empty
    std::vector<std::string> notes;  // how it was read, for the user
    std::optional<double> rbw_hz;    // the resolution bandwidth, where the header says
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
    bool sweeps() const;  // rtl_power's: a trace a sweep
    // A scope trace as real samples (volts), the rate from its time column. The source
    // reads on from this file, which has nothing more to give after it. envelope is set
    // where the trace holds no carrier but looks like an envelope already detected: above
    // 0 and slow against the rate.
    std::unique_ptr<SampleSource> scope(bool* envelope = nullptr);
    // An analyser trace, whole; of rtl_power's sweeps their power average, or the one
    // numbered sweep (from 1). Throws BadInput, also for a sweep the file does not hold.
    Trace spectrum(std::optional<std::uint64_t> sweep = std::nullopt);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    TraceKind kind_ = TraceKind::unknown;
};

// What the header's words say the first column holds, and the factor to seconds or Hz;
// the unit of the levels where it names one it knows ("dBm", "mV", ...), else what heads
// the level column in brackets, as seen.
struct HeaderSense {
    TraceKind kind = TraceKind::unknown;
    double scale = 1.0;
    std::string level_unit;
    std::string unknown_unit;
    std::optional<double> rbw_hz;
};
HeaderSense read_header(const std::vector<std::string>& header_lines);

}  // namespace tvx::signal
