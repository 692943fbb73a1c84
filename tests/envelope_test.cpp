// The envelope method, from the sign-on screen through entry and calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/record.h"
#include "tests/method_test_support.h"

namespace tvx::test {
namespace {

// Builds the whole 80-column text of row 23. Each argument must be seven characters wide, percent
// sign included, since nothing is padded here; the carrier then starts at column 40.
std::string data_row(const std::string& max, const std::string& car, const std::string& min,
                     const std::string& pos, const std::string& neg) {
    return "|   1.000 mHz |  1.000 kHz | " + max + " | " + car + " | " + min + " | " + pos + " | " +
           neg + " |  ";
}

// The positive peak is (1.5 - 1.0) / 1.0 and the negative one (1.0 - 0.5) / 1.0, both 50 %.
const std::string defaults_row = data_row("  1.500", "  1.000", "  0.500", " 50.00%", " 50.00%");

// The percentages are (max - carrier) / carrier and (carrier - min) / carrier. With 0.8, 0.6 and
// the default 0.5 that is 0.2/0.6 = 33.33 % and 0.1/0.6 = 16.67 %. A maximum of 10.99 over a
// carrier of 1 gives 999 % and passes; 11 gives 1000 % and is refused. The three levels may be
// equal, but a minimum above the carrier is refused at the calculation. A value out of range or
// not a number is refused at its own prompt, and zero is accepted for the minimum and carrier but
// not for the maximum.
const std::vector<EntryCase> cases = {
    {"\r", defaults_row, {}},
    {"e1.8\r\r", data_row("  1.800", "  1.000", "  0.500", " 80.00%", " 50.00%"), {}},
    {"E2.5\r\r", data_row("  2.500", "  1.000", "  0.500", "150.00%", " 50.00%"), {}},
    {"e1.2\rm0.8\r\r", data_row("  1.200", "  1.000", "  0.800", " 20.00%", " 20.00%"), {}},
    {"e0.8\rc0.6\r\r", data_row("  0.800", "  0.600", "  0.500", " 33.33%", " 16.67%"), {}},
    {"m0\r\r", data_row("  1.500", "  1.000", "  0.000", " 50.00%", "100.00%"), {}},
    {"e1.0\r\r", data_row("  1.000", "  1.000", "  0.500", "  0.00%", " 50.00%"), {}},
    {"e2.0\rm0.4\rc0\r\r", data_row("  2.000", "  1.200", "  0.400", " 66.67%", " 66.67%"), {}},
    // E-CAR 0 takes E-MAX and E-MIN as they stand when it is entered, here the defaults,
    // and keeps that middle; the command line, given 2 0 0.4, takes 1.2 as the row above.
    {"c0\re2.0\rm0.4\r\r", data_row("  2.000", "  1.000", "  0.400", "100.00%", " 60.00%"), {}},
    {"cabc\r\r", defaults_row, {too_big}},
    {"Mabc\r\r", defaults_row, {too_big}},
    {"m-\r\r", defaults_row, {too_big}},
    {"c.\r\r", defaults_row, {too_big}},
    {"einf\r\r", defaults_row, {too_big}},
    {"e2.2V\r\r", data_row("  2.200", "  1.000", "  0.500", "120.00%", " 50.00%"), {}},
    {"e+2\r\r", data_row("  2.000", "  1.000", "  0.500", "100.00%", " 50.00%"), {}},
    {"m-0\r\r", data_row("  1.500", "  1.000", "  0.000", " 50.00%", "100.00%"), {}},
    {"e2.0\rm0.4\rc-0\r\r", data_row("  2.000", "  1.200", "  0.400", " 66.67%", " 66.67%"), {}},
    {"e0\r\r", defaults_row, {too_big}},
    {"eabc\r\r", defaults_row, {too_big}},
    {"e100\r\r", defaults_row, {not_real}},
    {"e100.001\r\r", defaults_row, {too_big}},
    {"m-0.1\r\r", defaults_row, {too_big}},
    {"c-1\r\r", defaults_row, {too_big}},
    {"e1e999\r\r", defaults_row, {too_big}},
    {"mnan\r\r", defaults_row, {too_big}},
    {"e100\rc10\rm0\r\r", data_row("100.000", " 10.000", "  0.000", "900.00%", "100.00%"), {}},
    {"e10.99\r\r", data_row(" 10.990", "  1.000", "  0.500", "999.00%", " 50.00%"), {}},
    {"e11\r\r", defaults_row, {not_real}},
    {"m2.0\r\r", defaults_row, {not_real}},
    {"c1.5\rm1.5\r\r", data_row("  1.500", "  1.500", "  1.500", "  0.00%", "  0.00%"), {}},
    {"e0.005\rc0.004\rm0.003\r\r",
     data_row("  0.005", "  0.004", "  0.003", " 25.00%", " 25.00%"),
     {}},
    {"x\x1b\r", defaults_row, {}},
    {"e\x1b", defaults_row, {}},
    {"e 7\r", defaults_row, {}},
};

TEST(EnvelopeEntry, TableOfEntries) {
    expect_entries("w", 23, cases);
}

TEST(EnvelopeEntry, TheFieldChoiceAndThePrompts) {
    struct Prompt {
        char key;
        std::string text;
        // The cursor column expected while the prompt waits: the length of the text plus one blank
        // plus one, so 40 characters give 42.
        int field;
    };
    for (const Prompt& p : {Prompt{'e', "ENTER E-MAX   <volts or units 0.01-100>:", 42},
                            Prompt{'c', "ENTER E-CAR   <volts or units 0.0-100>:", 41},
                            Prompt{'M', "ENTER E-MIN   <volts or units 0.01-100>:", 42}}) {
        Harness h;
        h.type(std::string("wd") + p.key);
        h.run_program();
        EXPECT_EQ(h.text(1, 25, static_cast<int>(p.text.size()) + 1), p.text + " ");
        // Columns count from 1, so the length of the text is also the column of its last
        // character. Reverse video must end there and not run on into the input field.
        EXPECT_EQ(h.cell(static_cast<int>(p.text.size()), 25).attr, 0x70);
        EXPECT_EQ(h.cell(static_cast<int>(p.text.size()) + 1, 25).attr, 7);
        EXPECT_EQ(wherex(), p.field);
    }
    Harness h;
    h.type("wd");
    h.run_program();
    EXPECT_EQ(h.text(1, 25, 56), "SELECT:  <E>-MAX, E-<C>ARRIER, E-<M>IN, or <ENTER>  < > ");
    // Column 54 is the blank between the angle brackets.
    EXPECT_EQ(wherex(), 54);
}

TEST(EnvelopeEntry, ALevelIsShownAtOnceAndThePercentagesWaitForTheCalculation) {
    Harness h;
    // There is no closing Enter, so no calculation runs. That is why a minimum of 2.0 can stand
    // above the maximum of 1.5 without a message, beside percentages that are still the old ones.
    h.type("wdm2.0\r");
    h.run_program();
    EXPECT_EQ(h.row(23), data_row("  1.500", "  1.000", "  2.000", " 50.00%", " 50.00%"));
    Harness z;
    z.type("wde2.0\rm0.4\rc0\r");
    z.run_program();
    EXPECT_EQ(z.text(40, 23, 7), "  1.200");  // the zero rule, shown right after the entry
}

TEST(EnvelopeEntry, TheErrorPauseOnTheVirtualClock) {
    Harness h;
    // Each frame keeps its time and rows 23 and 25 joined in that order, so the first 80
    // characters are the values and the message can be searched for behind them.
    std::vector<std::pair<std::int64_t, std::string>> frames;
    h.driver.on_show = [&](const Screen& s, std::int64_t t) {
        frames.emplace_back(t, s.row_text(23) + s.row_text(25));
    };
    h.type("wde1.8\rm200\r");
    h.driver.press({'x'}, 1000);  // typed during the pause: dropped by the next prompt
    h.driver.press({'\r'});
    h.run_program();
    // The message stands for 3000 ms over the values from before the entry.
    const auto error = std::find_if(frames.begin(), frames.end(), [](const auto& f) {
        return f.second.find(too_big) != std::string::npos;
    });
    ASSERT_NE(error, frames.end());
    // The 1.8 was accepted and shows, but 80 % would need a calculation. The refused 200 never
    // reaches the E-MIN cell.
    EXPECT_EQ(error->second.substr(0, 80),
              data_row("  1.800", "  1.000", "  0.500", " 50.00%", " 50.00%"));
    // The x arrives 1000 ms into the pause and must neither shorten nor lengthen it, so the clock
    // stops at the length of the pause alone.
    EXPECT_EQ(h.driver.now_ms(), 3000);
    EXPECT_EQ(h.row(23), defaults_row);
    EXPECT_EQ(h.driver.bells(), 3 + 1);  // sign-on, screen, error, Enter at the choice
    // in normal video from column 1
    Harness m;
    // Stays at -1 if the message never appears at column 1, so the check below fails in that case
    // too.
    int attr = -1;
    m.driver.on_show = [&](const Screen& s, std::int64_t) {
        if (s.row_text(25).rfind(too_big, 0) == 0) attr = s.at(1, 25).attr;
    };
    m.type("wde0\r");
    m.run_program();
    EXPECT_EQ(attr, 7);
}

TEST(EnvelopeEntry, AFailedCheckRestoresTheFrequenciesWhileTheirCellsKeepTheirText) {
    // The c and m keys set the two frequencies before d opens the level entry, where the refused
    // E-MAX of 0 makes the whole check fail.
    Harness h;
    h.type("wc145\rm2.5\rde0\r\r");
    h.run_program();
    EXPECT_EQ(h.text(1, 23, 28), "| 145.000 mHz |  2.500 kHz |");
    // The cells still read 145 and 2.5 while the record is back at 1.0, so the screen text cannot
    // stand in for the stored frequencies after a failed entry.
    EXPECT_EQ(record.car_freq, 1.0);
    EXPECT_EQ(record.mod_freq, 1.0);
}

TEST(EnvelopeScreen, GoldenScreensOfBothVariants) {
    Harness w;
    w.type("wde1.8\r\r");
    w.run_program();
    expect_golden(w, "envelope_wave");
    EXPECT_EQ(wherex(), 77);
    for (int x = 1; x <= 78; ++x) EXPECT_EQ(w.cell(x, 25).attr, 0x70) << x;

    Harness t;
    // The trapezoid is captured without any entry, so this golden screen covers the default values
    // and the wave one a calculated row.
    t.type("t");
    t.run_program();
    expect_golden(t, "envelope_trapezoid");
}

TEST(EnvelopeScreen, PicturesByVariant) {
    for (char key : std::string("WwTt")) {
        Harness h;
        h.key(key);
        h.run_program();
        const bool wave = key == 'W' || key == 'w';
        EXPECT_EQ(
            h.row(10).find(wave ? "< WAVE ENVELOPE >" : "< TRAPEZOIDAL >") != std::string::npos,
            true);
        // The same cell serves both variants: the wave picture draws a star there and the
        // trapezoid leaves it blank.
        EXPECT_EQ(h.text(28, 5, 1), wave ? "*" : " ");
        if (wave) {
            EXPECT_EQ(h.text(29, 15, 1), "*");
        }
    }
}

TEST(EnvelopeScreen, MenuKeys) {
    struct KeyCase {
        std::string keys;
        const char* title_in_pager;
    };
    // The cases cover i, I, ? and / as help keys, and both cases of the letters w and t. The two
    // variants must bring up different titles.
    for (const KeyCase& k : {KeyCase{"wi", "AM MODULATION WITH AN ENVELOPE PATTERN:"},
                             KeyCase{"W?", "AM MODULATION WITH AN ENVELOPE PATTERN:"},
                             KeyCase{"t/", "AM MODULATION WITH A TRAPEZOIDAL PATTERN:"},
                             KeyCase{"TI", "AM MODULATION WITH A TRAPEZOIDAL PATTERN:"}}) {
        Harness h;
        PagerWatch pager(h);
        h.type(k.keys + "\x1b");
        h.run_program();
        EXPECT_EQ(pager.title.rfind(k.title_in_pager, 0), 0u) << k.keys;
    }
    expect_leave_keys('w');
    expect_leave_keys('t');
    // Keys with no meaning at the menu must leave the screen standing. The e counts among them
    // because it selects E-MAX only after d. The 0 is a marker for an extended key, which the
    // driver has to send by a call of its own.
    for (int other : {int{enter}, int{'x'}, int{'e'}, 0}) {
        Harness h;
        h.key('w');
        if (other == 0) {
            h.driver.extended(59);
        } else {
            h.key(other);
        }
        h.run_program();
        // Sign-on and opening the screen ring once each, so the third bell belongs to the rejected
        // key.
        EXPECT_EQ(h.driver.bells(), 3) << other;
        EXPECT_EQ(h.row(1).rfind("TOVRIX    +++ CALCULATE AM MODULATION FROM ENVELOPE", 0), 0u);
    }
}

TEST(EnvelopeScreen, HelpPutsTheScreenBackWithForTextAndValues) {
    expect_help_restores("wftransmitter 3\rde1.8\r\r", "i\r\x1b");
    expect_help_restores("tftransmitter 3\rdm0.2\r\r", "/\x1b");
    Harness h;
    // Spells out what must be on the screen after help, since a before-and-after comparison alone
    // does not show that the FOR text and the 1.800 were there to begin with.
    h.type("wftransmitter 3\rde1.8\r\ri\r\x1b");
    h.run_program();
    EXPECT_EQ(h.row(3).substr(0, 20), "FOR: transmitter 3  ");
    EXPECT_EQ(h.text(29, 23, 9), "   1.800 ");
}

TEST(EnvelopeScreen, EveryVisitStartsFromTheDefaultsAndAnEmptyForRow) {
    Harness h;
    // The r leaves the screen and the w opens it again; the maximum of 2.5 and its 150 % must be
    // gone.
    h.type("wftx\rde2.5\r\rrw");
    h.run_program();
    EXPECT_EQ(h.row(23), defaults_row);
    EXPECT_EQ(h.row(3), "FOR:" + std::string(76, ' '));
}

}  // namespace
}  // namespace tvx::test
