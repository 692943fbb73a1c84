// What the help documents share, written once so that a correction is made once: page 2
// of every method's document tells how its screen is used around four lines of its own on
// entering its data, and both envelope documents explain the same formulas. A document is
// put together from blocks of lines when the program is compiled; a line that is not 80
// characters, or a page that is not 24 lines, does not compile.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "toolkit/help_pager.h"

namespace tvx::help_text {

using Line = const char*;

// Lines in a row: a block of a page, or a single line.
struct Block {
    const Line* lines;
    std::size_t count;
    template <std::size_t n>
    constexpr Block(const Line (&block)[n]) : lines(block), count(n) {}
    constexpr Block(const Line& line) : lines(&line), count(1) {}
};

// The two pages of a document, as the pager takes them.
struct Document {
    help_page pages[2];
};

namespace detail {
constexpr void put_line(char (&to)[help_width + 1], Line from) {
    for (int c = 0; c < help_width; ++c) {
        if (from[c] == '\0') throw "a help line is shorter than 80 characters";
        to[c] = from[c];
    }
    if (from[help_width] != '\0') throw "a help line is longer than 80 characters";
    to[help_width] = '\0';
}

constexpr void put_page(help_page& to, std::initializer_list<Block> blocks) {
    int line = 0;
    for (const Block& b : blocks)
        for (std::size_t i = 0; i < b.count; ++i) {
            if (line == help_lines) throw "a help page is longer than 24 lines";
            put_line(to[line++], b.lines[i]);
        }
    if (line != help_lines) throw "a help page is shorter than 24 lines";
}
}  // namespace detail

constexpr Document document(std::initializer_list<Block> first,
                            std::initializer_list<Block> second) {
    Document d{};
    detail::put_page(d.pages[0], first);
    detail::put_page(d.pages[1], second);
    return d;
}

inline constexpr Line blank =
    "                                                                                ";

// Page 2 of every method's document, above and below the lines on entering its data.
inline constexpr Line usage_head[] = {
    "USING THIS METHOD to FIND (AM) AMPLITUDE MODULATION PERCENTAGE:                 ",
    blank,
    "SELECT: <C>arrier to ENTER the FREQUENCY of the CARRIER in mHz.  This is not    ",
    "                     used by the program.                                       ",
    blank,
    "SELECT: <M>odulate to ENTER the MODULATION FREQUENCY in kHz.  This is not used  ",
    "                      by the program.                                           ",
    blank,
};
inline constexpr Line usage_tail[] = {
    blank, "SELECT: <F>or to ENTER a line of text at the top of the graphical.              ",
    blank, "SELECT: <I>nfo to READ this...                                                  ",
    blank, "SELECT: <R>eturn to RETURN to the SIGN-ON SCREEN.                               ",
    blank, blank,
    blank, blank,
    blank, "                                                                        ### TVXW",
};

// Both envelope documents, wave and trapezoid: the formulas below each picture's account,
// and the lines on entering the data.
inline constexpr Line envelope_formulas[] = {
    blank,
    "     Graphically, the modulation percentage is expressed as a percentage of the ",
    "UNMODULATED CARRIER AMPLITUDE.                                                  ",
    blank,
    "                                     E-MAX  -  E-CAR                            ",
    "POSITIVE MODULATION % (upward)   =  -----------------  x 100                    ",
    "                                          E-CAR                                 ",
    blank,
    "                                     E-CAR  -  E-MIN                            ",
    "NEGATIVE MODULATION % (downward) =  -----------------  x 100                    ",
    "                                          E-CAR                                 ",
    blank,
    "     The picture shows the default values, a theoretically nice symmetrical     ",
    "modulation of 50 %. Unsymmetrical modulation is more often the case: negative   ",
    "modulation is limited to 100 %, positive modulation by the design.              ",
};
inline constexpr Line envelope_data[] = {
    "SELECT: Envelope <D>ata then SELECT: <E>-MAX or E-<C>AR or E-<M>IN              ",
    "                                     to ENTER an envelope data value.           ",
    "                                     Accepts E-MAX and E-CAR above 0 up to 100, ",
    "                                     E-MIN 0 to 100; E-CAR 0 = (MAX + MIN) / 2. ",
};

// Both sideband documents: what the data selection leads to.
inline constexpr Line sideband_entry =
    "                                     to ENTER a sideband or carrier value.      ";

}  // namespace tvx::help_text
