// The voltage and percentage printers.
#include "app/printers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace tvx::test {
namespace {

struct Case {
    bool volts;
    double value;
    std::string printed;
};

// The unit and the number of decimals follow from the value as passed, and rounding comes after:
// 0.99996 is below 1, so it is taken as 999.96 mv and prints as "1000.0 mv", not as " 1.00 v ". In
// the same way 99.996 keeps two decimals and prints "100.00", while 100.0 prints "100.0".
const Case cases[] = {
    {true, 0.5, "500.0 mv"},         {true, 1.0, " 1.00 v "},      {true, 10.0, "10.00 v "},
    {true, 2.5, " 2.50 v "},         {true, 0.0123, " 12.3 mv"},   {true, 0.001, "  1.0 mv"},
    {true, 0.0009996, "999.6 uv"},   {true, 0.000001, "  1.0 uv"}, {true, 0.99996, "1000.0 mv"},
    {true, 0.00099996, "1000.0 uv"}, {false, 0.0, "0.000"},        {false, 0.5, "0.500"},
    {false, 0.9999, "1.000"},        {false, 1.0, " 1.00"},        {false, 5.0, " 5.00"},
    {false, 9.999, "10.00"},         {false, 50.0, "50.00"},       {false, 99.99, "99.99"},
    {false, 99.996, "100.00"},       {false, 100.0, "100.0"},      {false, 150.0, "150.0"},
    {false, 999.94, "999.9"},        {false, 999.99, "1000.0"},
};

TEST(Printers, FixedWidthsAndTheChoicesMadeBeforeRounding) {
    for (const Case& c : cases) {
        Harness h;
        textattr(0x1E);
        clrscr();
        gotoxy(10, 5);
        if (c.volts) {
            prnt_volts(c.value);
        } else {
            prnt_mod(c.value);
        }
        const int n = static_cast<int>(c.printed.size());
        // One cell more than the text is read, so a stray extra character would fail the
        // comparison.
        EXPECT_EQ(h.text(10, 5, n + 1), c.printed + " ")
            << (c.volts ? "volts " : "mod ") << c.value;
        EXPECT_EQ(wherex(), 10 + n);
        EXPECT_EQ(h.cell(10, 5).attr, 0x1E);  // printf keeps the cells' attribute
    }
}

}  // namespace
}  // namespace tvx::test
