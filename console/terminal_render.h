// How one cell of the PC screen looks on a terminal: a pure function of its character,
// its attribute and what the terminal can do.
#pragma once

namespace tvx {

enum class ColorMode { none, eight, sixteen };

struct CellLook {
    char32_t glyph;  // the character to draw, when acs is 0
    char acs;        // else the line-drawing alternate to draw ('a' shade, '-' up, '.' down)
    int fg;          // curses colour numbers; -1 where the terminal has no colours
    int bg;
    bool bold;
    bool reverse;
};

CellLook render_cell(unsigned char ch, unsigned char attr, ColorMode mode, bool utf8);

// PC colours count blue as bit 0 and red as bit 2; curses the other way round.
int pc_to_curses_color(int pc);

}  // namespace tvx
