#include "cli/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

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

// In characters: a UTF-8 sign takes one column.
std::size_t width_of(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return std::string(width - std::min(width, width_of(text)), ' ') + text;
}

std::string without_trailing_blanks(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

}  // namespace

Field number(std::string name, double value, std::string text) {
    if (!std::isfinite(value)) return nothing(std::move(name), std::move(text));
    char digits[32];
    // A whole number as its digits (1200000, not 1.2e+06), which every JSON reader takes
    // for an integer; as far as a double holds whole numbers exactly.
    constexpr double exact = 9007199254740992.0;  // 2^53
    const auto end =
        value == std::trunc(value) && std::fabs(value) < exact
            ? std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr
            : std::to_chars(digits, digits + sizeof digits, value).ptr;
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

Field text_field(std::string name, std::string_view value) {
    return {std::move(name), std::string(value), json_text(value)};
}

std::string lines(const std::vector<Field>& fields) {
    std::size_t name_width = 0;
    std::size_t text_width = 0;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        name_width = std::max(name_width, f.name.size());
        text_width = std::max(text_width, width_of(f.text));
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

namespace {
// The cells of a row as the table prints them: each field's text without its padding.
std::vector<std::string> cells_of(const std::vector<Field>& row) {
    std::vector<std::string> cells;
    for (const Field& f : row)
        if (!f.text.empty()) cells.push_back(f.text.substr(f.text.find_first_not_of(' ')));
    return cells;
}
}  // namespace

Table::Table(std::vector<std::string> headings) : headings_(std::move(headings)) {
    for (const std::string& h : headings_) widths_.push_back(h.size());
}

void Table::measure(const std::vector<Field>& row) {
    const std::vector<std::string> cells = cells_of(row);
    for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i)
        widths_[i] = std::max(widths_[i], cells[i].size());
}

std::string Table::aligned(const std::vector<std::string>& cells) const {
    std::string text;
    for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
        if (i) text += ' ';
        text += right_aligned(cells[i], widths_[i]);
    }
    return without_trailing_blanks(text);
}

std::string Table::heading_line() const {
    return aligned(headings_);
}

std::string Table::line(const std::vector<Field>& row) const {
    return aligned(cells_of(row));
}

std::string json_array_item(const std::vector<Field>& row, bool first) {
    return (first ? "[" : ",\n ") + json_object(row);
}

}  // namespace tvx::cli
