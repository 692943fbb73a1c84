// From a name and the user's --format and --rate to the reader of its family.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "signal/csv_reader.h"
#include "signal/samples.h"

namespace tvx::signal {

// The command was used wrongly (no --rate for a raw file, a format nobody knows): the
// caller prints the message with the usage.
struct WrongUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The names --format takes, in the order the usage lists them.
extern const char* const format_names;

struct Request {
    // The rest are set by name, where they are wanted.
    Request(std::string name_, std::string format_ = "", std::optional<double> rate_ = {},
            bool live_ = false)
        : name(std::move(name_)), format(std::move(format_)), rate(rate_), live(live_) {}
    std::string name;    // "-" for standard input
    std::string format;  // empty: from the name's ending
    std::optional<double> rate;
    bool live = false;  // a stream to follow: a FIFO is not waited on when it is opened
    std::optional<std::uint64_t> sweep;    // rtl_power: the one sweep to take, from 1
    std::string recording;                 // a .sigmf archive's recording; empty: the first
    std::optional<std::uint64_t> capture;  // SigMF: the one capture to take, from 1
    std::optional<double> centre_hz;       // --frequency: the centre, over what the file says
};

struct Recording {
    std::string format;
    std::unique_ptr<SampleSource> samples;  // IQ, an IF or a scope trace
    std::optional<Trace> trace;             // an analyser trace
    bool rate_from_file = true;             // not --rate: the file's header or name said it
    bool detected_envelope = false;         // a scope trace of an envelope, with no carrier
    std::vector<std::string> notes;         // how it was read, for the user
    // A SigMF recording of several captures: each on its own, to be measured apart (samples
    // then reads them all, as one stream for the monitor).
    std::vector<std::unique_ptr<SampleSource>> captures;
    std::optional<std::uint64_t> capture;  // the number of the capture that samples is
    std::string archived;                  // of a .sigmf archive, the recording read
};

// Throws WrongUse or BadInput.
Recording open_recording(const Request& request);

}  // namespace tvx::signal
