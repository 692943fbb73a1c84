// What the readers hand on: blocks of complex samples, full scale 1, and what the recording
// says of itself. A real recording (an IF or a scope trace) comes as complex samples with
// no imaginary part; the channel takes its analytic half.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::signal {

// "1 sample", "2 samples": a count and what it counts, in the number it takes.
inline std::string count_text(std::uint64_t n, const std::string& one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

using Sample = std::complex<float>;

// |s| in double, rounded once: the bits std::abs gives (glibc's hypotf is this, for every
// finite sample), without its call per sample.
inline float magnitude_of(Sample s) {
    const double re = s.real(), im = s.imag();
    return static_cast<float>(std::sqrt(re * re + im * im));
}

// A recording that cannot give figures. The message says what is wrong, in words a user
// can act on; the caller puts the file's name before it.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
    // About a file other than the one named on the command line (a SigMF data file).
    BadInput(std::string file_name, const std::string& what)
        : std::runtime_error(what), file(std::move(file_name)) {}
    std::string file;  // empty: the recording as named
};

struct SourceInfo {
    std::string format;                  // as the command line names it: cu8, wav, scope, ...
    double rate = 0;                     // samples a second
    bool real = false;                   // one real channel, the carrier at a positive frequency
    bool eight_bit = false;              // an 8-bit receiver, whose DC spike sits at 0 Hz
    std::optional<double> centre_hz;     // the absolute frequency of 0 Hz, where the file says
    std::optional<std::uint64_t> total;  // samples in all, where known before reading
    std::optional<double> start_utc_s;   // when it began, seconds since 1970, where it says
};

// What a reader saw on the way, for the warnings.
struct Seen {
    std::uint64_t samples = 0;
    std::uint64_t clipped = 0;  // samples with a part at full scale
    bool partial_end = false;   // bytes at the end that make no whole sample
    std::uint64_t breaks = 0;   // where a stream broke off and another began
};

// Samples that are damage, not signal (not a number, infinite, or far beyond the rest of a
// float recording), mended by a reader told to go on past them: those close together as
// one stretch, with what the first of them was.
struct Damage {
    std::uint64_t first = 0, last = 0;  // the samples' numbers
    std::uint64_t count = 0;
    std::string what;  // "sample 20000 is 1e+06, far beyond ..."
};

class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Up to max samples; 0 only at the end. Throws BadInput.
    virtual std::size_t read(Sample* out, std::size_t max) = 0;
    // For a live stream: once stop_fd is readable, every read returns 0 as at the end, also
    // one that waits for the stream's next bytes, whatever the format.
    virtual void watch(int stop_fd) = 0;
    // A monitor outlives its writers: a source that reads a named FIFO waits for the next
    // writer when one goes, instead of ending. A measurement ends with its writer.
    virtual void follow_writers() {}
    // A monitor goes on past damage where a measurement refuses the recording: from now on
    // each damaged sample has the one before it put in its place, and is told of by
    // take_damage (those since the last call). Only float samples can be damaged so.
    virtual void mend_damage() {}
    virtual std::vector<Damage> take_damage() { return {}; }
    // Samples [first, first + count) of the same recording as a source of their own, to be
    // read beside this one; none where the recording can be read only once (a pipe).
    virtual std::unique_ptr<SampleSource> range(std::uint64_t first, std::uint64_t count) const {
        (void)first;
        (void)count;
        return nullptr;
    }
    const SourceInfo& info() const { return info_; }
    const Seen& seen() const { return seen_; }
    // What the recording's name says of its centre and start, where the file itself
    // says nothing of them.
    void set_centre(double hz) { info_.centre_hz = hz; }
    void fill_in(std::optional<double> centre_hz, std::optional<double> start_utc_s) {
        if (!info_.centre_hz) info_.centre_hz = centre_hz;
        if (!info_.start_utc_s) info_.start_utc_s = start_utc_s;
    }

  protected:
    SourceInfo info_;
    Seen seen_;
};

}  // namespace tvx::signal
