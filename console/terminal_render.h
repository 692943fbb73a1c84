// How one cell of the PC screen looks on a terminal: a pure function of its character,
// its attribute and what the terminal can do.
#pragma once

#include <bitset>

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

// What the terminal's character set shows as itself: every PC character in UTF-8; in
// another locale those its encoding holds (ü and é in Latin-1), and the others as
// line-drawing alternates or '?'.
struct Charset {
    bool utf8 = false;
    std::bitset<256> held;  // outside UTF-8: the PC codes the encoding has, one cell wide
};
// The character set of LC_CTYPE as it is set now.
Charset locale_charset();

CellLook render_cell(unsigned char ch, unsigned char attr, ColorMode mode, const Charset& charset);

// PC colours count blue as bit 0 and red as bit 2; curses the other way round.
int pc_to_curses_color(int pc);

}  // namespace tvx
