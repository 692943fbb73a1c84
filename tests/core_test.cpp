// The arithmetic of the three methods, without a screen: typed levels in, the levels as a
// screen shows them and the results, or the refusal and the level it is about, out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/expect.h"
#include "core/forms.h"
#include "core/methods.h"

namespace tvx::test {
namespace {

using core::Refusal;

struct Case {
    const char* texts[3];
    double levels[3];             // as shown, when accepted
    std::vector<double> results;  // in the screen's order; empty: refused
    Refusal refusal = Refusal::too_big_or_small;
    int refused_level = -1;  // for too big or too small
    double tolerance = 1e-9;
};

Case refused(const char* a, const char* b, const char* c, int level) {
    return {{a, b, c}, {}, {}, Refusal::too_big_or_small, level};
}
Case not_real(const char* a, const char* b, const char* c) {
    return {{a, b, c}, {}, {}, Refusal::values_not_real};
}

std::vector<double> in_screen_order(const core::EnvelopeResults& r) {
    return {r.pos_mod, r.neg_mod};
}
std::vector<double> in_screen_order(const core::SidebandResults& r) {
    return {r.lsb_mod, r.tot_mod, r.usb_mod};
}

template <typename Outcome>
void expect_outcome(const Case& c, const Outcome& o, const double (&levels)[3]) {
    const std::string label = std::string(c.texts[0]) + " " + c.texts[1] + " " + c.texts[2];
    if (c.results.empty()) {
        ASSERT_FALSE(o.results) << label;
        EXPECT_EQ(o.refusal, c.refusal) << label;
        if (c.refusal == Refusal::too_big_or_small) {
            EXPECT_EQ(o.refused_level, c.refused_level) << label;
        }
        return;
    }
    ASSERT_TRUE(o.results) << label;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(levels[i], c.levels[i]) << label << " level " << i;
    const std::vector<double> got = in_screen_order(*o.results);
    ASSERT_EQ(got.size(), c.results.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.results[i], c.tolerance) << label << " result " << i;
}

TEST(CoreEnvelope, TableOfLevels) {
    const Case cases[] = {
        {{"1.5", "1.0", "0.5"}, {1.5, 1.0, 0.5}, {50, 50}},
        {{"1.8", "1", "0.5"}, {1.8, 1.0, 0.5}, {80, 50}},
        {{"0.8", "0.6", "0.5"}, {0.8, 0.6, 0.5}, {100.0 / 3, 50.0 / 3}},
        {{"2.0", "0", "0.4"}, {2.0, 1.2, 0.4}, {200.0 / 3, 200.0 / 3}},  // the zero rule
        {{"2.0", "-0", "0.4"}, {2.0, 1.2, 0.4}, {200.0 / 3, 200.0 / 3}},
        {{"1.5", "1", "0"}, {1.5, 1.0, 0.0}, {50, 100}},
        {{"1.5", "1.5", "1.5"}, {1.5, 1.5, 1.5}, {0, 0}},
        {{"100", "10", "0"}, {100, 10, 0}, {900, 100}},
        {{"10.99", "1", "0.5"}, {10.99, 1, 0.5}, {999, 50}, {}, -1, 1e-6},
        {{"10.9999", "1", "1"}, {10.9999, 1, 1}, {999.99, 0}, {}, -1, 1e-6},  // the limit itself
        {{"100", "100", "0"}, {100, 100, 0}, {0, 100}},  // E-CAR at its upper bound
        {{"1.5V", " 1", "0.5 units"}, {1.5, 1.0, 0.5}, {50, 50}},
        {{"+1.5", "1", "0.5"}, {1.5, 1.0, 0.5}, {50, 50}},
        {{"0.005", "0.004", "0.003"}, {0.005, 0.004, 0.003}, {25, 25}},
        refused("abc", "1", "0.5", 0),
        refused("1.5", "1", "nan", 2),
        refused("1.5", "", "0.5", 1),
        refused("0", "1", "0.5", 0),
        refused("100.001", "1", "0.5", 0),
        refused("1.5", "1", "-0.1", 2),
        refused("1.5", "-1", "0.5", 1),
        refused("1e999", "1", "0.5", 0),
        refused("1.5", "101", "-1", 2),  // E-MIN below 0 is checked before E-CAR above 100
        not_real("1", "1.5", "0.5"),
        not_real("1.5", "1", "2"),
        not_real("11", "1", "0.5"),  // 1000 % positive
    };
    for (const Case& c : cases) {
        const core::EnvelopeOutcome o = core::envelope(c.texts);
        expect_outcome(c, o, {o.levels.e_max, o.levels.e_car, o.levels.e_min});
    }
}

TEST(CoreVolts, TableOfLevels) {
    const Case cases[] = {
        {{"0.5", "1", "0.5"}, {0.5, 1, 0.5}, {50, 100, 50}},  // half the carrier: 100 %
        {{"0.25", "1.0", "0.25"}, {0.25, 1, 0.25}, {25, 50, 25}},
        {{"0.003", "0.02", "0.004"}, {0.003, 0.02, 0.004}, {15, 35, 20}},
        {{"4.0", "1.0", "5.0"}, {4, 1, 5}, {400, 900, 500}},
        {{"0.5V", "1V", "0.5V"}, {0.5, 1, 0.5}, {50, 100, 50}},
        {{"0.5", "1", "0.000001"}, {0.5, 1, 0.000001}, {50, 50.0001, 0.0001}},
        {{"10", "10", "10"}, {10, 10, 10}, {100, 200, 100}},
        refused("0.000001", "1", "0.5", 0),
        refused("0.5", "0.000001", "0.5", 1),
        refused("0.5", "1", "0.0000009", 2),
        refused("10.01", "1", "0.5", 0),
        refused("20", "2", "0.5", 0),
        refused("0.5", "abc", "0.5", 1),
        refused("0.5", "1", "-0.5", 2),
        not_real("5", "1", "5"),          // 1000 % in total
        not_real("0.5", "0.001", "0.5"),  // 50000 % a sideband
    };
    for (const Case& c : cases) {
        const core::VoltOutcome o = core::volts(c.texts);
        expect_outcome(c, o, {o.levels.e_lsb, o.levels.e_car, o.levels.e_usb});
    }
}

TEST(CoreDb, TableOfLevelsWithThePublishedSidebandFigures) {
    const double published = 5e-4;  // the levels are given to a ten-thousandth of a dB
    const Case cases[] = {
        {{"-6.0206", "0", "-6.0206"}, {6.0206, 0, 6.0206}, {50, 100, 50}, {}, -1, published},
        {{"-26.0206", "0", "-26.0206"}, {26.0206, 0, 26.0206}, {5, 10, 5}, {}, -1, published},
        {{"-16.4782", "0", "-16.4782"}, {16.4782, 0, 16.4782}, {15, 30, 15}, {}, -1, published},
        {{"-20", "0", "-20"}, {20, 0, 20}, {10, 20, 10}},
        {{"16", "0", "16"}, {16, 0, 16}, {15.849, 31.698, 15.849}, {}, -1, 1e-3},
        {{"-40", "-50", "-60"}, {40, 50, 60}, {316.228, 347.851, 31.623}, {}, -1, 1e-3},
        {{"-100", "0", "-100"}, {100, 0, 100}, {0.001, 0.002, 0.001}},
        {{"0", "0", "0"}, {0, 0, 0}, {100, 200, 100}},
        {{"-6dBc", "-0", "-6 dBc"}, {6, 0, 6}, {50.119, 100.237, 50.119}, {}, -1, 1e-3},
        refused("+10", "0", "-4", 0),
        refused("-6", " +0", "-6", 1),
        refused("-6", "0", "\t+4", 2),  // every blank before the + as a space
        {{"\t-6", "\n0", "\v -6"}, {6, 0, 6}, {50.119, 100.237, 50.119}, {}, -1, 1e-3},
        refused("-100.1", "0", "-6", 0),
        refused("-6", "0", "abc", 2),
        refused("-6", "-", "-6", 1),
        not_real("-16", "-30", "-16"),  // each 501.2 %, 1002.4 % in total
        not_real("-10", "-30", "-60"),  // 20 dB above the carrier: 1000 %
    };
    for (const Case& c : cases) {
        const core::DbOutcome o = core::db(c.texts);
        expect_outcome(c, o, {o.levels.db_lsb, o.levels.db_car, o.levels.db_usb});
    }
}

// Levels as numbers, as a recording's are measured, take the same path as typed ones: the
// zero rule, the checks in their order, the results. A number that is not finite lies in
// no range, and a dB level below 0 would stand above its reference. The texts here are
// only the numbers, as strtod reads them.
TEST(CoreTake, LevelsAsNumbers) {
    const auto number = [](const char* text) { return std::strtod(text, nullptr); };
    const Case envelope[] = {
        {{"2.0", "0", "0.4"}, {2.0, 1.2, 0.4}, {200.0 / 3, 200.0 / 3}},
        {{"1.8", "1", "0.5"}, {1.8, 1.0, 0.5}, {80, 50}},
        refused("nan", "1", "0.5", 0),
        refused("1.5", "nan", "0.5", 1),
        refused("1.5", "1", "nan", 2),
        refused("inf", "1", "0.5", 0),
        not_real("1", "1.5", "0.5"),
    };
    for (const Case& c : envelope) {
        const core::EnvelopeOutcome o = core::take(
            core::EnvelopeLevels{number(c.texts[0]), number(c.texts[1]), number(c.texts[2])});
        expect_outcome(c, o, {o.levels.e_max, o.levels.e_car, o.levels.e_min});
    }
    const Case volts[] = {
        {{"0.5", "1", "0.5"}, {0.5, 1, 0.5}, {50, 100, 50}},
        refused("0.5", "nan", "0.5", 1),
        refused("0.5", "1", "-inf", 2),
    };
    for (const Case& c : volts) {
        const core::VoltOutcome o = core::take(
            core::VoltLevels{number(c.texts[0]), number(c.texts[1]), number(c.texts[2])});
        expect_outcome(c, o, {o.levels.e_lsb, o.levels.e_car, o.levels.e_usb});
    }
    const Case db[] = {
        {{"20", "0", "20"}, {20, 0, 20}, {10, 20, 10}},
        refused("6", "0", "-6", 2),
        refused("6", "-0.5", "6", 1),
        refused("nan", "0", "6", 0),
    };
    for (const Case& c : db) {
        const core::DbOutcome o =
            core::take(core::DbLevels{number(c.texts[0]), number(c.texts[1]), number(c.texts[2])});
        expect_outcome(c, o, {o.levels.db_lsb, o.levels.db_car, o.levels.db_usb});
    }
}

TEST(CoreExpect, ThePublishedCheckFiguresToATenthOfADecibel) {
    struct Check {
        double percent, dbc, divisions;
    };
    for (const Check& c : {Check{100, -6.0, 4.0}, Check{30, -16.5, 2.6}, Check{200, 0.0, 6.0}}) {
        const core::Expected e = core::expect(c.percent);
        ASSERT_TRUE(e.sideband_dbc);
        EXPECT_DOUBLE_EQ(std::round(*e.sideband_dbc * 10) / 10, c.dbc) << c.percent;
        EXPECT_DOUBLE_EQ(std::round(e.divisions * 10) / 10, c.divisions) << c.percent;
    }
    const core::Expected none = core::expect(0);
    EXPECT_FALSE(none.sideband_dbc);  // no sideband, never -inf
    EXPECT_EQ(none.sideband_voltage, 0.0);
    EXPECT_EQ(none.divisions, 2.0);
    const core::Expected e = core::expect(150);
    EXPECT_EQ(e.e_min, 0.0);  // the envelope pinches off
    EXPECT_TRUE(e.overmodulated);
    EXPECT_DOUBLE_EQ(e.sidebands_power, 1.125);
    EXPECT_DOUBLE_EQ(e.total_power, 2.125);
    EXPECT_DOUBLE_EQ(e.peak_envelope_power, 6.25);
    EXPECT_DOUBLE_EQ(e.sideband_power, 0.5625);
}

// The readings are the inverse of the three methods: fed back in full precision, each
// method gives the percentage again; above 100 % the envelope reads 100 % negative.
TEST(CoreExpect, EveryRowOfTheDefaultTableFedBackThroughTheMethods) {
    const std::vector<double> percents = core::table_percents(0, 200, 10);
    ASSERT_EQ(percents.size(), 21u);
    for (const double p : percents) {
        if (p == 0) continue;
        const core::Expected e = core::expect(p);
        ASSERT_TRUE(e.envelope) << p;
        const auto envelope = core::results(core::EnvelopeLevels{e.e_max, 1.0, e.e_min});
        ASSERT_TRUE(envelope) << p;
        EXPECT_NEAR(envelope->pos_mod, p, 1e-9) << p;
        EXPECT_NEAR(envelope->neg_mod, std::min(p, 100.0), 1e-9) << p;
        EXPECT_DOUBLE_EQ(e.envelope->pos_mod, envelope->pos_mod) << p;
        const auto volts =
            core::results(core::VoltLevels{e.sideband_voltage, 1.0, e.sideband_voltage});
        ASSERT_TRUE(volts) << p;
        EXPECT_NEAR(volts->tot_mod, p, 1e-9) << p;
        const double level = std::fabs(*e.sideband_dbc);  // held without its sign
        const auto db = core::results(core::DbLevels{level, 0.0, level});
        ASSERT_TRUE(db) << p;
        EXPECT_NEAR(db->tot_mod, p, 1e-9) << p;
        EXPECT_NEAR(db->lsb_mod, p / 2, 1e-9) << p;
    }
    // Above 200 % the sidebands stand above the carrier: the dB method takes them as its
    // reference and the carrier their dBc below, as the command line's note says.
    const core::Expected e = core::expect(300);
    ASSERT_GT(*e.sideband_dbc, 0);
    const auto db = core::results(core::DbLevels{0.0, *e.sideband_dbc, 0.0});
    ASSERT_TRUE(db);
    EXPECT_NEAR(db->tot_mod, 300, 1e-9);
}

// Every percentage a table can hold, fed back in full precision, is taken by every method
// and comes back; at 999.99 % the dB method's arithmetic once gave a hair above the limit.
TEST(CoreExpect, EveryPercentageOfTheRangeComesBackInFullPrecision) {
    for (const double p : core::table_percents(0.01, core::result_limit, 0.01)) {
        const core::Expected e = core::expect(p);
        const auto envelope = core::results(core::EnvelopeLevels{e.e_max, 1.0, e.e_min});
        ASSERT_TRUE(envelope) << p;
        EXPECT_NEAR(envelope->pos_mod, p, 1e-9) << p;
        const auto volts =
            core::results(core::VoltLevels{e.sideband_voltage, 1.0, e.sideband_voltage});
        ASSERT_TRUE(volts) << p;
        EXPECT_NEAR(volts->tot_mod, p, 1e-9) << p;
        const double level = std::fabs(*e.sideband_dbc);
        const auto db = core::results(p > 200 ? core::DbLevels{0.0, level, 0.0}
                                              : core::DbLevels{level, 0.0, level});
        ASSERT_TRUE(db) << p;
        EXPECT_NEAR(db->tot_mod, p, 1e-9) << p;
    }
}

// The same readings as printed, typed into the methods as text: each is taken, and gives
// the percentage within a step of its last decimal (0.001 of E-MAX, 0.0001 of a sideband
// voltage, 0.01 dB). Rounded to the nearest, the top ones went over the limit.
TEST(CoreExpect, EveryPercentageOfTheRangeComesBackAsPrinted) {
    for (const double p : core::table_percents(0.01, core::result_limit, 0.01)) {
        const core::Expected e = core::expect(p);
        const std::string e_min = core::envelope_level_text(e.e_min);
        const char* envelope_texts[3] = {e.e_max_text.c_str(), "1", e_min.c_str()};
        const core::EnvelopeOutcome envelope = core::envelope(envelope_texts);
        ASSERT_TRUE(envelope.results) << p << " " << e.e_max_text;
        EXPECT_NEAR(envelope.results->pos_mod, p, 0.1 + 1e-9) << p;
        const char* volt_texts[3] = {e.sideband_voltage_text.c_str(), "1",
                                     e.sideband_voltage_text.c_str()};
        const core::VoltOutcome volts = core::volts(volt_texts);
        ASSERT_TRUE(volts.results) << p << " " << e.sideband_voltage_text;
        EXPECT_NEAR(volts.results->tot_mod, p, 0.02 + 1e-9) << p;
        const char* dbc = e.sideband_dbc_text.c_str();
        const char* carrier_below[3] = {"0", dbc, "0"};
        const char* sidebands_below[3] = {dbc, "0", dbc};
        const core::DbOutcome db = core::db(p > 200 ? carrier_below : sidebands_below);
        ASSERT_TRUE(db.results) << p << " " << dbc;
        EXPECT_NEAR(db.results->tot_mod, p, p * 0.00116) << p;
    }
    // Only where the nearest would be refused is a reading a step lower: 13.98, 11.000 and
    // 5.0000 read back as 1000.07, 1000 and 1000 %.
    EXPECT_EQ(core::expect(30).sideband_dbc_text, "-16.48");
    EXPECT_EQ(core::expect(999.49).sideband_dbc_text, "13.97");
    EXPECT_EQ(core::expect(999.5).sideband_dbc_text, "13.97");
    EXPECT_EQ(core::expect(999.94).e_max_text, " 10.999");
    EXPECT_EQ(core::expect(999.96).e_max_text, " 10.999");
    EXPECT_EQ(core::expect(999.98).sideband_voltage_text, "4.9999");
    EXPECT_EQ(core::expect(999.99).sideband_voltage_text, "4.9999");
}

TEST(CoreExpect, PercentagesAndTableSteps) {
    struct Typed {
        const char* text;
        std::optional<double> percent;
    };
    for (const Typed& t : {Typed{"95", 95.0}, Typed{"0", 0.0}, Typed{"-0", 0.0}, Typed{"+5", 5.0},
                           Typed{"999.99", 999.99}, Typed{"95%", 95.0}, Typed{"1000", {}},
                           Typed{"-1", {}}, Typed{"abc", {}}, Typed{"nan", {}}, Typed{"", {}}})
        EXPECT_EQ(core::read_percent(t.text), t.percent) << t.text;
    struct Steps {
        double from, to, step;
        std::vector<double> percents;
    };
    for (const Steps& s :
         {Steps{0, 1, 0.1, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
          Steps{99.5, 100.5, 0.25, {99.5, 99.75, 100, 100.25, 100.5}}, Steps{10, 25, 10, {10, 20}},
          Steps{50, 50, 10, {50}}, Steps{60, 50, 10, {}}, Steps{0, 10, 0.001, {}}})
        EXPECT_EQ(core::table_percents(s.from, s.to, s.step), s.percents)
            << s.from << " " << s.step;
}

// The screens print what these give; printf's rounding is the reference they must keep.
TEST(CoreForms, FixedAgreesWithPrintfAtEveryWidthTheScreensUse) {
    const std::pair<int, int> formats[] = {{7, 3}, {6, 2}, {5, 1}, {5, 2}, {5, 3}};
    std::vector<double> values = {0.0,    -0.0,   0.125, 0.0625,    2.5,       99.995, 99.996,
                                  999.99, 0.0005, 1e-7,  1000000.0, 0.99996e3, 145.25};
    for (int i = 0; i < 20000; ++i) values.push_back(i * 0.000731 + i * i * 1e-6);
    for (const auto& [width, decimals] : formats)
        for (const double v : values) {
            char want[64];
            std::snprintf(want, sizeof want, "%*.*f", width, decimals, v);
            ASSERT_EQ(core::fixed(v, width, decimals), want)
                << v << " as %" << width << "." << decimals;
        }
}

}  // namespace
}  // namespace tvx::test
