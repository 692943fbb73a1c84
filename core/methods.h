// The arithmetic of the three methods: three levels in, the results or the reason they are
// refused out. The screens and the command line both ask here, so they can never disagree.
// No screen and no state.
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

// A typed level: nothing when the text holds no number.
std::optional<double> read_level(const char* text);
// A typed dB level, without its sign; nothing also for a level typed with a +.
std::optional<double> read_db_level(const char* text);

// An E-CAR of exactly 0 stands for the middle of E-MAX and E-MIN.
EnvelopeLevels zero_rule(EnvelopeLevels levels);

// The first level outside its range, in the order the checks run, counted in the order of
// the struct (0, 1, 2); nothing when all three are in range.
std::optional<int> out_of_range(const EnvelopeLevels& levels);
std::optional<int> out_of_range(const VoltLevels& levels);
std::optional<int> out_of_range(const DbLevels& levels);

// The percentages, or nothing when the levels are not real: out of order (the envelope
// needs E-MIN <= E-CAR <= E-MAX) or giving a result above the limit.
std::optional<EnvelopeResults> results(const EnvelopeLevels& levels);
std::optional<SidebandResults> results(const VoltLevels& levels);
std::optional<SidebandResults> results(const DbLevels& levels);

// Three typed levels taken as a screen takes them once all three are entered: each read,
// the zero rule, the range checks, the calculation.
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

EnvelopeOutcome envelope(const char* const texts[3]);
VoltOutcome volts(const char* const texts[3]);
DbOutcome db(const char* const texts[3]);

}  // namespace tvx::core
