// How a cell looks on terminals with 16, 8 and no colours, in and out of UTF-8.
#include "console/terminal_render.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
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
    Charset charset;
    CellLook look;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr int black = 0, red = 1, blue = 4, white = 7;

const Charset utf8{true, {}};
const Charset ascii{};  // the C locale holds no PC character beyond ASCII

// A single-byte set with some of the PC letters, and the shade too, as KOI8-R has it.
Charset with_codes(std::initializer_list<unsigned char> codes) {
    Charset c;
    for (const unsigned char code : codes) c.held[code] = true;
    return c;
}
const Charset latin = with_codes({0x81, 0x82, 0xE1, 0xB1});

const Case cases[] = {
    {"NormalIsLightGreyOnBlack",
     'A',
     0x07,
     ColorMode::sixteen,
     utf8,
     {U'A', 0, white, black, false, false}},
    {"ReverseIsBlackOnLightGrey",
     'A',
     0x70,
     ColorMode::sixteen,
     utf8,
     {U'A', 0, black, white, false, false}},
    {"PcBlueIsCursesBlue",
     'x',
     0x01,
     ColorMode::sixteen,
     utf8,
     {U'x', 0, blue, black, false, false}},
    {"PcRedIsCursesRed", 'x', 0x04, ColorMode::sixteen, utf8, {U'x', 0, red, black, false, false}},
    {"BrightWhiteUsesColourFifteen",
     'x',
     0x0F,
     ColorMode::sixteen,
     utf8,
     {U'x', 0, 15, black, false, false}},
    {"BrightOnEightColoursIsBold",
     'x',
     0x0E,
     ColorMode::eight,
     utf8,
     {U'x', 0, 3, black, true, false}},
    {"BlinkBitNotShown",
     'x',
     0xF0,
     ColorMode::sixteen,
     utf8,
     {U'x', 0, black, white, false, false}},
    {"NoColoursReverse", 'x', 0x70, ColorMode::none, utf8, {U'x', 0, -1, -1, false, true}},
    {"NoColoursNormal", 'x', 0x07, ColorMode::none, utf8, {U'x', 0, -1, -1, false, false}},
    {"ShadeInUtf8",
     0xB1,
     0x70,
     ColorMode::sixteen,
     utf8,
     {U'\u2592', 0, black, white, false, false}},
    {"UpArrowInUtf8",
     0x18,
     0x70,
     ColorMode::sixteen,
     utf8,
     {U'\u2191', 0, black, white, false, false}},
    {"DownArrowInUtf8",
     0x19,
     0x70,
     ColorMode::sixteen,
     utf8,
     {U'\u2193', 0, black, white, false, false}},
    {"ShadeOtherwiseAcs",
     0xB1,
     0x70,
     ColorMode::eight,
     ascii,
     {U'?', 'a', black, white, false, false}},
    {"UpArrowOtherwiseAcs",
     0x18,
     0x70,
     ColorMode::eight,
     ascii,
     {U'?', '-', black, white, false, false}},
    {"DownArrowOtherwiseAcs",
     0x19,
     0x70,
     ColorMode::eight,
     ascii,
     {U'?', '.', black, white, false, false}},
    {"ZeroCellIsBlank",
     0x00,
     0x00,
     ColorMode::sixteen,
     utf8,
     {U' ', 0, black, black, false, false}},
    {"ZeroCellIsBlankOutOfUtf8",
     0x00,
     0x07,
     ColorMode::eight,
     ascii,
     {U' ', 0, white, black, false, false}},
    {"HeldHighCodeOutOfUtf8",
     0x81,
     0x07,
     ColorMode::eight,
     latin,
     {U'\u00FC', 0, white, black, false, false}},
    {"HighCodeNotHeldIsAQuestionMark",
     0xC4,
     0x07,
     ColorMode::eight,
     latin,
     {U'?', 0, white, black, false, false}},
    {"HighCodeInTheCLocale",
     0x81,
     0x07,
     ColorMode::eight,
     ascii,
     {U'?', 0, white, black, false, false}},
    {"HeldShadeStaysAcs",
     0xB1,
     0x70,
     ColorMode::eight,
     latin,
     {U'\u2592', 'a', black, white, false, false}},
    {"FullBlockOtherwiseAcs",
     0xDB,
     0x0A,
     ColorMode::eight,
     latin,
     {U'?', '0', 2, black, true, false}},
    {"LightShadeOtherwiseAcs",
     0xB0,
     0x07,
     ColorMode::eight,
     ascii,
     {U'?', 'a', white, black, false, false}},
    {"VerticalLineOtherwiseAcs",
     0xB3,
     0x07,
     ColorMode::eight,
     ascii,
     {U'?', 'x', white, black, false, false}},
    {"PlusMinusOtherwiseAcs",
     0xF1,
     0x07,
     ColorMode::eight,
     ascii,
     {U'?', 'g', white, black, false, false}},
    {"HalfBlocksOtherwiseAscii",
     0xDC,
     0x0F,
     ColorMode::none,
     ascii,
     {U'.', 0, -1, -1, true, false}},
    {"UpperHalfBlockOtherwiseAscii",
     0xDF,
     0x07,
     ColorMode::none,
     ascii,
     {U'\'', 0, -1, -1, false, false}},
    {"HighCodeInUtf8",
     0x82,
     0x07,
     ColorMode::sixteen,
     utf8,
     {U'\u00E9', 0, white, black, false, false}},
};

class CellRendering : public ::testing::TestWithParam<Case> {};

TEST_P(CellRendering, Table) {
    const Case& c = GetParam();
    const CellLook got = render_cell(c.ch, c.attr, c.mode, c.charset);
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

// A real Latin-1 locale, built in a scratch folder of the test's own so that the test does
// not depend on the locales the machine has: its letters are shown as themselves, what it
// lacks is not. Before, every code above 127 showed as '?' outside UTF-8.
TEST(LocaleCharset, Latin1HoldsItsLettersAndNotTheBoxDrawing) {
    std::string scratch =
        (std::filesystem::temp_directory_path() / "tovrix-latin1.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(scratch.data()));
    const std::string cmd =
        "localedef -i de_DE -f ISO-8859-1 " + scratch + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    setenv("LOCPATH", scratch.c_str(), 1);
    const bool have = status != -1 && WEXITSTATUS(status) <= 1 &&  // 1: built, with warnings
                      std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1");
    const Charset latin1 = locale_charset();
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(scratch);
    if (!have) GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1 (Debian: locales)";
    EXPECT_FALSE(latin1.utf8);
    // A, u-umlaut, e-acute, the pound sign, sharp s, the degree sign; then the smiley,
    // the shade, a box line and alpha.
    for (const int code : {0x41, 0x81, 0x82, 0x9C, 0xE1, 0xF8})
        EXPECT_TRUE(latin1.held[static_cast<std::size_t>(code)]) << code;
    for (const int code : {0x01, 0xB1, 0xC4, 0xE0})
        EXPECT_FALSE(latin1.held[static_cast<std::size_t>(code)]) << code;
    EXPECT_EQ(render_cell(0x81, 0x07, ColorMode::eight, latin1).glyph, U'\u00FC');
    EXPECT_EQ(render_cell(0xC4, 0x07, ColorMode::eight, latin1).glyph, U'?');
    const Charset c_locale = locale_charset();
    EXPECT_FALSE(c_locale.utf8);
    EXPECT_FALSE(c_locale.held[0x81]);
}

}  // namespace
}  // namespace tvx
