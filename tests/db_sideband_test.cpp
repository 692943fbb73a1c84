// The sideband dB method, from the sign-on screen through entry and calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/method_test_support.h"

namespace tvx::test {
namespace {

// Builds the whole 80-column text of row 22. The helper does not pad, so an argument must be five
// characters wide, or the cells after it shift and the comparison fails. The percentages then
// start at columns 59, 66 and 73, which the tests below read directly. Both frequencies stay at
// 1.000.
std::string data_row(const std::string& lsb, const std::string& car, const std::string& usb,
                     const std::string& lmod, const std::string& tot, const std::string& umod) {
    return "|   1.000 mHz |  1.000 kHz |  " + lsb + "  |  " + car + "  |  " + usb + "  |" + lmod +
           "| " + tot + " |" + umod + "|  ";
}

const std::string defaults_row = data_row("  6.0", "  0.0", "  6.0", "50.12", "100.2", "50.12");

const std::vector<EntryCase> cases = {
    {"\r", defaults_row, {}},
    {"l-16\rc-10\ru-26\r\r", data_row(" 16.0", " 10.0", " 26.0", "50.12", "65.97", "15.85"), {}},
    {"l-20\rc0\ru-20\r\r", data_row(" 20.0", "  0.0", " 20.0", "10.00", "20.00", "10.00"), {}},
    {"l0\ru0\r\r", data_row("  0.0", "  0.0", "  0.0", "100.0", "200.0", "100.0"), {}},
    {"l-100\ru-100\r\r", data_row("100.0", "  0.0", "100.0", "0.001", "0.002", "0.001"), {}},
    {"L-40\rC-50\rU-60\r\r", data_row(" 40.0", " 50.0", " 60.0", "316.2", "347.9", "31.62"), {}},
    {"l-16.1\rc-30\ru-16.1\r\r",
     data_row(" 16.1", " 30.0", " 16.1", "495.5", "990.9", "495.5"),
     {}},
    {"l-10.1\rc-30\ru-100\r\r", data_row(" 10.1", " 30.0", "100.0", "988.6", "988.6", "0.032"), {}},
    {"l-16\rc-30\ru-16\r\r", defaults_row, {not_real}},
    {"l-10\rc-30\r\r", defaults_row, {not_real}},
    {"l16\r\r", data_row(" 16.0", "  0.0", "  6.0", "15.85", "65.97", "50.12"), {}},
    {"l+16\r\r", defaults_row, {too_big}},
    {"c+10\ru+4\r\r", defaults_row, {too_big, too_big}},
    {"l-20\rc+0\r\r", defaults_row, {too_big}},
    {"l16dB\r\r", data_row(" 16.0", "  0.0", "  6.0", "15.85", "65.97", "50.12"), {}},
    {"l-16\r\r", data_row(" 16.0", "  0.0", "  6.0", "15.85", "65.97", "50.12"), {}},
    {"c100\r\r", defaults_row, {not_real}},
    {"l-100.1\r\r", defaults_row, {too_big}},
    {"u1e999\r\r", defaults_row, {too_big}},
    {"labc\r\r", defaults_row, {too_big}},
    {"lnan\r\r", defaults_row, {too_big}},
    {"u-\r\r", defaults_row, {too_big}},
    {"x\r", defaults_row, {}},
    {"u\r", defaults_row, {}},
};

TEST(DbEntry, TableOfLevels) {
    expect_entries("d", 22, cases);
}

// Checked against the textbook relation rather than the program's own formula: with
// modulation m, each sideband stands at 20 log10(m/2) dBc and carries m/2.
TEST(DbEntry, AgreesWithTheTextbookRelationWithinThePrintedPrecision) {
    // For m = 1.5 the level typed is -2.4988, and the cells should show 75, 75 and 150.
    for (double m : {1.0, 0.1, 0.5, 0.3, 1.5, 0.02}) {
        char level[16];
        std::snprintf(level, sizeof level, "%.4f", 20.0 * std::log10(m / 2.0));
        Harness h;
        h.type(std::string("ddl") + level + "\ru" + level + "\r\r");
        h.run_program();
        // Six characters can take in the closing bar of the cell; strtod skips leading blanks and
        // stops at the bar.
        const auto shown = [&](int x) { return std::strtod(h.text(x, 22, 6).c_str(), nullptr); };
        // Allows half a unit of the last printed decimal, plus a little for the level being typed
        // with four decimals. "50.12|" has two decimals, so the tolerance is 0.0051. The width
        // must reach past the number, because the blank or bar after it marks where the decimals
        // end.
        const auto tolerance = [&](int x, int width) {
            const std::string t = h.text(x, 22, width);
            const auto point = t.find('.');
            const auto decimals = t.find_first_of(" |", point) - point - 1;
            return 0.5 * std::pow(10.0, -static_cast<double>(decimals)) + 1e-4;
        };
        EXPECT_NEAR(shown(59), 50.0 * m, tolerance(59, 6)) << m;
        EXPECT_NEAR(shown(73), 50.0 * m, tolerance(73, 6)) << m;
        EXPECT_NEAR(shown(66), 100.0 * m, tolerance(66, 7)) << m;
    }
}

TEST(DbEntry, FortyDecibelsDownIsOnePercentInEitherOfItsPrintedForms) {
    Harness h;
    h.type("ddl-40\rc0\ru-40\r\r");
    h.run_program();
    const std::string lsb = h.text(59, 22, 5);
    // 10^(-40/20) is exactly 0.01, but a computed result may fall just below 1 %, where three
    // decimals are printed instead of two.
    EXPECT_TRUE(lsb == "1.000" || lsb == " 1.00") << lsb;
    EXPECT_EQ(h.text(73, 22, 5), lsb);
    EXPECT_EQ(h.text(66, 22, 5), " 2.00");
}

TEST(DbEntry, ARefusedLevelLeavesThePercentagesUntilTheEntryEnds) {
    Harness h;
    h.type("ddl-20\r\rdl-100.1\r");
    h.run_program();
    // The second entry stops before its closing Enter. The levels are back at the defaults, while
    // 10.00 and 60.12 still come from the calculation for -20.
    EXPECT_EQ(h.row(22), data_row("  6.0", "  0.0", "  6.0", "10.00", "60.12", "50.12"));
}

// A sideband 0.0004 dB below the carrier carries 99.995 %, which prints as 100.00, one
// character wider than its cell; the next calculation must leave nothing of it.
TEST(DbEntry, ANarrowerValueLeavesNothingOfAWiderOneBehind) {
    Harness h;
    h.type("ddl0.0004\r\r");
    h.run_program();
    // Index 58 is column 59. The sixth character lands on column 64, where the bar normally
    // stands, so the second run must also bring that bar back.
    ASSERT_EQ(captured_row(22).substr(58, 7), "100.00 ");
    Harness after;
    after.type("ddl0.0004\r\rdl-20\r\r");
    after.run_program();
    EXPECT_EQ(captured_row(22), data_row(" 20.0", "  0.0", "  6.0", "10.00", "60.12", "50.12"));
}

TEST(DbEntry, PromptsAndField) {
    Harness h;
    h.type("dd");
    h.run_program();
    EXPECT_EQ(h.text(1, 25, 60), "SELECT: dBc-<L>SB, dB-<C>ARRIER, dBc-<U>SB, or <ENTER>  < > ");
    // Column 58 is the blank between the angle brackets.
    EXPECT_EQ(wherex(), 58);
    const std::pair<char, const char*> prompts[] = {{'l', "ENTER dBc-LSB  <0 to -100dBm>:"},
                                                    {'c', "ENTER dB-CAR   <0 to -100dbm>:"},
                                                    {'u', "ENTER dBc-USB  <0 to -100dbm>:"}};
    // Enter is never typed, so the prompt is still up when the run ends. All three prompts are 30
    // characters long: column 30 is the last one in reverse video, 31 a normal blank, and the
    // value starts at 32.
    for (const auto& [k, text] : prompts) {
        Harness p;
        p.type(std::string("dd") + k + "-3");
        p.run_program();
        EXPECT_EQ(p.text(1, 25, 33), std::string(text) + " -3");
        EXPECT_EQ(p.cell(30, 25).attr, 0x70);
        EXPECT_EQ(p.cell(31, 25).attr, 7);
        EXPECT_EQ(wherex(), 34);
    }
}

TEST(DbScreen, GoldenScreenAfterEntry) {
    Harness h;
    h.type("ddl-16\rc-10\ru-26\r\r");
    h.run_program();
    expect_golden(h, "db_sideband");
    EXPECT_EQ(wherex(), 75);
}

TEST(DbScreen, HelpPutsTheScreenBackExactly) {
    // The FOR text and a calculated row are filled in first, so a screen merely redrawn with its
    // defaults would not match.
    expect_help_restores("dftx 3\rdl-20\r\r", "I\r\x1b");
}

TEST(DbScreen, MenuKeysHelpAndFreshVisits) {
    Harness h;
    PagerWatch pager(h);
    h.type("Di\x1b");
    h.run_program();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(pager.title.rfind("AM MODULATION WITH dBm/dBc SIDEBAND DATA:", 0), 0u);

    expect_leave_keys('d');
    Harness again;
    // The q leaves the screen and the d opens it again; neither the FOR text nor the -20 may
    // survive that.
    again.type("dftx\rdl-20\r\rqd");
    again.run_program();
    EXPECT_EQ(again.row(22), defaults_row);
    EXPECT_EQ(again.row(3), "FOR:" + std::string(76, ' '));
    EXPECT_EQ(again.row(20),
              "|   CARRIER   | MODULATING | dBc lsb |  dB car | dBc usb | LSB | TOTAL | USB |  ");
}

}  // namespace
}  // namespace tvx::test
