#include "signal/sigmf_reader.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "signal/byte_source.h"
#include "signal/raw_reader.h"
#include "signal/sigmf_archive.h"
#include "signal/utc.h"

namespace tvx::signal {

namespace {

constexpr const char* meta_ending = ".sigmf-meta";
constexpr const char* data_ending = ".sigmf-data";
constexpr const char* archive_ending = ".sigmf";
// A meta file is a page of JSON; anything this large is not one.
constexpr std::size_t largest_meta = 16u << 20;

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string read_text(const std::string& name) {
    const auto bytes = ByteSource::open(name);
    std::string text;
    char buffer[65536];
    for (;;) {
        const std::size_t n = bytes->read(buffer, sizeof buffer);
        if (n == 0) break;
        text.append(buffer, n);
        if (text.size() > largest_meta) throw BadInput("is too large for a SigMF meta file");
    }
    return text;
}

// A value as a message may quote it: a number or a short text as written, anything
// nested only by its kind, since writing out a deep nest would take as deep a stack.
std::string excerpt(const nlohmann::json& value) {
    if (value.is_array()) return "an array";
    if (value.is_object()) return "an object";
    std::string text = value.dump();
    constexpr std::size_t longest = 40;
    if (text.size() > longest) text = text.substr(0, longest) + "...";
    return text;
}

}  // namespace

SigmfMeta parse_sigmf_meta(const std::string& text) {
    const nlohmann::json meta = nlohmann::json::parse(text, nullptr, false);
    if (meta.is_discarded() || !meta.is_object()) throw BadInput("is not JSON");
    const auto global = meta.find("global");
    if (global == meta.end() || !global->is_object()) throw BadInput("has no \"global\" object");
    SigmfMeta m;
    const auto datatype = global->find("core:datatype");
    if (datatype == global->end() || !datatype->is_string())
        throw BadInput("names no core:datatype");
    m.datatype = datatype->get<std::string>();
    const auto rate = global->find("core:sample_rate");
    if (rate == global->end() || !rate->is_number()) throw BadInput("names no core:sample_rate");
    m.rate = rate->get<double>();
    if (!(m.rate > 0) || !std::isfinite(m.rate))
        throw BadInput("names a core:sample_rate that is not above 0");
    if (const auto channels = global->find("core:num_channels"); channels != global->end()) {
        if (!channels->is_number_unsigned() || channels->get<std::uint64_t>() != 1)
            throw BadInput("names " + excerpt(*channels) +
                           " as its core:num_channels; this program reads recordings of one "
                           "channel");
    }
    if (const auto dataset = global->find("core:dataset"); dataset != global->end()) {
        if (!dataset->is_string()) throw BadInput("names a core:dataset that is not a file name");
        m.dataset = dataset->get<std::string>();
        // Beside the meta file, never elsewhere.
        if (m.dataset.empty() || m.dataset.find('/') != std::string::npos)
            throw BadInput("names a core:dataset that is not a file beside it");
    }
    const auto captures = meta.find("captures");
    if (captures != meta.end() && captures->is_array() && !captures->empty() &&
        (*captures)[0].is_object()) {
        const nlohmann::json& first = (*captures)[0];
        if (const auto h = first.find("core:header_bytes"); h != first.end()) {
            if (!h->is_number_unsigned())
                throw BadInput("names a core:header_bytes that is not a count");
            m.header_bytes = h->get<std::uint64_t>();
        }
        const auto f = (*captures)[0].find("core:frequency");
        if (f != (*captures)[0].end() && f->is_number() && std::isfinite(f->get<double>()))
            m.frequency = f->get<double>();
        // The time of its first sample, which the monitor's lines count on from.
        if (const auto t = first.find("core:datetime"); t != first.end() && t->is_string()) {
            m.start_utc_s = parse_utc(t->get<std::string>());
            const auto at = first.find("core:sample_start");
            if (m.start_utc_s && at != first.end() && at->is_number_unsigned())
                *m.start_utc_s -= static_cast<double>(at->get<std::uint64_t>()) / m.rate;
        }
    }
    if (captures != meta.end() && captures->is_array())
        for (const nlohmann::json& c : *captures) {
            if (!c.is_object()) throw BadInput("holds a capture that is not an object");
            SigmfCapture capture;
            if (const auto at = c.find("core:sample_start"); at != c.end()) {
                if (!at->is_number_unsigned())
                    throw BadInput("names a core:sample_start that is not a count");
                capture.sample_start = at->get<std::uint64_t>();
            }
            if (const auto h = c.find("core:header_bytes"); h != c.end()) {
                if (!h->is_number_unsigned())
                    throw BadInput("names a core:header_bytes that is not a count");
                capture.header_bytes = h->get<std::uint64_t>();
            }
            const auto f = c.find("core:frequency");
            if (f != c.end() && f->is_number() && std::isfinite(f->get<double>()))
                capture.frequency = f->get<double>();
            if (const auto t = c.find("core:datetime"); t != c.end() && t->is_string())
                capture.start_utc_s = parse_utc(t->get<std::string>());
            m.captures.push_back(capture);
        }
    if (m.captures.empty()) m.captures.emplace_back();
    return m;
}

namespace {

// The data of a recording: a file, or a part of an archive.
struct Data {
    std::shared_ptr<ByteSource> bytes;
    std::string path;  // to open again, for a reader of each capture's own
    std::string name;  // for messages
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // where known
    bool bounded = false;               // by what follows it (in an archive), not the file's end
};

SigmfRecording from_meta(const SigmfMeta& meta, const std::string& meta_name, const Data& data) {
    SigmfRecording r;
    std::optional<Layout> layout = sigmf_layout(meta.datatype);
    // A datatype with no byte order is written as often as not for little-endian data.
    if (!layout && (layout = sigmf_layout(meta.datatype + "_le")))
        r.notes.push_back("the datatype '" + meta.datatype +
                          "' says no byte order: taken as little-endian (" + meta.datatype +
                          "_le)");
    if (!layout)
        throw BadInput(meta_name, "names the datatype '" + meta.datatype +
                                      "', which this program does not read");
    const std::uint64_t size = layout->sample_bytes();
    std::uint64_t headers = 0;
    for (const SigmfCapture& c : meta.captures) headers += c.header_bytes;
    const std::optional<std::uint64_t> samples =
        data.size
            ? std::optional<std::uint64_t>(*data.size > headers ? (*data.size - headers) / size : 0)
            : std::nullopt;
    const auto info_of = [&](const SigmfCapture& c, std::optional<double> start) {
        SourceInfo info;
        info.format = "sigmf";
        info.rate = meta.rate;
        info.centre_hz = c.frequency;
        info.start_utc_s = start;
        return info;
    };
    const std::uint64_t first_header = meta.captures.front().header_bytes;
    // The whole reads from the data's first sample, as a recording of one capture does.
    r.whole = std::make_unique<RawReader>(
        data.bytes, *layout, info_of(meta.captures.front(), meta.start_utc_s),
        data.offset + first_header, data.bounded ? samples : std::nullopt);
    std::uint64_t before = 0;  // header bytes of the captures so far
    for (std::size_t k = 0; k < meta.captures.size(); ++k) {
        const SigmfCapture& c = meta.captures[k];
        before += c.header_bytes;
        const std::string which = "capture " + std::to_string(k + 1);
        if (k > 0 && c.sample_start <= meta.captures[k - 1].sample_start)
            throw BadInput(meta_name, which + " starts at sample " +
                                          std::to_string(c.sample_start) +
                                          ", not after the capture before it");
        if (samples && c.sample_start >= *samples)
            throw BadInput(meta_name, which + " starts at sample " +
                                          std::to_string(c.sample_start) +
                                          ", past the end of the data (" +
                                          count_text(static_cast<std::size_t>(*samples), "sample") +
                                          " in " + data.name + ")");
        std::optional<std::uint64_t> count;
        if (k + 1 < meta.captures.size())
            count = meta.captures[k + 1].sample_start - c.sample_start;
        else if (samples && data.bounded)
            count = *samples - c.sample_start;
        // Each read on its own descriptor, as they are read one after the other.
        r.captures.push_back(std::make_unique<RawReader>(
            ByteSource::open(data.path), *layout, info_of(c, c.start_utc_s),
            data.offset + before + c.sample_start * size, count));
    }
    return r;
}

SigmfMeta parsed(const std::string& text, const std::string& meta_name) {
    try {
        return parse_sigmf_meta(text);
    } catch (const BadInput& e) {
        throw BadInput(meta_name, e.what());
    }
}

SigmfRecording open_archived(const std::string& archive, const std::string& recording) {
    const ArchivedRecording a = find_archived(archive, recording);
    const std::string meta_name = archive + ": " + a.meta_path;
    const SigmfMeta meta = parsed(a.meta, meta_name);
    const std::size_t slash = a.meta_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : a.meta_path.substr(0, slash + 1);
    const std::string data_path =
        meta.dataset.empty()
            ? a.meta_path.substr(0, a.meta_path.size() - std::string(meta_ending).size()) +
                  data_ending
            : folder + meta.dataset;
    const auto file = std::find_if(a.files.begin(), a.files.end(),
                                   [&](const ArchivedFile& f) { return f.path == data_path; });
    if (file == a.files.end())
        throw BadInput("holds no " + data_path + ", the data of its recording " + a.name);
    if (!file->offset)
        throw BadInput("holds " + data_path + " in a way that cannot be read in place");
    SigmfRecording r = from_meta(meta, meta_name,
                                 {ByteSource::open(archive), archive, archive + ": " + data_path,
                                  *file->offset, file->size, true});
    r.recording = a.name;
    // Which of several was taken, unless one was asked for by name.
    if (a.names.size() > 1 && recording.empty())
        r.notes.insert(r.notes.begin(), "holds " + std::to_string(a.names.size()) +
                                            " recordings (" + names_text(a.names) + "): " + a.name +
                                            " is read; --recording NAME picks one (measure, mask)");
    return r;
}

}  // namespace

SigmfRecording open_sigmf(const std::string& name, const std::string& recording) {
    if (ends_with(name, archive_ending)) return open_archived(name, recording);
    if (!recording.empty())
        throw BadInput("is no .sigmf archive: --recording picks a recording in one");
    std::string base = name;
    if (ends_with(name, meta_ending) || ends_with(name, data_ending))
        base = name.substr(0, name.size() - std::string(meta_ending).size());
    const std::string meta_name = base + meta_ending;
    std::string data_name = base + data_ending;
    const SigmfMeta meta = parsed(read_text(meta_name), meta_name);
    if (!meta.dataset.empty()) {
        const std::size_t slash = meta_name.rfind('/');
        data_name =
            (slash == std::string::npos ? "" : meta_name.substr(0, slash + 1)) + meta.dataset;
    }
    std::shared_ptr<ByteSource> data;
    try {
        data = ByteSource::open(data_name);
    } catch (const BadInput& e) {
        throw BadInput(data_name,
                       std::string(e.what()) + " (the data " + meta_name + " describes)");
    }
    const std::optional<std::uint64_t> size =
        data->seekable() ? std::optional<std::uint64_t>(data->size()) : std::nullopt;
    return from_meta(meta, meta_name, {data, data_name, data_name, 0, size});
}

}  // namespace tvx::signal
