// How a cell looks on terminals with 16, 8 and no colours, in and out of UTF-8.
#include "console/terminal_render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

}  // namespace
}  // namespace tvx
