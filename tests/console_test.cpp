// The console model: how printed text lands on the 80x25 cells.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace tvx::test {
namespace {

TEST(Console, PrintfKeepsTheCellAttributeAndCprintfUsesTheCurrentOne) {
    Harness h;
    textattr(0x1E);
    clrscr();  // every cell now 0x1E
    // From here the current attribute differs from the one stored in the cells, so the checks can
    // tell which of the two each call used.
    textattr(0x70);
    gotoxy(1, 1);
    printf("ab");
    cprintf("cd");
    EXPECT_EQ(h.text(1, 1, 4), "abcd");
    EXPECT_EQ(h.cell(1, 1).attr, 0x1E);
    EXPECT_EQ(h.cell(2, 1).attr, 0x1E);
    EXPECT_EQ(h.cell(3, 1).attr, 0x70);
    EXPECT_EQ(h.cell(4, 1).attr, 0x70);
    EXPECT_EQ(wherex(), 5);
}

TEST(Console, SeventyNineCharactersAndNewlineFillOneRowEightyWrapByThemselves) {
    Harness h;
    clrscr();
    printf("%s\n", std::string(79, 'a').c_str());
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 2);
    // The wrap comes as column 80 is filled, not with the next character: the cursor already
    // stands on row 3, so a newline here would leave an empty row.
    printf("%s", std::string(80, 'b').c_str());
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 3);
    EXPECT_EQ(h.row(2), std::string(80, 'b'));
    EXPECT_EQ(h.row(1), std::string(79, 'a') + " ");
}

TEST(Console, NewlineBackspaceAndBell) {
    Harness h;
    clrscr();
    gotoxy(10, 5);
    // Backspace moves without erasing: x and y fill columns 10 and 11, two steps back return to
    // column 10, and z replaces only the x.
    printf("xy\b\bz\n");
    EXPECT_EQ(h.text(10, 5, 2), "zy");
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 6);
    printf("\b");  // never past column 1
    EXPECT_EQ(wherex(), 1);
    const int frames = h.driver.frames();
    printf("\a");
    EXPECT_EQ(h.driver.bells(), 1);
    EXPECT_EQ(h.driver.frames(), frames);  // the bell goes out with the next frame
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(h.cell(1, 6).ch, ' ');
}

TEST(Console, BelowRowTwentyFiveTheScreenScrollsUpOneRow) {
    Harness h;
    clrscr();
    for (int y = 1; y <= 25; ++y) {
        gotoxy(1, y);
        printf("row%d", y);
    }
    // Writing "row25" on the last row scrolled nothing. Now the x is stored at row 25 first and
    // moves up to row 24 with the rest, leaving row 25 blank.
    gotoxy(80, 25);
    printf("x");  // the wrap after column 80 of row 25 scrolls
    EXPECT_EQ(h.text(1, 1, 4), "row2");
    EXPECT_EQ(h.text(1, 23, 5), "row24");
    EXPECT_EQ(h.text(80, 24, 1), "x");
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 25);
}

TEST(Console, GotoxyOffTheScreenLeavesTheCursor) {
    Harness h;
    gotoxy(5, 6);
    // A bad coordinate voids the whole call, with no clamping and no half move: {81, 1} must not
    // even take the cursor to row 1.
    for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}}) {
        gotoxy(x, y);
        EXPECT_EQ(wherex(), 5);
        EXPECT_EQ(wherey(), 6);
    }
}

TEST(Console, ClreolClearsToColumnEightyInTheCurrentAttribute) {
    Harness h;
    clrscr();
    printf("%s", std::string(80, 'q').c_str());
    gotoxy(40, 1);
    textattr(0x70);
    clreol();
    // The cursor's own cell is cleared too, so columns 40 to 80 make 41 blanks and column 39 keeps
    // its q and its attribute.
    EXPECT_EQ(h.row(1), std::string(39, 'q') + std::string(41, ' '));
    EXPECT_EQ(h.cell(80, 1).attr, 0x70);
    EXPECT_EQ(h.cell(39, 1).attr, 7);
    EXPECT_EQ(wherex(), 40);
}

TEST(Console, ScreenImageRoundTripsEveryCharacterAndAttribute) {
    Harness h;
    // The product is cut to a byte (80 * 25 = 2000 is stored as 208), while the sum peaks at 105,
    // the value expected in the image's last byte.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            h.screen().at(x, y) =
                Cell{static_cast<unsigned char>(x * y), static_cast<unsigned char>(x + y)};
    unsigned char image[Screen::image_size];
    gettext(1, 1, 80, 25, image);
    EXPECT_EQ(image[0], 1);       // row 1, column 1: character
    EXPECT_EQ(image[1], 2);       // then its attribute
    EXPECT_EQ(image[2 * 80], 2);  // row 2 starts after 80 cells
    EXPECT_EQ(image[Screen::image_size - 1], 105);
    const Screen before = h.screen();
    // Without this clear the cells would still hold the pattern, and the comparison would pass
    // even if puttext wrote nothing.
    clrscr();
    puttext(1, 1, 80, 25, image);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(h.cell(x, y), before.at(x, y));
}

TEST(Console, KeysAndTheVirtualClock) {
    Harness h;
    h.driver.extended(72);
    h.driver.press({'a'}, 5000);
    EXPECT_FALSE(kbhit());  // a key not yet due is not waiting
    EXPECT_EQ(getch(), 0);
    EXPECT_TRUE(kbhit());  // the scan code of an extended key waits to be read
    EXPECT_EQ(getch(), 72);
    delay(0);
    // Reading both halves of the extended key took no virtual time, and neither did a delay of 0.
    EXPECT_EQ(h.driver.now_ms(), 0);
    delay(3000);
    EXPECT_EQ(h.driver.now_ms(), 3000);
    gotoxy(1, 1);
    EXPECT_EQ(getche(), 'a');  // waiting moves the clock to the key
    EXPECT_EQ(h.driver.now_ms(), 5000);
    EXPECT_EQ(h.text(1, 1, 1), "a");
    EXPECT_FALSE(h.run([] { getch(); }));  // the script is over
}

TEST(Console, GetcheEchoesControlCodesAsGlyphsWithoutActingOnThem) {
    Harness h;
    clrscr();
    gotoxy(5, 25);
    // Code 10 is a newline when printed; on row 25 acting on it would scroll the screen and return
    // to column 1, so the row and column checks would show it.
    h.key(10);
    getche();
    EXPECT_EQ(h.cell(5, 25).ch, 10);
    EXPECT_EQ(wherey(), 25);
    EXPECT_EQ(wherex(), 6);
}

}  // namespace
}  // namespace tvx::test
