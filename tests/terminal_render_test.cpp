// How a cell looks on terminals with 16, 8 and no colours, in and out of UTF-8.
#include "console/terminal_render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "console/cp437.h"

namespace tvx {
namespace {

struct Case {
    const char* name;
    unsigned char ch;
    unsigned char attr;
    ColorMode mode;
    bool utf8;
    CellLook look;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr int black = 0, red = 1, blue = 4, white = 7;

const Case cases[] = {
    {"NormalIsLightGreyOnBlack",
     'A',
     0x07,
     ColorMode::sixteen,
     true,
     {U'A', 0, white, black, false, false}},
    {"ReverseIsBlackOnLightGrey",
     'A',
     0x70,
     ColorMode::sixteen,
     true,
     {U'A', 0, black, white, false, false}},
    {"PcBlueIsCursesBlue",
     'x',
     0x01,
     ColorMode::sixteen,
     true,
     {U'x', 0, blue, black, false, false}},
    {"PcRedIsCursesRed", 'x', 0x04, ColorMode::sixteen, true, {U'x', 0, red, black, false, false}},
    {"BrightWhiteUsesColourFifteen",
     'x',
     0x0F,
     ColorMode::sixteen,
     true,
     {U'x', 0, 15, black, false, false}},
    {"BrightOnEightColoursIsBold",
     'x',
     0x0E,
     ColorMode::eight,
     true,
     {U'x', 0, 3, black, true, false}},
    {"BlinkBitNotShown",
     'x',
     0xF0,
     ColorMode::sixteen,
     true,
     {U'x', 0, black, white, false, false}},
    {"NoColoursReverse", 'x', 0x70, ColorMode::none, true, {U'x', 0, -1, -1, false, true}},
    {"NoColoursNormal", 'x', 0x07, ColorMode::none, true, {U'x', 0, -1, -1, false, false}},
    {"ShadeInUtf8",
     0xB1,
     0x70,
     ColorMode::sixteen,
     true,
     {U'\u2592', 0, black, white, false, false}},
    {"UpArrowInUtf8",
     0x18,
     0x70,
     ColorMode::sixteen,
     true,
     {U'\u2191', 0, black, white, false, false}},
    {"DownArrowInUtf8",
     0x19,
     0x70,
     ColorMode::sixteen,
     true,
     {U'\u2193', 0, black, white, false, false}},
    {"ShadeOtherwiseAcs",
     0xB1,
     0x70,
     ColorMode::eight,
     false,
     {U'?', 'a', black, white, false, false}},
    {"UpArrowOtherwiseAcs",
     0x18,
     0x70,
     ColorMode::eight,
     false,
     {U'?', '-', black, white, false, false}},
    {"DownArrowOtherwiseAcs",
     0x19,
     0x70,
     ColorMode::eight,
     false,
     {U'?', '.', black, white, false, false}},
    {"ZeroCellIsBlank",
     0x00,
     0x00,
     ColorMode::sixteen,
     true,
     {U' ', 0, black, black, false, false}},
    {"ZeroCellIsBlankOutOfUtf8",
     0x00,
     0x07,
     ColorMode::eight,
     false,
     {U' ', 0, white, black, false, false}},
    {"HighCodeInUtf8",
     0x82,
     0x07,
     ColorMode::sixteen,
     true,
     {U'\u00E9', 0, white, black, false, false}},
};

class CellRendering : public ::testing::TestWithParam<Case> {};

TEST_P(CellRendering, Table) {
    const Case& c = GetParam();
    const CellLook got = render_cell(c.ch, c.attr, c.mode, c.utf8);
    EXPECT_EQ(got.glyph, c.look.glyph);
    EXPECT_EQ(got.acs, c.look.acs);
    EXPECT_EQ(got.fg, c.look.fg);
    EXPECT_EQ(got.bg, c.look.bg);
    EXPECT_EQ(got.bold, c.look.bold);
    EXPECT_EQ(got.reverse, c.look.reverse);
}

INSTANTIATE_TEST_SUITE_P(Cells, CellRendering, ::testing::ValuesIn(cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(PcColours, BitOrderSwapsBlueAndRed) {
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(pc_to_curses_color(pc), expected[pc]) << pc;
}

// The code page: every code from 1 to 255 has a glyph of its own, and typing that glyph
// gives the code back.
TEST(CodePage437, EveryCodeHasADistinctGlyphThatReadsBack) {
    std::set<char32_t> seen;
    for (int c = 1; c <= 255; ++c) {
        const char32_t u = cp437_to_unicode(static_cast<unsigned char>(c));
        EXPECT_TRUE(seen.insert(u).second) << "code " << c << " shares its glyph";
        if (c >= 0x20 && c != 0x7F) {
            EXPECT_EQ(unicode_to_cp437(u), c) << "code " << c;
        }
    }
    const std::pair<int, char32_t> known[] = {
        {0x01, U'\u263A'}, {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x41, U'A'},
        {0x7F, U'\u2302'}, {0x81, U'\u00FC'}, {0x82, U'\u00E9'}, {0xB1, U'\u2592'},
        {0xC4, U'\u2500'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [code, glyph] : known)
        EXPECT_EQ(cp437_to_unicode(static_cast<unsigned char>(code)), glyph) << "code " << code;
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);  // the euro sign is not in the set
}

}  // namespace
}  // namespace tvx
