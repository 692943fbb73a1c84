#include "signal/sigmf_reader.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "signal/byte_source.h"
#include "signal/raw_reader.h"
#include "signal/utc.h"

namespace tvx::signal {

namespace {

constexpr const char* meta_ending = ".sigmf-meta";
constexpr const char* data_ending = ".sigmf-data";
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
    return m;
}

std::unique_ptr<SampleSource> open_sigmf(const std::string& name) {
    std::string base = name;
    if (ends_with(name, meta_ending) || ends_with(name, data_ending))
        base = name.substr(0, name.size() - std::string(meta_ending).size());
    const std::string meta_name = base + meta_ending;
    std::string data_name = base + data_ending;
    SigmfMeta meta;
    try {
        meta = parse_sigmf_meta(read_text(meta_name));
    } catch (const BadInput& e) {
        throw BadInput(meta_name, e.what());
    }
    const std::optional<Layout> layout = sigmf_layout(meta.datatype);
    if (!layout)
        throw BadInput(meta_name, "names the datatype '" + meta.datatype +
                                      "', which this program does not read");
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
    SourceInfo info;
    info.format = "sigmf";
    info.rate = meta.rate;
    info.centre_hz = meta.frequency;
    info.start_utc_s = meta.start_utc_s;
    return std::make_unique<RawReader>(data, *layout, info, meta.header_bytes);
}

}  // namespace tvx::signal
