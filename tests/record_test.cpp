// The shared entries: carrier and modulating frequency, and the FOR: line.
#include "app/record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace tvx::test {
namespace {

const std::string sideband_rule =
    "+-------------+------------+---------+---------+---------+-----+-------+-----+  ";

struct FrequencyCase {
    std::string keys;  // after the screen is open
    int column;
    std::string cell;
    bool bell;
};

const FrequencyCase frequency_cases[] = {
    {"c0.1\r", 3, "  0.100 mHz", false},        {"c0.09\r", 3, "  1.000 mHz", true},
    {"c999.999\r", 3, "999.999 mHz", false},    {"c1000\r", 3, "  1.000 mHz", true},
    {"c145.25MHz\r", 3, "145.250 mHz", false},  {"cabc\r", 3, "  1.000 mHz", true},
    {"c145.25\rc\x1b", 3, "  1.000 mHz", true}, {"c145.25\rc\r", 3, "  1.000 mHz", true},
    {"cnan\r", 3, "  1.000 mHz", true},         {"c1e999\r", 3, "  1.000 mHz", true},
    {"c 145\r", 3, "  1.000 mHz", true},  // a leading blank: nothing entered
    {"m0.01\r", 17, " 0.010 kHz", false},       {"m99.999\r", 17, "99.999 kHz", false},
    {"m100\r", 17, " 1.000 kHz", true},         {"m0.009\r", 17, " 1.000 kHz", true},
    {"M12.5\r", 17, "12.500 kHz", false},
};

TEST(Frequencies, RangeChecksAndCellsOnTheSidebandScreen) {
    for (const FrequencyCase& c : frequency_cases) {
        Harness h;
        h.type("e" + c.keys);
        h.run_program();
        EXPECT_EQ(h.text(c.column, sideband_data_row, static_cast<int>(c.cell.size())), c.cell)
            << c.keys;
        EXPECT_EQ(h.driver.bells(), 2 + (c.bell ? 1 : 0)) << c.keys;  // sign-on, screen
        // The rules must survive the entry; a value written to one of these rows would show up
        // here.
        EXPECT_EQ(h.row(21), sideband_rule);
        EXPECT_EQ(h.row(23), sideband_rule);
    }
}

TEST(Frequencies, ThePromptsAndTheirFields) {
    Harness h;
    // No Enter follows, so the run ends with the prompt still standing and its field half typed.
    h.type("ec12");
    h.run_program();
    EXPECT_EQ(h.text(1, 25, 44), "ENTER CARRIER FREQ <0.1 to 999.999 mHz> : 12");
    // The prompt's colon stands in column 41 and is the last cell in reverse; column 42 is a
    // normal blank, and the two typed digits move the cursor from 43 to 45.
    EXPECT_EQ(h.cell(41, 25).attr, 0x70);
    EXPECT_EQ(h.cell(42, 25).attr, 7);
    EXPECT_EQ(wherex(), 45);  // the field started at column 43
}

TEST(Frequencies, TheEnvelopeScreenWritesRowTwentyThree) {
    Harness h;
    h.type("wc0.1\rm99.999\r");
    h.run_program();
    EXPECT_EQ(h.text(1, envelope_data_row, 28), "|   0.100 mHz | 99.999 kHz |");
    EXPECT_EQ(h.row(22),
              "+-------------+------------+---------+---------+---------+---------+---------+  ");
}

TEST(ForLine, AShorterTextReplacesALongerOneAndAnEmptyEntryErasesIt) {
    const std::string forty(40, 'L');
    // The text is 19 characters long, and the padding follows its size: 5 columns for "FOR: ", 19
    // of text and 56 blanks make up the 80.
    const std::string twenty = "TX-7 final amp test";
    for (const std::string screen : {"e", "d", "w"}) {
        Harness h;
        h.type(screen + "f" + forty + "\rf" + twenty + "\r");
        h.run_program();
        EXPECT_EQ(h.row(3), "FOR: " + twenty + std::string(75 - twenty.size(), ' ')) << screen;

        Harness e;
        e.type(screen + "f" + forty + "\rf\r");
        e.run_program();
        EXPECT_EQ(e.row(3), "FOR:" + std::string(76, ' ')) << screen;
        // Sign-on, opening the screen and the empty entry ring once each.
        EXPECT_EQ(e.driver.bells(), 3) << screen;
    }
}

TEST(ForLine, PromptAndSixtyFiveCharacterField) {
    Harness h;
    h.type("ef" + std::string(66, 'x'));
    h.run_program();
    EXPECT_EQ(h.driver.bells(), 3);  // the 66th character rings
    EXPECT_EQ(h.text(1, 25, 71), "FOR: " + std::string(65, 'x') + " ");
    // The field takes columns 6 to 70, and the refused 66th character leaves the cursor at 71.
    EXPECT_EQ(wherex(), 71);
    EXPECT_EQ(h.cell(4, 25).attr, 0x70);
    EXPECT_EQ(h.cell(5, 25).attr, 7);
}

// Tests share one process when run together: a start of the program must not see what
// an earlier run left in the record.
TEST(Record, EveryStartOfTheProgramBeginsFromTheRecordOfAFreshStart) {
    {
        Harness h;
        h.type("ec145\rdl0.25\r\r");
        h.run_program();
        // These show that the first run really changed the record; without them the values
        // expected after the second run might never have been touched.
        EXPECT_EQ(record.car_freq, 145.0);
        EXPECT_EQ(record.e_lsb, 0.25);
        EXPECT_EQ(record.tot_mod, 75.0);
    }
    // The first Harness is destroyed at the end of its block, before this one is built.
    Harness h;
    h.run_program();
    EXPECT_EQ(record.car_freq, 1.0);
    EXPECT_EQ(record.e_lsb, 0.0);
    EXPECT_EQ(record.tot_mod, 0.0);
    EXPECT_EQ(record.inputs[0], '\0');
}

}  // namespace
}  // namespace tvx::test
