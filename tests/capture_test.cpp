// Screen capture to a file or device, through the scripted driver's files in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "toolkit/scrn_disk.h"

namespace tvx::test {
namespace {

class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A screen with every kind of byte: text, shade, zero cells, high codes.
        clrscr();
        for (int y = 1; y <= 24; ++y) {
            gotoxy(1, y);
            printf("row %02d \xB1 end", y);
        }
        h.screen().at(40, 10) = Cell{0, 0};
        h.screen().at(80, 24) = Cell{0xFF, 7};
        gotoxy(1, 25);
        printf("COMMAND LINE");
    }
    std::string expected_file() const {
        std::string s;
        for (int y = 1; y <= 24; ++y) s += h.row(y) + "\r\n";
        return s;
    }
    bool save(const std::string& keys) {
        gotoxy(1, 25);
        h.type(keys);
        return h.run([] { save_scrn_to_disk(); });
    }
    const MemoryFiles& files() const { return h.driver.files; }

    Harness h;
};

TEST_F(Capture, WritesRowsOneToTwentyFourAsTheyStand) {
    const std::string want = expected_file();
    ASSERT_TRUE(save("scrn.txt\r"));
    ASSERT_TRUE(files().has("scrn.txt"));
    const std::string& got = files().at("scrn.txt");
    EXPECT_EQ(got.size(), 1968u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find("COMMAND"), std::string::npos);
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    EXPECT_EQ(wherex(), 80);
    EXPECT_EQ(wherey(), 24);
    EXPECT_EQ(h.driver.bells(), 0);
    EXPECT_EQ(h.driver.now_ms(), 0);  // a successful save is silent and does not pause
}

TEST_F(Capture, ThePromptAndItsField) {
    save("ab");
    EXPECT_EQ(h.text(1, 25, 29), "SAVE TO <DR:FILENAME.EXT>: ab");
    EXPECT_EQ(h.cell(1, 25).attr, 7);
}

TEST_F(Capture, NoNameWritesNothingAndSaysNothing) {
    for (const std::string keys : {"name\x1b", "\r", " lead\r"}) {
        ASSERT_TRUE(save(keys));
        EXPECT_EQ(files().opens(), 0) << keys;
        EXPECT_EQ(h.text(1, 25, 27), "SAVE TO <DR:FILENAME.EXT>: ");
        EXPECT_EQ(h.driver.bells(), 0);
    }
}

TEST_F(Capture, TheNameGoesToThePlatformAsTypedWithoutTheFieldsBlanks) {
    ASSERT_TRUE(save("../a b/$HOME*\r"));
    EXPECT_TRUE(files().has("../a b/$HOME*"));
    ASSERT_TRUE(save(std::string(25, 'a') + "\r"));  // the 25th character rings
    EXPECT_EQ(h.driver.bells(), 1);
    EXPECT_TRUE(files().has(std::string(24, 'a')));
}

TEST_F(Capture, ASecondSaveReplacesTheWholeFirstFile) {
    ASSERT_TRUE(save("scrn.txt\r"));
    gotoxy(1, 1);
    printf("changed");
    ASSERT_TRUE(save("scrn.txt\r"));
    EXPECT_EQ(files().at("scrn.txt"), expected_file());
}

// Every way a capture can fail: the message stands on row 25 with one bell for the three
// seconds of a data error, rows 1 to 24 stay as they were, and the file keeps what was
// written before the failure.
TEST(CaptureFailure, TableOfFailures) {
    const std::string cannot = "!! CANNOT SAVE TO: scrn.txt                 !!";
    const std::string device = "!! FILE/DEVICE ERROR !! ";
    struct Case {
        const char* what;
        MemoryFiles::Faults faults;
        std::string message;
        long bytes_kept;  // -1: no file at all
        long writes;      // asked of the file: the capture stops at the first that fails
    };
    const Case cases[] = {
        {"open refused", {true, -1, false}, cannot, -1, 0},
        {"write fails at byte 0", {false, 0, false}, device, 0, 1},
        {"write fails inside a row", {false, 500, false}, device, 500, 501},
        {"write fails at a row end", {false, 80, false}, device, 80, 81},
        {"write fails at the last line feed", {false, 1967, false}, device, 1967, 1968},
        {"close fails", {false, -1, true}, device, 1968, 1968},
    };
    const std::string screen_keys = "wfa label\r";
    Harness plain;
    plain.type(screen_keys);
    plain.run_program();
    const std::string before = plain.screen_text();
    for (const Case& c : cases) {
        Harness h;
        std::vector<std::string> during;  // row 25 of each frame shown
        h.driver.on_show = [&](const Screen& s, std::int64_t) { during.push_back(s.row_text(25)); };
        h.driver.files.faults = c.faults;
        h.type(screen_keys + "sscrn.txt\r");
        // Typed during the pause: dropped, as after a data error.
        h.driver.press({'r'}, 1000);
        h.run_program();

        const std::string after = h.screen_text();
        EXPECT_EQ(after.substr(0, 24 * 81), before.substr(0, 24 * 81)) << c.what;
        EXPECT_EQ(h.text(1, 25, 8), "SELECT: ") << c.what << ": the menu is back";
        EXPECT_EQ(h.driver.now_ms(), 3000) << c.what;
        EXPECT_EQ(h.driver.bells(), 2 + 1) << c.what;  // envelope screen, empty FOR:, failure
        bool shown = false;
        for (const std::string& r : during)
            shown = shown || r == c.message + std::string(80 - c.message.size(), ' ');
        EXPECT_TRUE(shown) << c.what << ": message not seen on row 25";
        EXPECT_EQ(h.driver.files.writes(), c.writes) << c.what;
        if (c.bytes_kept < 0) {
            EXPECT_FALSE(h.driver.files.has("scrn.txt")) << c.what;
        } else {
            ASSERT_TRUE(h.driver.files.has("scrn.txt")) << c.what;
            EXPECT_EQ(static_cast<long>(h.driver.files.at("scrn.txt").size()), c.bytes_kept)
                << c.what;
        }
    }
}

// A failure leaves nothing behind that a later capture could pick up.
TEST(CaptureFailure, TheNextCaptureIsClean) {
    Harness h;
    h.driver.files.faults.fail_write_at = 0;
    h.type("wsfull\rsgood\r");
    h.run_program();
    std::string want;
    for (int y = 1; y <= 24; ++y) want += h.row(y) + "\r\n";
    EXPECT_EQ(h.driver.files.at("good"), want);
    EXPECT_EQ(want.find("!!"), std::string::npos);
}

}  // namespace
}  // namespace tvx::test
