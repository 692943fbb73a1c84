// The shared screen and keyboard helpers.
#include "toolkit/helpers.h"

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace tvx::test {
namespace {

TEST(Helpers, PopBeforeAnyPushGivesABlackScreenOfZeroCells) {
    Harness h;
    clrscr();
    printf("text");
    pop_scrn();
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(h.cell(x, y), (Cell{0, 0}));
}

TEST(Helpers, OneSlotOnlyTheSecondPushIsRestoredTwice) {
    Harness h;
    clrscr();
    printf("first");
    push_scrn();
    gotoxy(1, 1);
    printf("second");
    push_scrn();
    clrscr();
    pop_scrn();
    EXPECT_EQ(h.text(1, 1, 6), "second");
    clrscr();
    pop_scrn();
    EXPECT_EQ(h.text(1, 1, 6), "second");
}

TEST(Helpers, PopTouchesNeitherCursorNorAttribute) {
    Harness h;
    push_scrn();
    gotoxy(7, 9);
    textattr(0x1E);
    pop_scrn();
    EXPECT_EQ(wherex(), 7);
    EXPECT_EQ(wherey(), 9);
    EXPECT_EQ(h.screen().attr(), 0x1E);
}

TEST(Helpers, RevPrintfPrintsItsTextAsItStandsAndLeavesAttributeSeven) {
    Harness h;
    clrscr();
    textattr(0x1E);
    rev_printf("50% <d>\b");
    EXPECT_EQ(h.text(1, 1, 7), "50% <d>");
    EXPECT_EQ(h.cell(1, 1).attr, 0x70);
    EXPECT_EQ(h.screen().attr(), 7);
    EXPECT_EQ(wherex(), 7);
}

TEST(Helpers, CursorHasNoNestingCount) {
    Harness h;
    curoff();
    curoff();
    EXPECT_TRUE(h.screen().cursor_hidden());
    curon();
    EXPECT_FALSE(h.screen().cursor_hidden());
    curon();
    EXPECT_FALSE(h.screen().cursor_hidden());
    EXPECT_EQ(h.screen().cursor_start(), 6);  // the rest of the shape is kept
    EXPECT_EQ(h.screen().cursor_end(), 7);
}

TEST(Helpers, ClrKybrdDropsBothCodesOfAnExtendedKeyAndNeverWaits) {
    Harness h;
    h.driver.press({0, 72}, 0);
    h.driver.press({'x'});  // arrives only when the program waits
    clr_kybrd();
    EXPECT_EQ(h.driver.waits(), 0);
    EXPECT_EQ(getch(), 'x');
}

TEST(Helpers, ClrCmdLineClearsAllEightyColumnsWithoutScrolling) {
    Harness h;
    clrscr();
    gotoxy(1, 24);
    printf("%s", std::string(80, 'a').c_str());
    printf("%s", std::string(79, 'b').c_str());
    clr_cmd_line();
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    EXPECT_EQ(h.row(24), std::string(80, 'a'));
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 25);
}

TEST(Helpers, BeepRingsWithoutDrawingOrMoving) {
    Harness h;
    clrscr();
    gotoxy(3, 3);
    beep();
    EXPECT_EQ(h.driver.bells(), 1);
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(h.row(3), std::string(80, ' '));
}

}  // namespace
}  // namespace tvx::test
