#include "metrics/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tvx::metrics {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b = byte(i);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    std::uint8_t low = 0x80, high = 0xbf;  // the bounds of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0) low = 0xa0;   // no overlong forms
        if (b == 0xed) high = 0x9f;  // no surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0) low = 0x90;
        if (b == 0xf4) high = 0x8f;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    return n;
}

// Backslash and newline escaped, and the double quote too in a label value.
void append_escaped(std::string& out, std::string_view s, bool quote) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_length(s, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        const char c = s[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' && quote) {
            out += "\\\"";
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
}

// The shortest digits that read back as the same double, as Go's parser takes them.
void append_value(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else {
        char digits[32];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        out.append(digits, r.ptr);
    }
}

}  // namespace

std::string text_format(const std::vector<Family>& families) {
    std::string out;
    for (const Family& f : families) {
        if (f.samples.empty()) continue;
        out += "# HELP " + f.name + " ";
        append_escaped(out, f.help, false);
        out += "\n# TYPE " + f.name + (f.type == Family::Type::counter ? " counter\n" : " gauge\n");
        for (const Sample& s : f.samples) {
            out += f.name;
            if (!s.labels.empty()) {
                out += '{';
                for (std::size_t k = 0; k < s.labels.size(); ++k) {
                    if (k) out += ',';
                    out += s.labels[k].name + "=\"";
                    append_escaped(out, s.labels[k].value, true);
                    out += '"';
                }
                out += '}';
            }
            out += ' ';
            append_value(out, s.value);
            out += '\n';
        }
    }
    return out;
}

}  // namespace tvx::metrics
