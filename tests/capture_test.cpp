// Screen capture to a file or device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness.h"
#include "toolkit/scrn_disk.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

// Each test works in a scratch folder of its own.
class Capture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tovrix-capture-" + std::to_string(getpid()));
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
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
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    std::string expected_file() const {
        std::string s;
        for (int y = 1; y <= 24; ++y) s += h.row(y) + "\r\n";
        return s;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool save(const std::string& keys) {
        gotoxy(1, 25);
        h.type(keys);
        return h.run([] { save_scrn_to_disk(); });
    }

    Harness h;
    fs::path dir;
    fs::path old;
};

TEST_F(Capture, WritesRowsOneToTwentyFourAsTheyStand) {
    const std::string want = expected_file();
    ASSERT_TRUE(save("scrn.txt\r"));
    const std::string got = read("scrn.txt");
    EXPECT_EQ(got.size(), 1968u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find("COMMAND"), std::string::npos);
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    EXPECT_EQ(wherex(), 80);
    EXPECT_EQ(wherey(), 24);
    EXPECT_EQ(h.driver.bells(), 0);
    struct stat st {};
    ASSERT_EQ(stat("scrn.txt", &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Capture, ThePromptAndItsField) {
    save("ab");
    EXPECT_EQ(h.text(1, 25, 29), "SAVE TO <DR:FILENAME.EXT>: ab");
    EXPECT_EQ(h.cell(1, 25).attr, 7);
}

TEST_F(Capture, NoNameWritesNothingAndSaysNothing) {
    for (const std::string keys : {"name\x1b", "\r", " lead\r"}) {
        ASSERT_TRUE(save(keys));
        EXPECT_TRUE(fs::is_empty(dir)) << keys;
        EXPECT_EQ(h.text(1, 25, 27), "SAVE TO <DR:FILENAME.EXT>: ");
        EXPECT_EQ(h.driver.bells(), 0);
    }
}

TEST_F(Capture, ASecondSaveReplacesTheWholeFirstFile) {
    std::ofstream("scrn.txt") << std::string(5000, 'x');
    ASSERT_TRUE(save("scrn.txt\r"));
    EXPECT_EQ(read("scrn.txt"), expected_file());
}

TEST_F(Capture, NamesThatCannotBeOpenedSaySoWithTheWholeField) {
    fs::create_directory("folder");
    for (const std::string name : {"folder", "missing/scrn.txt"}) {
        Harness* hp = &h;
        const int bells = hp->driver.bells();
        ASSERT_TRUE(save(name + "\r"));
        const std::string field = name + std::string(24 - name.size(), ' ');
        EXPECT_EQ(h.text(1, 25, 46), "!! CANNOT SAVE TO: " + field + " !!");
        EXPECT_EQ(h.text(47, 25, 34), std::string(34, ' '));
        EXPECT_EQ(wherex(), 47);
        EXPECT_EQ(h.driver.bells(), bells + 1);
    }
    EXPECT_FALSE(fs::exists("missing"));
}

TEST_F(Capture, AFailedWriteIsReportedOnceWithTheBell) {
    ASSERT_TRUE(save("/dev/full\r"));
    EXPECT_EQ(h.text(1, 1, 24), "!! FILE/DEVICE ERROR !! ");  // where the capture stopped
    EXPECT_EQ(h.driver.bells(), 1);
}

TEST_F(Capture, TheTwentyFifthCharacterRings) {
    ASSERT_TRUE(save(std::string(25, 'a') + "\r"));
    EXPECT_EQ(h.driver.bells(), 1);
    EXPECT_TRUE(fs::exists(std::string(24, 'a')));
}

}  // namespace
}  // namespace tvx::test
