// Reading the number a typed field begins with.
#include "core/read_number.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "console/console.h"
#include "core/forms.h"
#include "tests/harness.h"

namespace tvx::test {
namespace {

struct Case {
    const char* text;
    std::optional<double> value;  // nothing: the text holds no number
};

// Reading stops at the first character that cannot extend a decimal number, so "2e" gives 2, "1,5"
// gives 1 and "0x10" gives 0 rather than 16. At least one digit is needed, which is why "." and
// "+." hold no number, and a blank between sign and digit leaves none either.
const Case cases[] = {
    {"1.8", 1.8},
    {" 2.5", 2.5},
    {"145.25MHz", 145.25},
    {"abc", std::nullopt},
    {"-0.1", -0.1},
    {"+16", 16.0},
    {"1e2", 100.0},
    {"1.5E-3", 0.0015},
    {"2e", 2.0},
    {"3e+x", 3.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"0", 0.0},
    {".", std::nullopt},
    {"-", std::nullopt},
    {"+.", std::nullopt},
    {"-x1", std::nullopt},
    {"", std::nullopt},
    {"          ", std::nullopt},
    {"nan", std::nullopt},
    {"NAN", std::nullopt},
    {"inf", std::nullopt},
    {"-infinity", std::nullopt},
    {"0x10", 0.0},
    {"0x1p4", 0.0},
    {"1,5", 1.0},
    {"1e-999", 0.0},
    {"0.0000011", 0.0000011},
    // Every blank the C library's conversion skips, as a script may pass them.
    {"\t2.5", 2.5},
    {"\n\v\f\r 7", 7.0},
    {" \t-3", -3.0},
    {"\t\n", std::nullopt},
    {"\t-\t3", std::nullopt},
};

TEST(ReadNumber, DecimalNumbersOnly) {
    for (const Case& c : cases) {
        const std::optional<double> read = core::read_number(c.text);
        // A mismatch ends the test here, so further down *c.value is read only when it holds a
        // number.
        ASSERT_EQ(read.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(ReadNumber, NegativeZeroIsZero) {
    for (const char* text : {"-0", "-0.000", "-0e5", "-1e-999"}) {
        ASSERT_TRUE(core::read_number(text)) << text;
        // -0.0 compares equal to 0.0, so only the sign bit tells them apart; "-1e-999" would get
        // there by underflow.
        EXPECT_FALSE(std::signbit(*core::read_number(text))) << text;
    }
}

TEST(ReadNumber, TooLargeForADoubleReadsAsInfinityWhichNoRangeAccepts) {
    EXPECT_EQ(core::read_number("1e999"), INFINITY);
    EXPECT_EQ(core::read_number("-1e999"), -INFINITY);
    // A 1 with 400 zeros is 1e400, beyond a double's limit of about 1.8e308; the 1e-401 after it
    // is below the smallest double and becomes 0.
    EXPECT_EQ(core::read_number(("1" + std::string(400, '0')).c_str()), INFINITY);
    EXPECT_EQ(core::read_number(("0." + std::string(400, '0') + "1").c_str()), 0.0);
}

// Builds a locale with a decimal comma in a scratch folder of the test's own, so the test
// does not depend on which locales the machine has installed.
class DecimalComma : public ::testing::Test {
  protected:
    void SetUp() override {
        // When the locale is already installed dir_ stays empty, which tells TearDown that there
        // is no folder to remove.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
        std::string scratch =
            (std::filesystem::temp_directory_path() / "tovrix-locale.XXXXXX").string();
        // mkdtemp writes the final name over the six X's in the string's own buffer.
        if (!mkdtemp(scratch.data())) GTEST_SKIP() << "no scratch folder";
        // Set before localedef runs, because TearDown also follows a skipped SetUp and finds the
        // folder by this name.
        dir_ = scratch;
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        if (status == -1 || WEXITSTATUS(status) > 1)
            GTEST_SKIP() << "localedef failed";  // 1: built, with warnings
        // glibc looks for locales in LOCPATH, so it must be set before setlocale is tried again.
        setenv("LOCPATH", dir_.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "no locale with a decimal comma";
    }
    void TearDown() override {
        // The locale belongs to the whole process, so later tests would otherwise inherit the
        // decimal comma.
        std::setlocale(LC_ALL, "C");
        if (!dir_.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(dir_);
        }
    }

  private:
    std::string dir_;
};

TEST_F(DecimalComma, TheUsersLocaleChangesNeitherReadingNorPrinting) {
    // Without a comma in force the checks below could pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_DOUBLE_EQ(core::read_number("1.5").value(), 1.5);
    EXPECT_DOUBLE_EQ(core::read_number("1,5").value(), 1.0);
    EXPECT_EQ(core::envelope_level_text(1.5), "  1.500");
    EXPECT_EQ(core::volts_text(0.5), "500.0 mv");
    Harness h;
    clrscr();
    printf("%7.3f", 1.5);
    EXPECT_EQ(h.text(1, 1, 7), "  1.500");
}

}  // namespace
}  // namespace tvx::test
