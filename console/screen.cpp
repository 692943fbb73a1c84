/*
 * Models the text screen as one row-by-row array of cells with a cursor counted from 1, which
 * every move keeps on the screen, so the cell under it can be reached unchecked.
 */
#include "console/screen.h"

#include <algorithm>

namespace tvx {

Screen::Screen() {
    cells_.fill(Cell{});
}

void Screen::move_to(int x, int y) {
    if (x < 1 || x > cols || y < 1 || y > rows) return;
    x_ = x;
    y_ = y;
}

void Screen::clear() {
    cells_.fill(Cell{' ', attr_});
    x_ = 1;
    y_ = 1;
    ++clears_;
}

void Screen::clear_to_eol() {
    for (int x = x_; x <= cols; ++x) at(x, y_) = Cell{' ', attr_};
}

void Screen::scroll_up() {
    // The ranges overlap; copying forwards works because the destination starts first.
    std::copy(cells_.begin() + cols, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols, cells_.end(), Cell{' ', attr_});
}

void Screen::newline() {
    x_ = 1;
    if (y_ == rows) {
        scroll_up();
    } else {
        ++y_;
    }
}

void Screen::backspace() {
    if (x_ > 1) --x_;
}

void Screen::put_glyph(unsigned char c, bool keep_attr) {
    Cell& cell = at(x_, y_);
    cell.ch = c;
    if (!keep_attr) cell.attr = attr_;
    // Wraps at once: a glyph at column 80 of row 25 scrolls the screen.
    if (x_ == cols) {
        newline();
    } else {
        ++x_;
    }
}

std::string Screen::row_text(int y) const {
    std::string s;
    for (int x = 1; x <= cols; ++x) s.push_back(static_cast<char>(at(x, y).ch));
    return s;
}

}  // namespace tvx
