#include "core/methods.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/read_number.h"

namespace tvx::core {

namespace {

constexpr double highest_level = 100.0;  // envelope, in volts or scale units
constexpr double lowest_volts = 0.000001;
constexpr double highest_volts = 10.0;
constexpr double highest_db = 100.0;

// Each check is a condition a level in range meets, and the level it is about. Written so
// that a number that is not finite meets none of them.
std::optional<int> first_outside(std::initializer_list<std::pair<bool, int>> checks) {
    for (const auto& [in_range, level] : checks)
        if (!in_range) return level;
    return std::nullopt;
}

std::optional<SidebandResults> sideband_results(double lsb_mod, double usb_mod) {
    const double tot_mod = lsb_mod + usb_mod;
    if (lsb_mod > result_limit || usb_mod > result_limit || tot_mod > result_limit)
        return std::nullopt;
    return SidebandResults{lsb_mod, usb_mod, tot_mod};
}

// A sideband n dB below the carrier carries 100 * 10^(-n/20) percent.
double db_share(double sideband_db, double db_car) {
    return std::exp(std::log(10.0) * (-(sideband_db - db_car) / 20.0)) * 100.0;
}

template <typename Levels, typename Results>
Outcome<Levels, Results> check_and_compute(const Levels& levels) {
    Outcome<Levels, Results> outcome;
    const Checked<Levels> checked = check(levels);
    outcome.levels = checked.levels;
    if (checked.refused) {
        outcome.refusal = Refusal::too_big_or_small;
        outcome.refused_level = *checked.refused;
        return outcome;
    }
    outcome.results = results(outcome.levels);
    if (!outcome.results) outcome.refusal = Refusal::values_not_real;
    return outcome;
}

template <typename Levels, typename Results>
Outcome<Levels, Results> read_and_take(const char* const texts[3],
                                       std::optional<double> (*read)(const char*)) {
    double typed[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> level = read(texts[i]);
        if (!level) {
            Outcome<Levels, Results> outcome;
            outcome.refusal = Refusal::too_big_or_small;
            outcome.refused_level = i;
            return outcome;
        }
        typed[i] = *level;
    }
    return take(Levels{typed[0], typed[1], typed[2]});
}

}  // namespace

const char* message(Refusal refusal) {
    return refusal == Refusal::too_big_or_small ? "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++"
                                                : "+++ DATA ERROR . . . VALUES NOT REAL +++";
}

std::optional<double> read_level(const char* text) {
    return read_number(text);
}

// Levels are typed as the analyser shows them, 0 or below, and people type them with or
// without the minus. A + says the level stands above its reference, which this method
// cannot take: dropping that sign too would turn +10 into -10.
std::optional<double> read_db_level(const char* text) {
    const char* p = skip_blanks(text);
    if (*p == '+') return std::nullopt;
    const std::optional<double> level = read_number(p);
    if (!level) return std::nullopt;
    return std::fabs(*level);
}

// As tested, not as the prompts say: E-MAX from just above 0, E-MIN from 0 itself. The zero
// rule comes first, so E-CAR 0 is checked as the middle it stands for.
Checked<EnvelopeLevels> check(const EnvelopeLevels& levels) {
    EnvelopeLevels l = levels;
    if (l.e_car == 0) l.e_car = (l.e_max + l.e_min) * 0.5;
    return {l, first_outside({{l.e_max > 0, 0},
                              {l.e_min >= 0, 2},
                              {l.e_car > 0, 1},
                              {l.e_max <= highest_level, 0},
                              {l.e_car <= highest_level, 1},
                              {l.e_min <= highest_level, 2}})};
}

// The bounds are not alike: E-USB may be 0.000001 itself, E-LSB and E-CAR may not.
Checked<VoltLevels> check(const VoltLevels& l) {
    return {l, first_outside({{l.e_lsb > lowest_volts, 0},
                              {l.e_usb >= lowest_volts, 2},
                              {l.e_car > lowest_volts, 1},
                              {l.e_lsb <= highest_volts, 0},
                              {l.e_usb <= highest_volts, 2},
                              {l.e_car <= highest_volts, 1}})};
}

// A typed level is never below 0 (its sign is dropped); a level given as a number below 0
// would stand above its reference, which the method cannot take.
Checked<DbLevels> check(const DbLevels& l) {
    return {l, first_outside({{l.db_lsb <= highest_db, 0},
                              {l.db_usb <= highest_db, 2},
                              {l.db_car <= highest_db, 1},
                              {l.db_lsb >= 0, 0},
                              {l.db_usb >= 0, 2},
                              {l.db_car >= 0, 1}})};
}

std::optional<EnvelopeResults> results(const EnvelopeLevels& l) {
    if (l.e_max < l.e_min || l.e_max < l.e_car || l.e_min > l.e_car) return std::nullopt;
    // The difference times 100 first, then divided by E-CAR.
    const double pos_mod = l.e_max == l.e_car ? 0 : (l.e_max - l.e_car) * 100 / l.e_car;
    const double neg_mod = l.e_min == l.e_car ? 0 : (l.e_car - l.e_min) * 100 / l.e_car;
    if (pos_mod > result_limit || neg_mod > result_limit) return std::nullopt;
    return EnvelopeResults{pos_mod, neg_mod};
}

std::optional<SidebandResults> results(const VoltLevels& l) {
    return sideband_results(l.e_lsb > 0.0 ? l.e_lsb / l.e_car * 100 : 0,
                            l.e_usb > 0.0 ? l.e_usb / l.e_car * 100 : 0);
}

std::optional<SidebandResults> results(const DbLevels& l) {
    return sideband_results(db_share(l.db_lsb, l.db_car), db_share(l.db_usb, l.db_car));
}

EnvelopeOutcome take(const EnvelopeLevels& levels) {
    return check_and_compute<EnvelopeLevels, EnvelopeResults>(levels);
}

EnvelopeOutcome take_measured(const EnvelopeLevels& levels) {
    double scale = 1;
    if (std::isfinite(levels.e_max))
        while (levels.e_max / scale > highest_level) scale *= 10;
    EnvelopeOutcome outcome =
        take(EnvelopeLevels{levels.e_max / scale, levels.e_car / scale, levels.e_min / scale});
    if (scale != 1) {
        outcome.levels.e_max *= scale;
        outcome.levels.e_car *= scale;
        outcome.levels.e_min *= scale;
    }
    return outcome;
}

VoltOutcome take(const VoltLevels& levels) {
    return check_and_compute<VoltLevels, SidebandResults>(levels);
}

DbOutcome take(const DbLevels& levels) {
    return check_and_compute<DbLevels, SidebandResults>(levels);
}

EnvelopeOutcome envelope(const char* const texts[3]) {
    return read_and_take<EnvelopeLevels, EnvelopeResults>(texts, read_level);
}

VoltOutcome volts(const char* const texts[3]) {
    return read_and_take<VoltLevels, SidebandResults>(texts, read_level);
}

DbOutcome db(const char* const texts[3]) {
    return read_and_take<DbLevels, SidebandResults>(texts, read_db_level);
}

}  // namespace tvx::core
