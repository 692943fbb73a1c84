/*
 * Turns a request into an open recording. One format word is settled first, from the request, from
 * what the name says or from the name's ending, and options that clash with it are refused before
 * a byte source is opened. The branch for that word then opens the input and leaves either samples
 * or a spectrum trace in the result. What the user gives outranks what the name or the file says,
 * and a note records the disagreement.
 */
#include "signal/recording.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "signal/byte_source.h"
#include "signal/name_says.h"
#include "signal/plan.h"
#include "signal/raw_reader.h"
#include "signal/sigmf_reader.h"
#include "signal/wav_reader.h"

namespace tvx::signal {

const char* const format_names = "cu8, cs8, cs16, cf32, wav, sigmf, csv, scope, spectrum";

namespace {

struct Ending {
    const char* ending;
    const char* format;
};
// Scope and spectrum have no ending of their own: a .csv name leads to csv, and the file's header
// then tells which of the two it is.
constexpr Ending endings[] = {
    {".cu8", "cu8"},          {".cs8", "cs8"},          {".cs16", "cs16"},   {".sc16", "cs16"},
    {".cf32", "cf32"},        {".cfile", "cf32"},       {".fc32", "cf32"},   {".wav", "wav"},
    {".rf64", "wav"},         {".w64", "wav"},          {".flac", "wav"},    {".aif", "wav"},
    {".aiff", "wav"},         {".caf", "wav"},          {".au", "wav"},      {".csv", "csv"},
    {".sigmf-meta", "sigmf"}, {".sigmf-data", "sigmf"}, {".sigmf", "sigmf"},
};

std::string lower(std::string s) {
    // tolower is undefined for negative values, which bytes beyond ASCII are where char is signed,
    // hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string format_of_name(const std::string& name) {
    const std::string n = lower(name);
    for (const Ending& e : endings) {
        const std::string end = e.ending;
        // The size test comes first so that the subtraction cannot wrap. For "a.cf32" the
        // comparison starts at 6 - 5 = 1; a bare ".wav" is no longer than its ending and names no
        // format.
        if (n.size() > end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0)
            return e.format;
    }
    return "";
}

std::string number_text(double v) {
    char text[32];
    // Twelve digits keep a rate such as 2400000 whole, where plain %g would write 2.4e+06.
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

void check_not_empty(const ByteSource& bytes) {
    // Only a seekable source tells its size beforehand; a pipe that brings nothing is found out
    // when it is read.
    if (bytes.seekable() && bytes.size() == 0) throw BadInput("is empty");
}

}  // namespace

Recording open_recording(const Request& r) {
    Recording rec;
    const NameSays said = r.name == "-" ? NameSays{} : read_name(r.name);
    std::string format = r.format.empty() ? format_of_name(r.name) : lower(r.format);
    // A format read from the name replaces the one its ending gave, but never one the user asked
    // for.
    if (r.format.empty() && !said.format.empty()) format = said.format;
    if (!r.format.empty() && !said.format.empty() && format != said.format)
        rec.notes.push_back("--format " + format + " is taken, not the " + said.format +
                            " its name says");
    if (format.empty()) {
        if (r.name == "-")
            throw WrongUse("standard input has no name to tell its format: give --format");
        throw WrongUse("cannot tell the format from the name: give --format (" +
                       std::string(format_names) + ")");
    }
    // The separators at both ends make each word of the list look alike, so "cs1" is not found
    // inside "cs16" and the first and last words still match.
    const std::string known = std::string(", ") + format_names + ",";
    if (known.find(", " + format + ",") == std::string::npos)
        throw WrongUse(std::string("unknown format: say one of ") + format_names);
    // csv passes here because its kind is not known until the header is read; the test is made
    // again then.
    if (r.sweep && format != "csv" && format != "spectrum")
        throw WrongUse("--sweep is for rtl_power's sweeps");
    if ((r.capture || !r.recording.empty()) && format != "sigmf")
        throw WrongUse("--capture and --recording are for SigMF recordings");
    rec.format = format;
    // Empty for every format but the raw ones, so it also serves below as the test for a raw file.
    const std::optional<Layout> layout = raw_format_layout(format);
    if (r.rate && !layout)
        throw WrongUse("a " + format + " recording gives its own rate: --rate is for " +
                       "cu8, cs8, cs16 and cf32");
    if (layout) {
        std::optional<double> rate = r.rate ? r.rate : said.rate;
        if (!rate) throw WrongUse("a " + format + " file says nothing of its rate: give --rate");
        if (r.rate && said.rate && *r.rate != *said.rate)
            rec.notes.push_back("--rate " + number_text(*r.rate) + " is taken, not the " +
                                number_text(*said.rate) + " its name says");
        auto bytes = ByteSource::open(r.name, r.live);
        check_not_empty(*bytes);
        SourceInfo info;
        info.format = format;
        info.rate = *rate;
        info.centre_hz = said.centre_hz;
        info.start_utc_s = said.start_utc_s;
        rec.samples = std::make_unique<RawReader>(bytes, *layout, info);
        // True where the rate came from the name.
        rec.rate_from_file = !r.rate;
    } else if (format == "wav") {
        // Opened for this check alone and let go at once: the sound file is opened by name on the
        // next line.
        check_not_empty(*ByteSource::open(r.name));
        rec.samples = open_sound_file(r.name, &rec.notes);
        rec.samples->fill_in(said.centre_hz, said.start_utc_s);
    } else if (format == "sigmf") {
        if (r.name == "-") throw WrongUse("a SigMF recording is two files: name one of them");
        SigmfRecording sigmf = open_sigmf(r.name, r.recording);
        rec.notes.insert(rec.notes.end(), sigmf.notes.begin(), sigmf.notes.end());
        rec.archived = sigmf.recording;
        if (r.capture) {
            // Captures count from 1. With three of them, 1 to 3 pass and 3 takes index 2; zero is
            // refused before the subtraction below could wrap.
            if (*r.capture == 0 || *r.capture > sigmf.captures.size())
                throw BadInput("holds " + std::to_string(sigmf.captures.size()) + " capture" +
                               (sigmf.captures.size() == 1 ? "" : "s") + ": there is no capture " +
                               std::to_string(*r.capture));
            rec.capture = r.capture;
            rec.samples = std::move(sigmf.captures[*r.capture - 1]);
        } else {
            rec.samples = std::move(sigmf.whole);
            // Left empty for a single capture, which the whole already covers.
            if (sigmf.captures.size() > 1) rec.captures = std::move(sigmf.captures);
        }
    } else if (format == "csv" || format == "scope" || format == "spectrum") {
        auto bytes = ByteSource::open(r.name);
        check_not_empty(*bytes);
        const TraceKind asked = format == "scope"      ? TraceKind::scope
                                : format == "spectrum" ? TraceKind::spectrum
                                                       : TraceKind::unknown;
        CsvFile csv(bytes, asked);
        if (r.sweep && !csv.sweeps()) throw WrongUse("--sweep is for rtl_power's sweeps");
        if (csv.kind() == TraceKind::unknown)
            throw WrongUse(
                "its header does not say whether it is a scope trace (time) or an "
                "analyser trace (frequency): give --format scope or --format spectrum");
        if (csv.kind() == TraceKind::scope) {
            // The kind found replaces the word csv in the result.
            rec.format = "scope";
            rec.samples = csv.scope(&rec.detected_envelope);
        } else {
            rec.format = "spectrum";
            // rec.samples stays null for a spectrum, which is why the centre below is set only
            // where samples exist.
            rec.trace = csv.spectrum(r.sweep);
        }
    }
    // An upconverter or a raw file's centre the user knows: theirs counts.
    if (r.centre_hz && rec.samples) {
        // Read before set_centre replaces it, so that the note can name both values.
        const std::optional<double> said_centre = rec.samples->info().centre_hz;
        if (said_centre && *said_centre != *r.centre_hz)
            rec.notes.push_back("it says its centre is " + hz_text(*said_centre) +
                                ": --frequency " + hz_text(*r.centre_hz) + " is taken instead");
        rec.samples->set_centre(*r.centre_hz);
        // Each capture is a source of its own and needs the new centre too.
        for (const std::unique_ptr<SampleSource>& c : rec.captures) c->set_centre(*r.centre_hz);
    }
    return rec;
}

}  // namespace tvx::signal
