// The help pager on a small document of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "toolkit/help_pager.h"
#include "toolkit/helpers.h"

namespace tvx::test {
namespace {

// Three pages, of which the pager is told to show two; every line says where it is.
struct Document {
    help_page pages[3];
    Document() {
        for (int p = 0; p < 3; ++p)
            for (int l = 0; l < help_lines; ++l) {
                char text[help_width + 1];
                // Each %% comes out as one percent sign, so the text ends in "100% %d %s"; a pager
                // that used the line as a printf format would garble it.
                std::snprintf(text, sizeof text, "page %d line %02d 100%% %%d %%s", p + 1, l + 1);
                std::string line(text);
                line.resize(help_width, ' ');
                // After resize the line is exactly help_width characters long, and the extra byte
                // copies its terminating null.
                std::memcpy(pages[p][l], line.c_str(), help_width + 1);
            }
    }
};

// Builds all 80 columns of row 25: 78 of text, then two blanks, which the page test expects in the
// normal attribute.
std::string status_line(int page) {
    return "[SCRN# " + std::to_string(page) +
           " of 2]\xB1PRESS:\xB1<ENTER>\xB1<\x19>\xB1<Pg Dn>\xB1<\x18>\xB1<Pg Up>"
           "\xB1\xB1\xB1+++ <Esc> to EXIT +++\xB1  ";
}

struct Case {
    const char* name;
    // Each inner list is handed over as one press, so its codes arrive together; an extended key
    // is a 0 followed by its second code.
    std::vector<std::vector<int>> presses;  // before the final Esc
    int page;
    int bells;
    // Counts screen clears including the opening one, so a case whose keys do nothing expects 1.
    int draws;
};

// gtest finds this through argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<int> up = {0, 72}, down = {0, 80}, pgup = {0, 73}, pgdn = {0, 81}, home = {0, 71},
                       end = {0, 79};

// UpReturns, traced: the first Enter turns to page 2, the second rings because that is the last
// page to be shown, and up goes back to page 1, which makes one bell and three draws. In
// SecondCodeLettersActAsKeys the letters have the codes 80, 72, 81, 73, 79 and 71, so the page
// flips six times and seven draws are expected.
const Case cases[] = {
    {"EnterShowsPageTwo", {{enter}}, 2, 0, 2},
    {"EnterOnLastPageRingsWithoutRedraw", {{enter}, {enter}}, 2, 1, 2},
    {"UpReturns", {{enter}, {enter}, up}, 1, 1, 3},
    {"DownAndPgDn", {down, up, pgdn}, 2, 0, 4},
    {"PgUpAndHome", {{enter}, pgup, end, home}, 1, 0, 5},
    {"BackwardOnFirstPageRings", {up, pgup, home}, 1, 3, 1},
    {"ForwardOnLastPageRings", {end, down, pgdn, {enter}, end}, 2, 4, 2},
    {"DigitRedrawsSilently", {{enter}, {'2'}, {'1'}}, 1, 0, 4},
    {"DigitsOutsideTheDocumentDoNothing", {{'3'}, {'0'}, {'9'}}, 1, 0, 1},
    {"SecondCodeLettersActAsKeys", {{'P'}, {'H'}, {'Q'}, {'I'}, {'O'}, {'G'}}, 1, 0, 7},
    {"LowerCaseLettersDoNothing", {{'p'}, {'q'}, {'o'}}, 1, 0, 1},
    {"KeysTypedDuringADrawCountOnce", {{enter, enter, enter}}, 2, 0, 2},
    {"OtherKeysNothing", {{'x'}, {' '}, {0, 59}}, 1, 0, 1},
};

class Pager : public ::testing::TestWithParam<Case> {};

TEST_P(Pager, KeyTable) {
    const Case& c = GetParam();
    // Static storage lets the lambda given to run name doc without capturing it.
    static Document doc;
    Harness h;
    for (const auto& p : c.presses) h.driver.press(p);
    h.key(esc);
    // Taken before the run, so that only clears made during it count as draws.
    const int clears = h.screen().clears();
    ASSERT_TRUE(h.run([] { help(doc.pages, 1); }));
    EXPECT_EQ(h.row(25), status_line(c.page));
    EXPECT_EQ(h.row(1).substr(0, 6), "page " + std::to_string(c.page));
    EXPECT_EQ(h.driver.bells(), c.bells);
    EXPECT_EQ(h.screen().clears() - clears, c.draws);
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Keys, Pager, ::testing::ValuesIn(cases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(PagerPage, LinesAsTheyStandStatusLineInReverseAndCursorHidden) {
    static Document doc;
    Harness h;
    textattr(7);
    page(doc.pages, 1, 1);
    EXPECT_EQ(h.row(1), std::string(doc.pages[1][0]));  // "%" shown as it stands
    EXPECT_EQ(h.row(24), std::string(doc.pages[1][23]));
    EXPECT_EQ(h.row(25), status_line(2));
    for (int x = 1; x <= 78; ++x) EXPECT_EQ(h.cell(x, 25).attr, 0x70) << x;
    EXPECT_EQ(h.cell(79, 25).attr, 7);
    EXPECT_EQ(h.cell(80, 25).attr, 7);
    EXPECT_TRUE(h.screen().cursor_hidden());
    EXPECT_EQ(wherex(), 79);
    EXPECT_EQ(wherey(), 25);
    EXPECT_EQ(h.screen().attr(), 7);
}

TEST(PagerHelp, EscShowsTheCursorWhateverItWasBefore) {
    static Document doc;
    Harness h;
    curoff();
    bool hidden_while_paging = false;
    h.driver.on_show = [&](const Screen& s, std::int64_t) {
        // Each show overwrites the flag, so the last one decides what the test reads.
        hidden_while_paging = s.cursor_hidden();
    };
    h.key(esc);
    ASSERT_TRUE(h.run([] { help(doc.pages, 1); }));
    EXPECT_TRUE(hidden_while_paging);
    EXPECT_FALSE(h.screen().cursor_hidden());
    EXPECT_EQ(h.row(1).substr(0, 6), "page 1");  // the last page drawn stays
}

}  // namespace
}  // namespace tvx::test
