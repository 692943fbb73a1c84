/*
 * Turns a PC character and its attribute byte into what a terminal cell shows. locale_charset
 * finds out what the current locale can encode, and render_cell takes that answer as an argument,
 * so nothing is remembered between cells. choose_glyph settles the character first; the colour
 * mode then decides how the attribute is expressed.
 */
#include "console/terminal_render.h"

#include <langinfo.h>
#include <wchar.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "console/cp437.h"

namespace tvx {

int pc_to_curses_color(int pc) {
    // Bits 0 and 2 change places, while green (2) and the bright bit (8) stay: 1 becomes 4, 6
    // becomes 3, 12 becomes 9.
    const int low = ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
    return low | (pc & 8);
}

Charset locale_charset() {
    Charset charset;
    const char* codeset = nl_langinfo(CODESET);
    charset.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    if (charset.utf8) return charset;
    // Code 0 is left out, so held[0] stays false; choose_glyph draws it as a blank.
    for (int code = 1; code < 256; ++code) {
        const auto glyph = static_cast<wchar_t>(cp437_to_unicode(static_cast<unsigned char>(code)));
        char bytes[MB_LEN_MAX];
        // A fresh state per code, so a failed conversion cannot upset the next one.
        std::mbstate_t state{};
        const bool encoded = std::wcrtomb(bytes, glyph, &state) != static_cast<std::size_t>(-1);
        // A glyph two columns wide would push the rest of its row along, so it counts as not held.
        charset.held[static_cast<std::size_t>(code)] = encoded && ::wcwidth(glyph) == 1;
    }
    return charset;
}

namespace {
void choose_glyph(CellLook& look, unsigned char ch, const Charset& charset) {
    look.acs = 0;
    if (charset.utf8 || (ch >= 0x20 && ch < 0x7F)) {
        look.glyph = cp437_to_unicode(ch);
        return;
    }
    look.glyph = charset.held[ch] ? cp437_to_unicode(ch) : U'?';
    switch (ch) {
        case 0x00:
            look.glyph = U' ';
            break;
        // This shade and the two arrows below take their alternate even when the locale holds the
        // glyph, since a nonzero acs wins.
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
    if (charset.held[ch]) return;
    // The monitor's bars and trace, where the locale cannot show them: the line-drawing
    // alternates where there is one, else the ASCII character nearest in shape.
    switch (ch) {
        case 0xB0:
        case 0xB2:
            look.acs = 'a';
            break;
        case 0xDB:
            look.acs = '0';
            break;
        case 0xB3:
            look.acs = 'x';
            break;
        case 0xF1:  // the monitor's uncertainty
            look.acs = 'g';
            break;
        case 0xDC:
            look.glyph = U'.';
            break;
        case 0xDF:
            look.glyph = U'\'';
            break;
        default:
            break;
    }
}
}  // namespace

CellLook render_cell(unsigned char ch, unsigned char attr, ColorMode mode, const Charset& charset) {
    CellLook look{};
    choose_glyph(look, ch, charset);
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;  // the blink bit is not shown
    switch (mode) {
        case ColorMode::sixteen:
            look.fg = pc_to_curses_color(fg);
            look.bg = pc_to_curses_color(bg);
            break;
        case ColorMode::eight:
            // Only eight colours exist here, so brightness moves to bold: 12 gives colour 1 in
            // bold.
            look.fg = pc_to_curses_color(fg & 7);
            look.bg = pc_to_curses_color(bg);
            look.bold = (fg & 8) != 0;
            break;
        case ColorMode::none:
            look.fg = -1;
            look.bg = -1;
            look.bold = (fg & 8) != 0;
            // Without colours, a background other than black shows as reverse: 0x70 is reversed,
            // 0x0F is only bold.
            look.reverse = bg != 0;
            break;
    }
    return look;
}

}  // namespace tvx
