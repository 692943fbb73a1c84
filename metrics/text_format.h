// The page a Prometheus server scrapes: its text exposition format, version 0.0.4.
#pragma once

#include <string>
#include <vector>

namespace tvx::metrics {

inline constexpr const char* text_content_type = "text/plain; version=0.0.4; charset=utf-8";

struct Label {
    std::string name, value;
};

struct Sample {
    std::vector<Label> labels;
    double value = 0;
};

struct Family {
    std::string name;  // counters end in _total
    std::string help;
    enum class Type { gauge, counter } type = Type::gauge;
    std::vector<Sample> samples;
};

// Each family with samples as its HELP and TYPE lines and then its samples; a family
// without any is left out. Label values and help texts are escaped as the format asks, and
// bytes that are no UTF-8 (a file name may hold them) become U+FFFD, which the server
// would otherwise refuse along with the whole page.
std::string text_format(const std::vector<Family>& families);

}  // namespace tvx::metrics
