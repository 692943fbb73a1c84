// The sideband voltage method, from the sign-on screen through entry and calculation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/method_test_support.h"

namespace tvx::test {
namespace {

std::string data_row(const std::string& lsb, const std::string& car, const std::string& usb,
                     const std::string& lmod, const std::string& tot, const std::string& umod) {
    return "|   1.000 mHz |  1.000 kHz | " + lsb + "| " + car + "| " + usb + "|" + lmod + "| " +
           tot + " |" + umod + "|  ";
}

const std::string defaults_row =
    "|   1.000 mHz |  1.000 kHz | 500.0 mv|  1.00 v | 500.0 mv|50.00| 100.0 |50.00|  ";

const std::vector<EntryCase> cases = {
    {"\r", defaults_row, {}},
    {"l0.25\ru0.25\r\r",
     data_row("250.0 mv", " 1.00 v ", "250.0 mv", "25.00", "50.00", "25.00"),
     {}},
    {"l0.003\rc0.02\ru0.004\r\r",
     data_row("  3.0 mv", " 20.0 mv", "  4.0 mv", "15.00", "35.00", "20.00"),
     {}},
    {"L0.1\rC2.0\rU0.3\r\r",
     data_row("100.0 mv", " 2.00 v ", "300.0 mv", " 5.00", "20.00", "15.00"),
     {}},
    {"l0.00002\ru0.00002\r\r",
     data_row(" 20.0 uv", " 1.00 v ", " 20.0 uv", "0.002", "0.004", "0.002"),
     {}},
    {"l0.8\ru0.8\r\r", data_row("800.0 mv", " 1.00 v ", "800.0 mv", "80.00", "160.0", "80.00"), {}},
    {"l4.0\ru5.0\r\r", data_row(" 4.00 v ", " 1.00 v ", " 5.00 v ", "400.0", "900.0", "500.0"), {}},
    {"l5.0\ru5.0\r\r", defaults_row, {not_real}},
    {"c0.001\r\r", defaults_row, {not_real}},
    {"c10\r\r", data_row("500.0 mv", "10.00 v ", "500.0 mv", " 5.00", "10.00", " 5.00"), {}},
    {"c10.01\r\r", defaults_row, {too_big}},
    {"u10.01\r\r", defaults_row, {too_big}},
    {"u0.000001\r\r", data_row("500.0 mv", " 1.00 v ", "  1.0 uv", "50.00", "50.00", "0.000"), {}},
    {"l0.000001\r\r", defaults_row, {too_big}},
    {"c0.000001\r\r", defaults_row, {too_big}},
    {"l0.0000011\r\r", data_row("  1.1 uv", " 1.00 v ", "500.0 mv", "0.000", "50.00", "50.00"), {}},
    {"c2.0\rl20\r\r", defaults_row, {too_big}},
    {"labc\r\r", defaults_row, {too_big}},
    {"u-0.5\r\r", defaults_row, {too_big}},
    {"lnan\r\r", defaults_row, {too_big}},
    {"cinf\r\r", defaults_row, {too_big}},
    {"c+2\r\r", data_row("500.0 mv", " 2.00 v ", "500.0 mv", "25.00", "50.00", "25.00"), {}},
    {"l1e999\r\r", defaults_row, {too_big}},
    {"l0.3V\r\r", data_row("300.0 mv", " 1.00 v ", "500.0 mv", "30.00", "80.00", "50.00"), {}},
    {"x\r", defaults_row, {}},
    {"l\x1b", defaults_row, {}},
};

TEST(VoltEntry, TableOfEntries) {
    expect_entries("e", 22, cases);
}

TEST(VoltEntry, AcceptedAmplitudesShowAtOnceWhileThePercentagesWait) {
    Harness h;
    h.type("edc0.001\r");
    h.run_program();
    EXPECT_EQ(h.row(22), data_row("500.0 mv", "  1.0 mv", "500.0 mv", "50.00", "100.0", "50.00"));
}

TEST(VoltEntry, PromptsAndField) {
    Harness h;
    h.type("ed");
    h.run_program();
    EXPECT_EQ(h.text(1, 25, 56), "SELECT:  E-<L>SB, E-<C>ARRIER, E-<U>SB, or <ENTER>  < > ");
    EXPECT_EQ(wherex(), 54);
    for (char k : std::string("lcu")) {
        Harness p;
        p.type(std::string("ed") + k + "12");
        p.run_program();
        const std::string name = k == 'l' ? "LSB" : k == 'c' ? "CAR" : "USB";
        EXPECT_EQ(p.text(1, 25, 27), "ENTER E-" + name + "   <1UV-10V>: 12");
        EXPECT_EQ(p.cell(25, 25).attr, 7);
        EXPECT_EQ(wherex(), 28);
    }
}

TEST(VoltScreen, GoldenScreenAfterEntry) {
    Harness h;
    h.type("edl0.25\ru0.25\r\r");
    h.run_program();
    expect_golden(h, "volt_sideband");
    EXPECT_EQ(wherex(), 75);
    for (int x = 1; x <= 76; ++x) EXPECT_EQ(h.cell(x, 25).attr, 0x70) << x;
    EXPECT_EQ(h.cell(77, 25).attr, 7);
}

// 0.99996 V prints as 1000.0 mv and 99.996 % as 100.00, each one character wider than its
// cell; the next calculation must not leave those characters beside narrower values.
TEST(VoltScreen, ANarrowerValueLeavesNothingOfAWiderOneBehind) {
    Harness h;
    h.type("edl0.99996\r\r");
    h.run_program();
    ASSERT_EQ(captured_row(22).substr(29, 35), "1000.0 mv  1.00 v | 500.0 mv|100.00");
    Harness after;
    after.type("edl0.99996\r\rdl0.3\r\r");
    after.run_program();
    EXPECT_EQ(captured_row(22),
              data_row("300.0 mv", " 1.00 v ", "500.0 mv", "30.00", "80.00", "50.00"));
}

TEST(VoltScreen, MenuKeys) {
    expect_leave_keys('e');
    const std::vector<std::vector<int>> others = {{enter}, {'x'}, {'L'}, {200}, {0, 81}, {'9'}};
    for (const auto& other : others) {
        Harness h;
        h.key('e');
        h.driver.press(other);
        h.run_program();
        EXPECT_EQ(h.driver.bells(), 3) << other.back();
        EXPECT_EQ(h.row(22), defaults_row);
    }
    for (char k : std::string("Ii?/")) {
        Harness h;
        PagerWatch pager(h);
        h.type(std::string("e") + k + "\x1b");
        h.run_program();
        EXPECT_EQ(pager.title.rfind("AM MODULATION WITH VOLTAGE(E)/FIELD SIDEBAND DATA:", 0), 0u)
            << k;
    }
}

TEST(VoltScreen, HelpPutsTheScreenBackExactly) {
    expect_help_restores("eftx 2\rdl0.25\r\r", "?\r\x1b");
}

TEST(VoltScreen, EveryVisitStartsFromTheDefaultsEvenAfterTheEnvelopeChangedECar) {
    Harness h;
    h.type("wdc3\r\rreftx\rdl0.1\r\rre");
    h.run_program();
    EXPECT_EQ(h.row(22), defaults_row);
    EXPECT_EQ(h.row(3), "FOR:" + std::string(76, ' '));
}

// A key typed together with the field choice: the sideband screens drop it, the envelope
// screen takes it as the first character of the value.
TEST(FieldChoice, KeysTypedWithTheChoiceAreDroppedOnlyOnTheSidebandScreens) {
    struct Case {
        const char* screen;
        int choice;
        const char* field;  // row 25 from the prompt's end
        int column;
    };
    for (const Case& c :
         {Case{"w", 'e', "5", 42}, Case{"e", 'l', "", 26}, Case{"d", 'l', "", 32}}) {
        Harness h;
        h.type(std::string(c.screen) + "d");
        h.driver.press({c.choice, '5'});  // one burst, as fast typing or a paste brings it
        h.run_program();
        EXPECT_EQ(h.text(c.column, 25, 1), std::string(c.field).empty() ? " " : c.field)
            << c.screen;
        EXPECT_EQ(wherex(), c.column + static_cast<int>(std::string(c.field).size())) << c.screen;
    }
}

}  // namespace
}  // namespace tvx::test
