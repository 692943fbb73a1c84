// The 80x25 text screen as the program sees it: cells, cursor, attribute, cursor shape.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace tvx {

struct Cell {
    unsigned char ch = ' ';
    unsigned char attr = 7;
    bool operator==(const Cell&) const = default;
};

class Screen {
  public:
    static constexpr int cols = 80;
    static constexpr int rows = 25;
    static constexpr std::size_t image_size = cols * rows * 2;  // char byte, attribute byte
    static constexpr int hidden_bit = 0x20;                     // in the cursor's start line

    Screen();

    const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
    Cell& at(int x, int y) { return cells_[index(x, y)]; }

    int x() const { return x_; }
    int y() const { return y_; }
    unsigned char attr() const { return attr_; }
    int cursor_start() const { return cursor_start_; }
    int cursor_end() const { return cursor_end_; }
    bool cursor_hidden() const { return (cursor_start_ & hidden_bit) != 0; }
    int clears() const { return clears_; }  // how often the whole screen was cleared

    void set_attr(int a) { attr_ = static_cast<unsigned char>(a); }
    void set_cursor_shape(int start, int end) {
        cursor_start_ = start;
        cursor_end_ = end;
    }
    void move_to(int x, int y);  // off-screen coordinates leave the cursor where it is

    void clear();         // whole screen, current attribute, cursor home
    void clear_to_eol();  // from the cursor to column 80, cursor stays
    void newline();       // column 1 of the next row, scrolling below row 25
    void backspace();     // one column left, never past column 1
    void carriage_return() { x_ = 1; }
    // A glyph at the cursor; keep_attr leaves the cell's attribute as it was (printf),
    // otherwise the current attribute is used (cprintf, key echo). The cursor advances
    // and wraps after column 80.
    void put_glyph(unsigned char c, bool keep_attr);

    std::string row_text(int y) const;  // the 80 character bytes of one row

  private:
    static std::size_t index(int x, int y) {
        return static_cast<std::size_t>((y - 1) * cols + (x - 1));
    }
    void scroll_up();

    std::array<Cell, cols * rows> cells_;
    int x_ = 1;
    int y_ = 1;
    unsigned char attr_ = 7;
    int cursor_start_ = 6;
    int cursor_end_ = 7;
    int clears_ = 0;
};

}  // namespace tvx
