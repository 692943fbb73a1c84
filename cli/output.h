// What the command line prints: named values, as aligned lines that a person reads and a
// script splits on blanks, or as JSON with numbers as numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvx::cli {

struct Field {
    std::string name;  // the word on its line, the key in JSON
    std::string text;  // as printed in the lines; empty: in JSON only
    std::string json;  // the JSON value as written
};

// A number in full precision: the shortest text that reads back as the same double.
Field number(std::string name, double value, std::string text);
// A value that is not there (no sideband at 0 %): null in JSON.
Field nothing(std::string name, std::string text);
Field flag(std::string name, bool value, std::string text);
Field word(std::string name, std::string_view value);        // a JSON string only
Field text_field(std::string name, std::string_view value);  // the same, shown in the lines

// One line a field: the name, then the text right-aligned in a column.
std::string lines(const std::vector<Field>& fields);
// The same as one JSON object, on one line without its line break.
std::string json_object(const std::vector<Field>& fields);

// A table of rows: every column right-aligned to its widest text and one blank from the
// next; the headings stand in for the names, which may be long. The widths are measured
// over every row first, so that the lines can then be made one row at a time, and a table
// of any length is printed in little memory.
class Table {
  public:
    explicit Table(std::vector<std::string> headings);
    void measure(const std::vector<Field>& row);
    std::string heading_line() const;
    std::string line(const std::vector<Field>& row) const;

  private:
    std::string aligned(const std::vector<std::string>& cells) const;
    std::vector<std::string> headings_;
    std::vector<std::size_t> widths_;
};

// The rows as a JSON array of objects, one a line: "[" before the first, ",\n " between
// two, "]" after the last.
std::string json_array_item(const std::vector<Field>& row, bool first);

}  // namespace tvx::cli
