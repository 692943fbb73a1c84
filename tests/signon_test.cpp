// The sign-on screen and the main menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace tvx::test {
namespace {

// Exactly 75 characters, so five blanks fill the 80-column row; a change of length shifts the
// columns expect_menu checks.
const std::string menu_prompt =
    "SELECT: Envelope <W>ave or <T>rap, Sideband <E> or <d>B, <I>nfo, <Q>uit < >";

// Needs row 25 as the menu leaves it: the bar is inverse (0x70) under the prompt alone, and the
// cursor waits at column 74, the blank between the last < and >.
void expect_menu(const Harness& h) {
    EXPECT_EQ(h.row(25), menu_prompt + "     ");
    for (int x = 1; x <= 75; ++x) EXPECT_EQ(h.cell(x, 25).attr, 0x70) << x;
    for (int x = 76; x <= 80; ++x) EXPECT_EQ(h.cell(x, 25).attr, 7) << x;
    EXPECT_EQ(wherex(), 74);
    EXPECT_EQ(wherey(), 25);
}

TEST(SignOn, StartShowsTheScreenWithTheBellAndTheMenu) {
    Harness h;
    // With no keys scripted the run ends at the waiting menu and returns false; true means the
    // user quit.
    EXPECT_FALSE(h.run_program());
    expect_golden(h, "signon");
    expect_menu(h);
    EXPECT_EQ(h.driver.bells(), 1);
    // Row 25 is left out because its bar has its own attribute, checked in expect_menu. ASSERT
    // stops at the first wrong cell instead of reporting up to 1920.
    for (int y = 1; y <= 24; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(h.cell(x, y).attr, 7);
}

TEST(SignOn, RowsAreDrawnAtTheirWidths) {
    Harness h;
    h.run_program();
    EXPECT_EQ(h.text(68, 1, 12), "TVX WORKSHOP");
    EXPECT_EQ(h.text(6, 4, 4), "This");
    EXPECT_EQ(h.text(2, 7, 3), "(1)");
    EXPECT_EQ(h.text(2, 14, 3), "(2)");
}

TEST(SignOn, QuitKeysAskAndYesEndsWithABlankScreen) {
    // Enter and Esc ask to quit here, at the menu, yet at the question itself they mean no.
    for (int key : {'Q', 'q', enter, esc}) {
        for (int yes : {'y', 'Y'}) {
            Harness h;
            h.key(key);
            h.key(yes);
            ASSERT_TRUE(h.run_program()) << key;
            // One bell at the start and one with the question; the answer adds none.
            EXPECT_EQ(h.driver.bells(), 2);
            for (int y = 1; y <= 25; ++y) EXPECT_EQ(h.row(y), std::string(80, ' '));
            EXPECT_EQ(wherex(), 1);
            EXPECT_EQ(wherey(), 1);
            EXPECT_EQ(h.screen().attr(), 7);
        }
    }
}

TEST(SignOn, TheQuitQuestion) {
    Harness h;
    h.key('q');
    h.run_program();
    EXPECT_EQ(h.row(25), "DO YOU REALLY WANT TO QUIT <Y>es or <N>o? < >" + std::string(35, ' '));
    // The question is 45 characters long, so column 44 is the blank inside its < >.
    EXPECT_EQ(wherex(), 44);
    EXPECT_EQ(h.driver.bells(), 2);
    // A y typed ahead of the question is dropped, as every menu drops keys typed before it.
    Harness fast;
    fast.driver.press({'q', 'y'});
    // False shows the question still stands; had the early y counted, the run would have returned
    // true.
    EXPECT_FALSE(fast.run_program());
    EXPECT_EQ(fast.row(25), h.row(25));
}

TEST(SignOn, AnyOtherAnswerReturnsSilentlyToTheMenu) {
    for (int answer : {'n', 'N', enter, esc, 'x', 'q'}) {
        Harness h;
        h.key('q');
        h.key(answer);
        EXPECT_FALSE(h.run_program());
        expect_golden(h, "signon");
        expect_menu(h);
        EXPECT_EQ(h.driver.bells(), 2) << answer;
    }
}

TEST(SignOn, OtherKeysRingOnceAndChangeNothing) {
    // A 0 and the code after it are one extended key, such as F1 (0, 59). Read as two keys, the
    // pair would ring twice and make three bells, not two.
    const std::vector<std::vector<int>> keys = {{'x'}, {'5'}, {'z'}, {0, 59}, {0, 72}, {200}, {9}};
    for (const auto& k : keys) {
        Harness h;
        h.driver.press(k);
        EXPECT_FALSE(h.run_program());
        EXPECT_EQ(h.driver.bells(), 2) << k.back();
        expect_golden(h, "signon");
        expect_menu(h);
    }
}

TEST(SignOn, IdentificationLineThenTheMenuWithKeysOfThePauseDropped) {
    Harness h;
    std::string shown;
    int shown_attr = 0;
    h.driver.on_show = [&](const Screen& s, std::int64_t) {
        // Row 25 is caught while it is shown, since the menu has overwritten it by the time the
        // run returns; the empty check keeps the first sight.
        if (shown.empty() && s.row_text(25).rfind("TOVRIX", 0) == 0) {
            shown = s.row_text(25);
            shown_attr = s.at(1, 25).attr;
        }
    };
    h.key('V');
    h.driver.press({'x'}, 700);  // typed while the line is up
    h.run_program();
    EXPECT_NE(shown.find("Edit DATE: 7/25/92"), std::string::npos);
    EXPECT_EQ(shown_attr, 0x70);
    // The pause takes all 1500 ms of the driver's clock, so the x at 700 falls inside it.
    EXPECT_EQ(h.driver.now_ms(), 1500);
    EXPECT_EQ(h.driver.bells(), 2);  // the line's own bell; the dropped x rang none
    expect_menu(h);
    expect_golden(h, "signon");
}

TEST(SignOn, HelpPutsTheScreenBackExactlyWithoutABell) {
    for (int key : {'I', 'i', '?', '/'}) {
        Harness h;
        // This run, without keys, only draws the screen to compare with; the second run starts
        // afresh and rings the second bell.
        h.run_program();
        unsigned char before[Screen::image_size];
        gettext(1, 1, 80, 25, before);
        std::string title;
        h.driver.on_show = [&](const Screen& s, std::int64_t) {
            if (s.row_text(25).rfind("[SCRN#", 0) == 0) title = s.row_text(1);
        };
        h.key(key);
        h.key(esc);
        h.run_program();
        // Shown over the sign-on screen, then put back cell for cell; the menu is
        // written again over the same cells.
        EXPECT_EQ(title.rfind("AM -- Amplitude Modulation:", 0), 0u) << key;
        unsigned char after[Screen::image_size];
        gettext(1, 1, 80, 25, after);
        // The images hold attributes as well as characters, so a wrong colour fails too.
        EXPECT_EQ(std::string(before, before + sizeof before),
                  std::string(after, after + sizeof after));
        EXPECT_EQ(h.driver.bells(), 2) << key;  // one start-up bell per run
        EXPECT_FALSE(h.screen().cursor_hidden());
    }
}

TEST(SignOn, MethodScreensComeBackToTheSignOnScreenWithTheBell) {
    for (char key : std::string("WwTtEeDd")) {
        Harness h;
        // The r leaves the method's screen; the round trip adds two bells to the one at the start.
        h.type(std::string(1, key) + "r");
        h.run_program();
        expect_golden(h, "signon");
        expect_menu(h);
        EXPECT_EQ(h.driver.bells(), 3) << key;
    }
}

}  // namespace
}  // namespace tvx::test
