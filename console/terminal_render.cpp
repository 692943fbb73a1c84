#include "console/terminal_render.h"

#include "console/cp437.h"

namespace tvx {

int pc_to_curses_color(int pc) {
    const int low = ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
    return low | (pc & 8);
}

namespace {
void choose_glyph(CellLook& look, unsigned char ch, bool utf8) {
    look.acs = 0;
    if (utf8 || (ch >= 0x20 && ch < 0x7F)) {
        look.glyph = cp437_to_unicode(ch);
        return;
    }
    look.glyph = U'?';
    switch (ch) {
        case 0x00:
            look.glyph = U' ';
            break;
        case 0xB1:
            look.acs = 'a';
            break;
        case 0x18:
            look.acs = '-';
            break;
        case 0x19:
            look.acs = '.';
            break;
        default:
            break;
    }
}
}  // namespace

CellLook render_cell(unsigned char ch, unsigned char attr, ColorMode mode, bool utf8) {
    CellLook look{};
    choose_glyph(look, ch, utf8);
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;  // the blink bit is not shown
    switch (mode) {
        case ColorMode::sixteen:
            look.fg = pc_to_curses_color(fg);
            look.bg = pc_to_curses_color(bg);
            break;
        case ColorMode::eight:
            look.fg = pc_to_curses_color(fg & 7);
            look.bg = pc_to_curses_color(bg);
            look.bold = (fg & 8) != 0;
            break;
        case ColorMode::none:
            look.fg = -1;
            look.bg = -1;
            look.bold = (fg & 8) != 0;
            look.reverse = bg != 0;
            break;
    }
    return look;
}

}  // namespace tvx
