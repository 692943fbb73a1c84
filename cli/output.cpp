#include "cli/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tvx::cli {

namespace {

std::string json_text(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string without_trailing_blanks(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

}  // namespace

Field number(std::string name, double value, std::string text) {
    if (!std::isfinite(value)) return nothing(std::move(name), std::move(text));
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return {std::move(name), std::move(text), std::string(digits, end)};
}

Field nothing(std::string name, std::string text) {
    return {std::move(name), std::move(text), "null"};
}

Field flag(std::string name, bool value, std::string text) {
    return {std::move(name), std::move(text), value ? "true" : "false"};
}

Field word(std::string name, std::string_view value) {
    return {std::move(name), "", json_text(value)};
}

std::string lines(const std::vector<Field>& fields) {
    std::size_t name_width = 0;
    std::size_t text_width = 0;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        name_width = std::max(name_width, f.name.size());
        text_width = std::max(text_width, f.text.size());
    }
    std::string out;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        out += without_trailing_blanks(f.name + std::string(name_width - f.name.size(), ' ') +
                                       "  " + right_aligned(f.text, text_width));
    }
    return out;
}

std::string json_object(const std::vector<Field>& fields) {
    std::string out = "{";
    for (const Field& f : fields) {
        if (out.size() > 1) out += ",";
        out += json_text(f.name) + ":" + f.json;
    }
    return out + "}";
}

std::string table(const std::vector<std::string>& headings,
                  const std::vector<std::vector<Field>>& rows) {
    std::vector<std::vector<std::string>> cells = {headings};
    for (const auto& row : rows) {
        cells.emplace_back();
        for (const Field& f : row)
            if (!f.text.empty())
                cells.back().push_back(f.text.substr(f.text.find_first_not_of(' ')));
    }
    std::vector<std::size_t> widths(headings.size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i) {
            if (i) text += ' ';
            text += right_aligned(line[i], widths[i]);
        }
        out += without_trailing_blanks(text);
    }
    return out;
}

std::string json_array(const std::vector<std::vector<Field>>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ",\n " : "") + json_object(rows[i]);
    return out + "]";
}

}  // namespace tvx::cli
