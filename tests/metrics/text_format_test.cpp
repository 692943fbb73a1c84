// The page Prometheus scrapes: exactly as the format writes it, and as its own checker
// reads it.
#include "metrics/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "tests/run_tovrix.h"

namespace tvx::metrics {
namespace {

std::vector<Family> station_page(const std::string& name) {
    const std::vector<Label> station = {{"name", name}};
    return {
        {"tovrix_modulation_negative_percent",
         "Highest negative peak of the last interval, percent.",
         Family::Type::gauge,
         {{station, 98.25}}},
        {"tovrix_negative_flashes_total",
         "Negative lamp's rising edges.",
         Family::Type::counter,
         {{station, 17}}},
        {"tovrix_alarm_active",
         "1 while the alarm is raised.",
         Family::Type::gauge,
         {{{{"name", name}, {"alarm", "carrier-loss"}}, 1},
          {{{"name", name}, {"alarm", "overmodulation"}}, 0}}},
        {"tovrix_tone_hz", "Modulating tone, hertz.", Family::Type::gauge, {}},
    };
}

TEST(TextFormat, WritesHelpTypeAndSamplesAndLeavesOutEmptyFamilies) {
    EXPECT_EQ(text_format(station_page("WXYZ")),
              "# HELP tovrix_modulation_negative_percent Highest negative peak of the last "
              "interval, percent.\n"
              "# TYPE tovrix_modulation_negative_percent gauge\n"
              "tovrix_modulation_negative_percent{name=\"WXYZ\"} 98.25\n"
              "# HELP tovrix_negative_flashes_total Negative lamp's rising edges.\n"
              "# TYPE tovrix_negative_flashes_total counter\n"
              "tovrix_negative_flashes_total{name=\"WXYZ\"} 17\n"
              "# HELP tovrix_alarm_active 1 while the alarm is raised.\n"
              "# TYPE tovrix_alarm_active gauge\n"
              "tovrix_alarm_active{name=\"WXYZ\",alarm=\"carrier-loss\"} 1\n"
              "tovrix_alarm_active{name=\"WXYZ\",alarm=\"overmodulation\"} 0\n");
}

TEST(TextFormat, EscapesLabelsAndHelpAndWritesEveryValueSoItReadsBack) {
    struct Case {
        std::string value, written;
    };
    const Case labels[] = {
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines", "two\\nlines"},
        {"Radio Z\xc3\xbcrich \xe6\x97\xa5", "Radio Z\xc3\xbcrich \xe6\x97\xa5"},
        {"latin1 \xfc", "latin1 \xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut \xe6\x97", "cut \xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : labels) {
        SCOPED_TRACE(c.value);
        const std::string page =
            text_format({{"x", "h", Family::Type::gauge, {{{{"name", c.value}}, 1}}}});
        EXPECT_EQ(page, "# HELP x h\n# TYPE x gauge\nx{name=\"" + c.written + "\"} 1\n");
    }
    EXPECT_EQ(text_format({{"x", "say \"a\\b\"\nmore", Family::Type::gauge, {{{}, 0}}}}),
              "# HELP x say \"a\\\\b\"\\nmore\n# TYPE x gauge\nx 0\n");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::string> values[] = {
        {0.1, "0.1"}, {-3, "-3"},    {1e-7, "1e-07"}, {12345678901, "12345678901"},
        {nan, "NaN"}, {inf, "+Inf"}, {-inf, "-Inf"},  {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [v, text] : values) {
        const std::string page = text_format({{"x", "h", Family::Type::gauge, {{{}, v}}}});
        const std::string line = page.substr(page.rfind('\n', page.size() - 2) + 1);
        EXPECT_EQ(line, "x " + text + "\n");
        if (!std::isnan(v)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        }
    }
}

#ifdef TOVRIX_PROMTOOL
// Prometheus' own parser and linter find nothing to say, also of a name that needed
// escaping and of one that was no UTF-8.
TEST(TextFormat, PromtoolChecksThePage) {
    for (const std::string name : {"WXYZ", "a \"quoted\\ name\"\n", "latin1 \xfc"}) {
        SCOPED_TRACE(name);
        test::Scratch scratch;
        const std::string page = scratch.path("page.txt"), said = scratch.path("said.txt");
        std::ofstream(page) << text_format(station_page(name));
        const std::string command =
            std::string(TOVRIX_PROMTOOL) + " check metrics < " + page + " > " + said + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << test::slurp(said);
        EXPECT_EQ(test::slurp(said), "");
    }
}
#endif

}  // namespace
}  // namespace tvx::metrics
