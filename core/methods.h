// The arithmetic of the three methods, and the one path every face takes through it: a
// level is read from its text, a set of three levels is checked, and a checked set gives
// the results or the reason it is refused. The screens, the command line and levels
// measured off a recording all go this way, so they can never disagree. No screen and no
// state.
#pragma once

#include <optional>

namespace tvx::core {

enum class Refusal {
    too_big_or_small,  // a level outside its range, or a text that holds no number
    values_not_real,   // levels that cannot belong together, or a result above the limit
};
// The message a screen shows on its command line for the refusal.
const char* message(Refusal refusal);

// No result may pass this, in percent: it keeps every result within its printed width.
inline constexpr double result_limit = 999.99;

struct EnvelopeLevels {
    double e_max, e_car, e_min;
};
struct EnvelopeResults {
    double pos_mod, neg_mod;
};
struct VoltLevels {
    double e_lsb, e_car, e_usb;
};
// Each level in dB at or below its reference, held without its sign.
struct DbLevels {
    double db_lsb, db_car, db_usb;
};
struct SidebandResults {
    double lsb_mod, usb_mod, tot_mod;
};

// Read: a typed level, or nothing when the text holds no number.
std::optional<double> read_level(const char* text);
// A typed dB level, without its sign; nothing also for a level typed with a +.
std::optional<double> read_db_level(const char* text);

// Check: a set of levels as it stands after an entry. An envelope's E-CAR of exactly 0
// stands for the middle of E-MAX and E-MIN; then every level must lie in its range, and
// a number that is not finite lies in none.
template <typename Levels>
struct Checked {
    Levels levels;               // as the screen shows them
    std::optional<int> refused;  // the first level out of range, in the order the checks
                                 // run, counted in the order of the struct (0, 1, 2)
};
Checked<EnvelopeLevels> check(const EnvelopeLevels& levels);
Checked<VoltLevels> check(const VoltLevels& levels);
Checked<DbLevels> check(const DbLevels& levels);

// Compute: the percentages of checked levels, or nothing when they are not real: out of
// order (the envelope needs E-MIN <= E-CAR <= E-MAX) or giving a result above the limit.
std::optional<EnvelopeResults> results(const EnvelopeLevels& levels);
std::optional<SidebandResults> results(const VoltLevels& levels);
std::optional<SidebandResults> results(const DbLevels& levels);

template <typename Levels, typename Results>
struct Outcome {
    Levels levels{};                 // as the screen shows them
    std::optional<Results> results;  // set when nothing is refused
    Refusal refusal{};
    int refused_level = -1;  // the level refused as too big or too small, 0 to 2
};
using EnvelopeOutcome = Outcome<EnvelopeLevels, EnvelopeResults>;
using VoltOutcome = Outcome<VoltLevels, SidebandResults>;
using DbOutcome = Outcome<DbLevels, SidebandResults>;

// Check, then compute: a set of levels as numbers, measured or entered.
EnvelopeOutcome take(const EnvelopeLevels& levels);
// Levels measured off a recording: their ratios are what counts, and a float recording has
// no full scale (its levels may stand far above 1), so they are taken at a scale the typed
// range holds. The outcome keeps the levels as measured.
EnvelopeOutcome take_measured(const EnvelopeLevels& levels);
VoltOutcome take(const VoltLevels& levels);
DbOutcome take(const DbLevels& levels);

// Three typed levels: each read in turn, the first that holds no number refused, then take.
EnvelopeOutcome envelope(const char* const texts[3]);
VoltOutcome volts(const char* const texts[3]);
DbOutcome db(const char* const texts[3]);

}  // namespace tvx::core
