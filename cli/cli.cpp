/*
 * Turns a command line into one method's run and an exit status. parse() sorts the arguments into
 * words and options, and run_method() takes the first word as the method, refuses options that
 * belong to another one and hands over the values. The calculating methods are run from a table
 * and turn their outcome into a list of fields, which is printed either as lines or as JSON; the
 * methods that read recordings or logs have their own functions. Readings go to standard output,
 * reasons and notes to standard error, and run() checks at the end that the output was really
 * written.
 */
#include "cli/cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "cli/output.h"
#include "core/expect.h"
#include "core/forms.h"
#include "core/methods.h"
#include "core/read_number.h"
#include "signal/recording.h"

namespace tvx::cli {

namespace {

// At most 80 columns a line, so that no terminal wraps them.
constexpr const char* usage_lines[] = {
    "Usage: tovrix                                  the full-screen program",
    "       tovrix [--json] envelope E-MAX E-CAR E-MIN",
    "       tovrix [--json] volts E-LSB E-CAR E-USB",
    "       tovrix [--json] db LSB CAR USB",
    "       tovrix [--json] expect PERCENT",
    "       tovrix [--json] table [FROM TO STEP]",
    "       tovrix [--json] measure [--format F] [--rate HZ] [--bandwidth HZ]",
    "                      [--carrier HZ] [--tone HZ] [--plot FILE] [--sweep N]",
    "                      [--recording NAME] [--capture N] [--frequency HZ] FILE | -",
    "       tovrix [--json] monitor [--format F] [--rate HZ] [--bandwidth HZ]",
    "                      [--carrier HZ] [--hold S] [--interval S] [--lines]",
    "                      [--metrics [HOST:]PORT] [--name NAME] [WATCH...] FILE | -",
    "       tovrix [--json] mask [--mask fcc|FILE] [--power W] [--rbw HZ]",
    "                      [--carrier HZ] [--format F] [--rate HZ] [--plot FILE]",
    "                      [--frequency HZ] FILE | -",
    "       tovrix [--json] scan [--format F] [--rate HZ] [--frequency HZ]",
    "                      [--spacing 9k|10k|HZ] [--min-cn DB] [--bandwidth HZ]",
    "                      [--plot FILE] FILE | -",
    "       tovrix [--json] report [--from UTC] [--to UTC] [--frequent N]",
    "                      [--mask JSON] [--plot FILE] LOG...",
    "       tovrix --help | --version",
    "",
    "  envelope  positive and negative modulation from the peak levels of an",
    "            envelope or trapezoid, above 0 to 100 (E-MIN from 0); E-CAR 0",
    "            means the middle of the E-MAX and E-MIN given (the screen takes",
    "            E-MAX and E-MIN as they stand when E-CAR is entered)",
    "  volts     LSB, total and USB modulation from peak voltages, above 1 uV to",
    "            10 V (E-USB from 1 uV)",
    "  db        the same from levels in dBc or dBm, 0 to -100, with or without",
    "            the minus; a level typed with + stands above its reference and",
    "            is refused",
    "  expect    every reading a single-tone AM carrier of 1 shows at PERCENT, 0",
    "            to 999.99: each sideband's level in dBc, voltage and power,",
    "            E-MAX, E-MIN and what the envelope method reads from them, the",
    "            scope's peak-to-peak divisions when the carrier alone fills 2,",
    "            the sidebands' power, the total power and the peak envelope",
    "            power, as parts of the carrier's",
    "  table     the same, a row a percentage from FROM to TO in steps of STEP",
    "            (at least 0.01; 0 to 200 in steps of 10): percent, dBc, sb_v and",
    "            sb_p (each sideband's voltage and power), e_max, e_min, pos% and",
    "            neg% (what the envelope method reads), divs, sbs_p (both",
    "            sidebands' power), tot_p, pep",
    "  measure   the three methods' figures from a recording: IQ as cu8, cs8,",
    "            cs16 or cf32 (raw, with --rate), wav or sigmf, or a scope or",
    "            analyser trace as csv (--format scope or spectrum where its header",
    "            does not say). The carrier is the strongest component (or the",
    "            strongest within half the bandwidth of --carrier, an offset in Hz",
    "            from the centre), the channel +-10 kHz around it (--bandwidth),",
    "            the tone the envelope's strongest component (or --tone);",
    "            --plot FILE draws the envelope, trapezoid and spectrum (.png,",
    "            .svg or .pdf); --sweep N takes one of rtl_power's sweeps (their",
    "            power average otherwise); --recording NAME the recording of a",
    "            .sigmf archive to measure (the first in it otherwise); --capture N",
    "            one SigMF capture (each capture on its own otherwise)",
    "            --frequency HZ (measure, monitor, mask, scan) the recording's",
    "            centre, for a raw file or over what the file says: frequencies",
    "            then stand absolute",
    "  monitor   a live stream's negative and positive peaks: on a terminal two",
    "            meters with lamps at 100 % negative and past 125 % positive (held",
    "            --hold S, 2 s); in a pipe or with --lines a line each --interval S",
    "            (1 s); --metrics serves its figures to Prometheus at /metrics",
    "            (PORT alone on 127.0.0.1), each series labelled --name (the",
    "            file's name), the peaks also over --metrics-window S (60 s);",
    "            WATCH, the station's watchdog: --log FILE, --alarm",
    "            NAME[:THRESHOLD[:ON[:OFF]]], --on-alarm PROG, --config FILE,",
    "            --negative-flash PCT, --positive-flash PCT, --carrier-reference",
    "            DBFS. The lamps light at --negative-flash (99.5, 80 to 100) and",
    "            past --positive-flash (125, 100 to 150), their flashes counted",
    "            per UTC minute; the alarms overmodulation, low-modulation,",
    "            carrier-loss, no-signal and carrier-shift are each raised and",
    "            cleared at its on and off time (--alarm, any number of times, an",
    "            empty field keeping its default); --log FILE gets a JSON line",
    "            each interval and alarm, each on the disk before the next;",
    "            --on-alarm PROG runs for each alarm with TOVRIX_ALARM, _STATE,",
    "            _VALUE, _UTC and _NAME in its environment; --config FILE holds",
    "            the same settings in TOML, the options winning",
    "  mask      the emission mask from a recording or an analyser's trace: a",
    "            peak hold at 300 Hz resolution (--rbw) against the carrier,",
    "            each segment on each side pass, fail or not judged (outside the",
    "            span, too near the noise, the receiver's own); --mask fcc (the",
    "            AM rule, --power W beyond 75 kHz) or a file of",
    "            offset_khz,attenuation_db lines",
    "  scan      every AM station in one recording, each measured as measure",
    "            would: carriers on the grid of --spacing (9 kHz) where the centre",
    "            is known (the file, or --frequency HZ), else where they stand,",
    "            with --min-cn DB (20) in a channel of half the spacing each side",
    "            (--bandwidth); a row a station, by frequency; --plot FILE draws",
    "            the band's spectrum, each station marked, its peaks as bars",
    "  report    the monitor's logs (--log; gzipped too) over a period (UTC as",
    "            2026-12-31T14:00Z): the time monitored and without carrier, the",
    "            minutes with more than N negative flashes (--frequent, 10), the",
    "            positive peaks past 125 %, the alarms and the verdict; --plot",
    "            FILE draws them",
    "",
    "  --json         JSON instead of lines: one object, for table an array of them",
    "  -h, --help     this text",
    "  -V, --version  the name and version",
    "",
    "Exit status: 0 results printed, 1 values refused or the output not written,",
    "2 wrong use. mask: 0 pass, 1 fail, 2 wrong use, 3 not judged, 4 an input",
    "not read. report: 0 the limits kept, 1 breached, 2 wrong use, 3 not all",
    "judged, 4 a log not read or the plot not written.",
};

// What parse() found. The words are pointers into argv and must not outlive it, while the option
// values in signal are copied into strings.
struct Args {
    bool json = false;
    bool help = false;
    bool version = false;
    std::vector<const char*> words;  // the method and its values
    SignalOptions signal;
};

// A refusal names the argument it is about as the screen would: E-MAX '1e9'.
std::string argument(const char* name, const char* text) {
    // The typed text goes through printable() before it is quoted, since an argument can hold any
    // byte but zero.
    return std::string(name) + " '" + printable(text) + "'";
}

// Gives back the exit status, so that a caller can print the reason and leave in one return
// statement.
int refuse(const std::string& what, core::Refusal refusal) {
    std::fprintf(stderr, "tovrix: %s: %s\n", what.c_str(), core::message(refusal));
    return status_refused;
}

void print_usage(std::FILE* to) {
    // The lines are passed as data and not as the format, because the text holds bare percent
    // signs, as in "100 % negative".
    for (const char* line : usage_lines) std::fprintf(to, "%s\n", line);
}

// A descriptor of 0, 1 and 2 that the process was started without is held by /dev/null,
// opened the wrong way round, so that nothing the program opens later (a pipe, a file)
// takes its number and is read or written as if it were standard input or output, while
// reading and writing it still fail as on a closed one.
bool standard_input_closed = false;
// Has to run before anything else is opened, as a descriptor opened earlier could already have
// taken one of the three numbers.
void hold_standard_descriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Only EBADF means that the descriptor is not open; it is left as it is in every other
        // case.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free number and the three are tried in rising order, so the
        // result is normally fd itself. When it is another number, it is copied to fd and the
        // extra one closed.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
        // Remembered because the descriptor looks open from now on; run_method() uses it to give a
        // clear reason when "-" is asked for.
        if (fd == STDIN_FILENO) standard_input_closed = true;
    }
}

// The method a wrong use is about, once it is known: its own lines of the usage follow the
// reason, rather than all of them.
std::string method_in_use;

// The usage's lines for one method: the line that names it and the ones that carry it on.
void print_short_usage(std::FILE* to, const std::string& method) {
    // Seven columns, also the length of "Usage: ", so cutting them off leaves every synopsis line
    // starting at the program's name.
    const std::string_view margin = "       ";
    bool in = false;
    for (const std::string_view line : usage_lines) {
        // The synopsis ends at the first empty line; the descriptions below it also begin with
        // method names and must not be searched.
        if (line.empty()) break;
        // A line that carries on has at least one space more than the margin, while a line that
        // starts a new command has "tovrix" right after it.
        const bool carried_on = line.size() > margin.size() + 1 &&
                                line.substr(0, margin.size() + 1) == std::string(margin) + " ";
        if (in && carried_on) {
            std::fprintf(to, "%.*s\n", static_cast<int>(line.size()), line.data());
            continue;
        }
        in = false;
        const std::string_view command = line.substr(margin.size());
        // The spaces on both sides make it a whole word: "mask" finds the mask command but not the
        // "[--mask JSON]" of report. A name that is found nowhere prints nothing.
        if (command.find(" " + method + " ") == std::string_view::npos) continue;
        std::fprintf(to, "Usage: %.*s\n", static_cast<int>(command.size()), command.data());
        in = true;
    }
}

// The three levels as the screen shows them, then the results in the screen's order.
std::vector<Field> level_fields(const char* const (&names)[3], const double (&levels)[3],
                                std::string (*text)(double)) {
    std::vector<Field> fields;
    // Names and levels are paired by position, and each field gets both the number and the text
    // that the method's own formatter makes of it.
    for (int i = 0; i < 3; ++i) fields.push_back(number(names[i], levels[i], text(levels[i])));
    return fields;
}

// Takes the level fields by value and appends to them, so the results always follow the levels,
// with the total between the two sidebands.
std::vector<Field> with_sideband_results(std::vector<Field> fields,
                                         const core::SidebandResults& r) {
    fields.push_back(number("lsb", r.lsb_mod, core::mod_text(r.lsb_mod)));
    fields.push_back(number("total", r.tot_mod, core::mod_text(r.tot_mod)));
    fields.push_back(number("usb", r.usb_mod, core::mod_text(r.usb_mod)));
    return fields;
}

// Needs o.results to be set, which report() checks first. The levels shown are those in the
// outcome and not the typed words, so a value the calculation filled in, such as the middle for
// E-CAR 0, appears as it was used.
std::vector<Field> fields_of(const core::EnvelopeOutcome& o) {
    const core::EnvelopeLevels& l = o.levels;
    std::vector<Field> fields = level_fields(
        {"e_max", "e_car", "e_min"}, {l.e_max, l.e_car, l.e_min}, core::envelope_level_text);
    fields.push_back(
        number("positive", o.results->pos_mod, core::envelope_result_text(o.results->pos_mod)));
    fields.push_back(
        number("negative", o.results->neg_mod, core::envelope_result_text(o.results->neg_mod)));
    return fields;
}

// Volts with the units' own symbols (mV, V); the screens keep their own lower case.
std::string volts_symbols(double e) {
    return core::volts_text(e, core::Units::symbols);
}

// One of three overloads; the outcome's type alone makes report() pick the voltage names and units
// here.
std::vector<Field> fields_of(const core::VoltOutcome& o) {
    const core::VoltLevels& l = o.levels;
    return with_sideband_results(
        level_fields({"e_lsb", "e_car", "e_usb"}, {l.e_lsb, l.e_car, l.e_usb}, volts_symbols),
        *o.results);
}

std::vector<Field> fields_of(const core::DbOutcome& o) {
    const core::DbLevels& l = o.levels;
    return with_sideband_results(level_fields({"db_lsb", "db_car", "db_usb"},
                                              {l.db_lsb, l.db_car, l.db_usb}, core::db_level_text),
                                 *o.results);
}

// One reading a line, or one JSON object, which names its method when it has one.
void print_fields(std::vector<Field> fields, const char* method, bool json) {
    if (json) {
        // Put in front so that the object opens with its method. The line form leaves the method
        // out, and a null method adds nothing.
        if (method) fields.insert(fields.begin(), word("method", method));
        std::printf("%s\n", json_object(fields).c_str());
    } else {
        std::fputs(lines(fields).c_str(), stdout);
    }
}

using Values = std::vector<const char*>;

// A refused set names its arguments as the screen names its levels: E-MAX '1', E-CAR '2'.
std::string together(const char* const names[], const Values& values) {
    // With three values the separators are none, a comma and "and": E-MAX '1', E-CAR '2' and E-MIN
    // '3' together. With two the second is already the last, which gives FROM '50' and TO '10'
    // together.
    std::string what;
    for (std::size_t i = 0; i < values.size(); ++i)
        what += (i == 0                   ? ""
                 : i + 1 == values.size() ? " and "
                                          : ", ") +
                argument(names[i], values[i]);
    return what + " together";
}

// Prints the results or the reason for having none, and returns the exit status. The names and the
// typed values must stand in the same order as the outcome's levels, because a refusal picks from
// both by index.
template <typename Outcome>
int report(const char* method, const char* const (&names)[3], const Values& values,
           const Outcome& o, bool json) {
    if (o.results) {
        print_fields(fields_of(o), method, json);
        return 0;
    }
    // This refusal is about a single level, so only that argument is named. Other refusals concern
    // how the levels fit together and name the whole set.
    if (o.refusal == core::Refusal::too_big_or_small) {
        const auto level = static_cast<std::size_t>(o.refused_level);
        return refuse(argument(names[level], values[level]), o.refusal);
    }
    return refuse(together(names, values), o.refusal);
}

// In the order in which the values are typed; report() uses one index for the name and the value.
constexpr const char* envelope_levels[3] = {"E-MAX", "E-CAR", "E-MIN"};
constexpr const char* volt_levels[3] = {"E-LSB", "E-CAR", "E-USB"};
constexpr const char* db_levels[3] = {"LSB", "CAR", "USB"};
constexpr const char* table_bounds[3] = {"FROM", "TO", "STEP"};

// Makes the readings for both expect and table. The first twelve fields line up with
// table_headings, so a field added, dropped or moved here needs the same change there.
std::vector<Field> expect_fields(const core::Expected& e) {
    const auto ratio = [](double v) { return core::fixed(v, 0, 4); };
    const auto hundredths = [](double v) { return core::fixed(v, 0, 2); };
    std::vector<Field> f;
    f.push_back(number("percent", e.percent, hundredths(e.percent)));
    // A sideband of zero voltage has no level in dB, so this reading can be absent; the field is
    // still added to keep the later ones in their places.
    f.push_back(e.sideband_dbc ? number("sideband_dbc", *e.sideband_dbc, e.sideband_dbc_text)
                               : nothing("sideband_dbc", "none"));
    f.push_back(number("sideband_voltage", e.sideband_voltage, e.sideband_voltage_text));
    f.push_back(number("sideband_power", e.sideband_power, ratio(e.sideband_power)));
    f.push_back(number("e_max", e.e_max, e.e_max_text));
    f.push_back(number("e_min", e.e_min, core::envelope_level_text(e.e_min)));
    for (const bool positive : {true, false}) {
        const char* name = positive ? "envelope_positive" : "envelope_negative";
        // When the envelope method refuses the levels, both directions get a field without a
        // number, so the count of fields does not depend on the percentage.
        if (!e.envelope) {
            f.push_back(nothing(name, "refused"));
            continue;
        }
        const double mod = positive ? e.envelope->pos_mod : e.envelope->neg_mod;
        f.push_back(number(name, mod, hundredths(mod)));
    }
    f.push_back(number("scope_divisions", e.divisions, hundredths(e.divisions)));
    f.push_back(number("sidebands_power", e.sidebands_power, ratio(e.sidebands_power)));
    f.push_back(number("total_power", e.total_power, ratio(e.total_power)));
    f.push_back(number("peak_envelope_power", e.peak_envelope_power, ratio(e.peak_envelope_power)));
    // Thirteenth and last, with an empty text, and without a heading in the table.
    f.push_back(flag("overmodulated", e.overmodulated, ""));
    return f;
}

// The table's headings, short for the names of expect_fields, in their order.
const std::vector<std::string> table_headings = {"percent", "dBc",   "sb_v",  "sb_p",
                                                 "e_max",   "e_min", "pos%",  "neg%",
                                                 "divs",    "sbs_p", "tot_p", "pep"};

// On stderr, so that the lines on stdout stay readings a script can cut.
void note_overmodulation() {
    // Standard output may be buffered while standard error is not, so without the flush the note
    // could appear first.
    std::fflush(stdout);  // after the readings, also where both go to one terminal
    std::fprintf(stderr,
                 "tovrix: above 100 %% the envelope cannot go below 0, so the envelope method "
                 "reads 100 %% negative there; trust the sideband methods\n");
}

// The dB method reads every level at or below its reference, so a sideband above the
// carrier goes in the other way round.
constexpr double sidebands_above_carrier = 200.0;
// Each sideband of a single tone has half the modulation times the carrier's voltage: 200 % gives
// a sideband equal to the carrier, and 250 % gives 1.25 times it, about 1.9 dB above. Taken the
// other way round, the sidebands are 0 and the carrier stands 1.9 dB below them.
void note_sidebands_above() {
    std::fprintf(stderr,
                 "tovrix: above 200 %% each sideband stands above the carrier; for the dB "
                 "method take the sidebands as 0 and the carrier as their dBc\n");
}

int run_expect(const Values& values, bool json) {
    // values[0] exists because run_method() has checked the count against the commands table.
    const std::optional<double> percent = core::read_percent(values[0]);
    if (!percent) return refuse(argument("PERCENT", values[0]), core::Refusal::too_big_or_small);
    const core::Expected e = core::expect(*percent);
    // No method name is passed, so the JSON object holds the readings alone.
    print_fields(expect_fields(e), nullptr, json);
    // The notes come after the readings and leave the exit status at 0, since the figures
    // themselves are valid.
    if (e.overmodulated) note_overmodulation();
    // Exactly 200 gives no note, as the sidebands then only equal the carrier.
    if (e.percent > sidebands_above_carrier) note_sidebands_above();
    return 0;
}

int run_table(const Values& values, bool json) {
    // These stand when no values are typed; otherwise all three are replaced, because one or two
    // values are refused before this runs.
    double bounds[3] = {0, 200, 10};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<double> typed = core::read_percent(values[i]);
        // FROM and TO may be 0, but a STEP of 0 would never get from one to the other, so the step
        // has a lower limit of its own.
        if (!typed || (i == 2 && *typed < core::smallest_step))
            return refuse(argument(table_bounds[i], values[i]), core::Refusal::too_big_or_small);
        bounds[i] = *typed;
    }
    // Can only be true for typed bounds, since the defaults are in order, so values[0] and
    // values[1] are there to be named. Equal bounds pass.
    if (bounds[0] > bounds[1])
        return refuse(together(table_bounds, {values[0], values[1]}),
                      core::Refusal::values_not_real);
    const std::vector<double> percents = core::table_percents(bounds[0], bounds[1], bounds[2]);
    // Every row is made twice, to measure the columns and then to print it, so that no
    // row needs to be kept: a table of any length takes little memory.
    Table lines(table_headings);
    if (!json) {
        // The columns must be measured over every row before the heading is printed. JSON has no
        // columns and skips this pass.
        for (const double percent : percents) lines.measure(expect_fields(core::expect(percent)));
        std::fputs(lines.heading_line().c_str(), stdout);
    }
    bool overmodulated = false;
    // Once a write has failed, as on a closed pipe, the remaining rows are not made; run() then
    // reports the failure.
    for (std::size_t i = 0; i < percents.size() && !std::ferror(stdout); ++i) {
        const core::Expected e = core::expect(percents[i]);
        // Remembered over all rows so that the note is printed once, after the table, and not
        // between its lines.
        overmodulated = overmodulated || e.overmodulated;
        const std::vector<Field> row = expect_fields(e);
        std::fputs((json ? json_array_item(row, i == 0) : lines.line(row)).c_str(), stdout);
    }
    // json_array_item() is told which row is the first so that it can open the array. Without rows
    // nothing has opened it, and both brackets are written here.
    if (json) std::fputs(percents.empty() ? "[]\n" : "]\n", stdout);
    if (overmodulated) note_overmodulation();
    // The rows run from FROM up to TO, so the last one has the highest percentage and can answer
    // for all of them.
    if (!percents.empty() && percents.back() > sidebands_above_carrier) note_sidebands_above();
    return 0;
}

// One calculating method. run is only called with a number of values found in counts and returns
// the exit status.
struct Command {
    const char* name;
    // Two exact numbers and not a range: {0, 3} accepts none or three but neither one nor two, and
    // {3, 3} accepts three only.
    std::size_t counts[2];  // how many values it takes
    const char* values;     // which, for a wrong count
    int (*run)(const Values& values, bool json);
};

const Command commands[] = {
    {"envelope",
     {3, 3},
     "three values, E-MAX E-CAR E-MIN",
     [](const Values& v, bool json) {
         // v.data() is a bare pointer without a length, so it is the count of exactly three in
         // this entry that guarantees the values behind it.
         return report("envelope", envelope_levels, v, core::envelope(v.data()), json);
     }},
    {"volts",
     {3, 3},
     "three values, E-LSB E-CAR E-USB",
     [](const Values& v, bool json) {
         return report("volts", volt_levels, v, core::volts(v.data()), json);
     }},
    {"db",
     {3, 3},
     "three values, LSB CAR USB",
     [](const Values& v, bool json) {
         return report("db", db_levels, v, core::db(v.data()), json);
     }},
    {"expect", {1, 1}, "one value, PERCENT", run_expect},
    {"table", {0, 3}, "no values or three, FROM TO STEP", run_table},
};

// A negative number is a value, not a cluster of options, so getopt never sees it. After
// the method, so is any word with one dash that is not made of the short options: -inf
// or -abc is a value the method refuses as the screen would, not an unknown option.
bool is_value(const char* arg, bool after_method) {
    // A lone "-" names standard input, and anything with two dashes is a long option or the end of
    // the options; getopt handles both.
    if (arg[0] != '-' || arg[1] == '-' || arg[1] == '\0') return false;
    // Holds before the method too, so -20 is taken as a word wherever it stands.
    if (core::read_number(arg).has_value()) return true;
    // strspn counts the leading letters that are h or V. For -hV that is 2, its full length, so it
    // stays an option; for -abc it is 0 of 3, so it is a value.
    return after_method && std::strspn(arg + 1, "hV") != std::strlen(arg + 1);
}

// The monitor's watchdog options, then the report's: long names only, numbered past any
// character so that no short option's letter can clash with them.
enum LongOnly {
    // The order matters, because parse() tests ranges: opt_log to opt_carrier_reference are the
    // monitor's, opt_from to opt_frequent the report's. opt_alarm lies between them and is handled
    // on its own, and the codes after opt_frequent count as general recording options. A new
    // option has to be placed in the group it belongs to.
    opt_log = 1001,
    opt_on_alarm,
    opt_config,
    opt_negative_flash,
    opt_positive_flash,
    opt_carrier_reference,
    opt_alarm,
    opt_from,
    opt_to,
    opt_frequent,
    opt_frequency,
    opt_spacing,
    opt_min_cn,
};

// The options of the commands that read recordings, by their codes below.
std::optional<std::string>* signal_option(SignalOptions& o, int code) {
    // The letters are internal codes and not short options, as only h and V can be typed with one
    // dash. Case tells them apart: 'M' is the metrics address and 'm' the mask.
    switch (code) {
        case 'f':
            return &o.format;
        case 'r':
            return &o.rate;
        case 'b':
            return &o.bandwidth;
        case 'c':
            return &o.carrier;
        case 't':
            return &o.tone;
        case 'H':
            return &o.hold;
        case 'i':
            return &o.interval;
        case 'M':
            return &o.metrics;
        case 'W':
            return &o.metrics_window;
        case 'N':
            return &o.name;
        case 'w':
            return &o.sweep;
        case 'n':
            return &o.recording;
        case 'C':
            return &o.capture;
        case 'm':
            return &o.mask;
        case 'p':
            return &o.power;
        case 'R':
            return &o.rbw;
        case 'P':
            return &o.plot;
        case opt_log:
            return &o.log;
        case opt_on_alarm:
            return &o.on_alarm;
        case opt_config:
            return &o.config;
        case opt_negative_flash:
            return &o.negative_flash;
        case opt_positive_flash:
            return &o.positive_flash;
        case opt_carrier_reference:
            return &o.carrier_reference;
        case opt_from:
            return &o.from;
        case opt_to:
            return &o.to;
        case opt_frequent:
            return &o.frequent;
        case opt_frequency:
            return &o.frequency;
        case opt_spacing:
            return &o.spacing;
        case opt_min_cn:
            return &o.min_cn;
        default:
            // Null tells parse() that the code is not an option with a single value, and it goes
            // on to its own switch. --alarm also ends here, since its values are gathered in a
            // list.
            return nullptr;
    }
}

bool is_format(std::string name) {
    // Format names are matched without regard to case; the cast keeps tolower() within its range
    // for bytes above 127.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With a separator at both ends, the first and last names can be searched for like the others,
    // and only whole names match: "WAV" is looked up as ", wav,", which "wa" would not find.
    const std::string known = std::string(", ") + signal::format_names + ",";
    return !name.empty() && known.find(", " + name + ",") != std::string::npos;
}

// What a recording's name looks like, or one that is there: no format is named so.
bool names_a_file(const std::string& word) {
    // A dot or slash is enough, so a mistyped path counts as a file's name even when nothing is
    // there; a plain word counts only if such a file exists.
    return word == "-" || word.find_first_of("./") != std::string::npos ||
           ::access(word.c_str(), F_OK) == 0;
}

// The options may stand before, between or after the method and its values.
int parse(int argc, char** argv, Args& args) {
    // Only long names for the options that take a value, so that no negative number can
    // ever be read as one of them.
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"json", no_argument, nullptr, 'j'},
        {"format", required_argument, nullptr, 'f'},
        {"rate", required_argument, nullptr, 'r'},
        {"bandwidth", required_argument, nullptr, 'b'},
        {"carrier", required_argument, nullptr, 'c'},
        {"tone", required_argument, nullptr, 't'},
        {"hold", required_argument, nullptr, 'H'},
        {"interval", required_argument, nullptr, 'i'},
        {"lines", no_argument, nullptr, 'l'},
        {"metrics", required_argument, nullptr, 'M'},
        {"metrics-window", required_argument, nullptr, 'W'},
        {"name", required_argument, nullptr, 'N'},
        {"sweep", required_argument, nullptr, 'w'},
        {"recording", required_argument, nullptr, 'n'},
        {"capture", required_argument, nullptr, 'C'},
        {"mask", required_argument, nullptr, 'm'},
        {"power", required_argument, nullptr, 'p'},
        {"rbw", required_argument, nullptr, 'R'},
        {"plot", required_argument, nullptr, 'P'},
        {"log", required_argument, nullptr, opt_log},
        {"on-alarm", required_argument, nullptr, opt_on_alarm},
        {"config", required_argument, nullptr, opt_config},
        {"negative-flash", required_argument, nullptr, opt_negative_flash},
        {"positive-flash", required_argument, nullptr, opt_positive_flash},
        {"carrier-reference", required_argument, nullptr, opt_carrier_reference},
        {"alarm", required_argument, nullptr, opt_alarm},
        {"from", required_argument, nullptr, opt_from},
        {"to", required_argument, nullptr, opt_to},
        {"frequent", required_argument, nullptr, opt_frequent},
        {"frequency", required_argument, nullptr, opt_frequency},
        {"spacing", required_argument, nullptr, opt_spacing},
        {"min-cn", required_argument, nullptr, opt_min_cn},
        {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the reasons below say it in this program's words
    // The leading colon makes getopt return ':' for an option without its value, which it could
    // not otherwise be told apart from an unknown option.
    const std::string short_options = ":hV";
    optind = 1;
    while (optind < argc) {
        // Asked before getopt sees the argument. Stepping optind by hand passes over the word, and
        // getopt resumes after it.
        if (is_value(argv[optind], !args.words.empty())) {
            args.words.push_back(argv[optind++]);
            continue;
        }
        // Kept for two uses: quoting the argument as it was typed, and telling "--format x", which
        // moves optind by 2, from "--format=x", which moves it by 1.
        const int previous = optind;
        int index = -1;
        // The dash in front makes getopt return each plain word in its place, as code 1, instead
        // of moving the words to the end or stopping at the first.
        const int c = getopt_long(argc, argv, ("-" + short_options).c_str(), long_options, &index);
        if (c == -1) break;  // "--": all that follows are words
        // Null for codes without a single value. An option given twice keeps its last value,
        // because the assignment below overwrites the first.
        if (std::optional<std::string>* value = signal_option(args.signal, c)) {
            // Checked here, so a wrong format is reported before any method starts.
            if (c == 'f' && !is_format(optarg)) {
                // A file's name after a --format that lost its value is not taken as one.
                if (!*optarg || (optind - previous == 2 && names_a_file(optarg)))
                    return usage_error("option '--format' needs a value: one of " +
                                       std::string(signal::format_names));
                return usage_error("unknown format '" + printable(optarg) + "': say one of " +
                                   signal::format_names);
            }
            *value = optarg;
            // These options exist only in the long form, so index has been set. The name comes
            // from the table and is complete even when an unambiguous abbreviation was typed.
            const std::string given = long_options[index].name;
            // Only the first option of each group is remembered, enough for run_method() to name
            // one when the method does not take that group.
            if (c >= opt_log && c <= opt_carrier_reference) {
                if (!args.signal.first_watchdog) args.signal.first_watchdog = given;
            } else if (c >= opt_from && c <= opt_frequent) {
                if (!args.signal.first_report) args.signal.first_report = given;
            } else if (!args.signal.first_given) {
                args.signal.first_given = given;
            }
            continue;
        }
        switch (c) {
            // A plain word, the method or one of its values, in the order typed.
            case 1:
                args.words.push_back(optarg);
                break;
            case 'h':
                args.help = true;
                break;
            case 'V':
                args.version = true;
                break;
            case 'j':
                args.json = true;
                break;
            case opt_alarm:  // --alarm, any number of times
                args.signal.alarms.emplace_back(optarg);
                // Set by hand, since --alarm does not pass through the ranges above and would
                // otherwise go unnoticed with a method other than monitor.
                if (!args.signal.first_watchdog) args.signal.first_watchdog = "alarm";
                break;
            case 'l':
                args.signal.lines = true;
                // --lines takes no value and so also has to enter itself as a recording option.
                if (!args.signal.first_given) args.signal.first_given = "lines";
                break;
            case ':':
                return usage_error("option '" + printable(argv[previous]) + "' needs a value");
            default:  // a long option is named as typed: --json=1 is not --json
                if (std::strncmp(argv[previous], "--", 2) == 0)
                    return usage_error("unknown option '" + printable(argv[previous]) + "'");
                // optopt holds the letter getopt did not know, so for -hx before the method only x
                // is named.
                return usage_error("unknown option '-" +
                                   printable(std::string(1, static_cast<char>(optopt))) + "'");
        }
    }
    // After "--" the rest is taken as it stands, so a file whose name begins with dashes can be
    // given.
    for (; optind < argc; ++optind) args.words.push_back(argv[optind]);
    return 0;
}

// Checks in an order that matters: each method that accepts a group of options is dispatched
// before the test that refuses the group to all the methods left.
int run_method(const Args& args) {
    if (args.words.empty()) return usage_error("no method given");
    const std::string name = args.words[0];
    // From here on usage_error() can add the method's own lines. A word with other characters is
    // no method and is not searched for in the usage.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        method_in_use = name;
    const Values values(args.words.begin() + 1, args.words.end());
    const bool reads = name == "measure" || name == "monitor" || name == "mask" || name == "scan";
    // Without this, "-" would read from the descriptor held in place of standard input and fail
    // with a less telling reason. A wrong number of values is left to the count checks below.
    if (reads && values.size() == 1 && values[0] == std::string("-") && standard_input_closed) {
        std::fprintf(stderr, "tovrix: standard input is closed\n");
        return status_refused;
    }
    // Goes first because the next test refuses the report's own options to every other method.
    if (name == "report") return run_report(values, args.signal, args.json);
    if (args.signal.first_report)
        return usage_error("--" + *args.signal.first_report + " is for report");
    if (name != "monitor" && args.signal.first_watchdog)
        return usage_error("--" + *args.signal.first_watchdog + " is for monitor");
    // Has to come before the test for --spacing and --min-cn, which only this method takes.
    if (name == "scan") {
        if (values.size() != 1)
            return usage_error("scan takes one recording, FILE or -, not " +
                               std::to_string(values.size()));
        return run_scan(values[0], args.signal, args.json);
    }
    if (args.signal.spacing || args.signal.min_cn)
        return usage_error("--spacing and --min-cn are for scan");
    if (name == "measure") {
        if (values.size() != 1)
            return usage_error("measure takes one recording, FILE or -, not " +
                               std::to_string(values.size()));
        return run_measure(values[0], args.signal, args.json);
    }
    if (name == "monitor") {
        if (values.size() != 1)
            return usage_error("monitor takes one stream, FILE or -, not " +
                               std::to_string(values.size()));
        return run_monitor(values[0], args.signal, args.json);
    }
    if (name == "mask") {
        if (values.size() != 1)
            return usage_error("mask takes one recording or trace, FILE or -, not " +
                               std::to_string(values.size()));
        return run_mask(values[0], args.signal, args.json);
    }
    // The methods that read recordings have all returned by now, so any recording option left
    // belongs to a calculation that has no use for it, or to an unknown method.
    if (args.signal.first_given)
        return usage_error("--" + *args.signal.first_given + " is for measure, monitor and mask");
    for (const Command& c : commands) {
        if (name != c.name) continue;
        // Either of the two counts will do; the run functions index into the values without
        // checking again.
        if (values.size() != c.counts[0] && values.size() != c.counts[1])
            return usage_error(name + " takes " + c.values + ", not " +
                               std::to_string(values.size()));
        return c.run(values, args.json);
    }
    // Reached only when no name matched, after the option tests, so a misplaced option is reported
    // before an unknown method.
    return usage_error("unknown method '" + printable(name) + "'");
}

}  // namespace

// Prints the reason, then the usage of the method if one is known, then where to find the rest.
// Errors found by parse() come before the method is set and show no usage lines. Returns the
// status for the caller to pass on.
int usage_error(const std::string& reason) {
    std::fprintf(stderr, "tovrix: %s\n", reason.c_str());
    if (!method_in_use.empty()) print_short_usage(stderr, method_in_use);
    std::fprintf(stderr, "Run 'tovrix --help' for the whole usage.\n");
    return status_usage;
}

int run(int argc, char** argv) {
    hold_standard_descriptors();
    // The name is kept outside this function, so one left by an earlier call would put the wrong
    // usage lines after an error.
    method_in_use.clear();
    Args args;
    // A wrong option ends the run here even beside --help, as the whole command line is parsed
    // before anything is acted on.
    if (const int status = parse(argc, argv, args); status != 0) return status;
    int status = 0;
    // Help wins over the version, and either of them wins over a method, whose values are then not
    // looked at.
    if (args.help) {
        print_usage(stdout);
    } else if (args.version) {
        std::printf("tovrix %s\n", TOVRIX_VERSION);
    } else {
        status = run_method(args);
    }
    // A full disk or a closed pipe must not pass for a result.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // fflush() brings out a failure in what was still buffered and ferror() one from an
        // earlier write. Either replaces the method's own status, so a script does not take
        // cut-off output for a full result.
        std::fprintf(stderr, "tovrix: cannot write the output: %s\n", std::strerror(errno));
        return status_refused;
    }
    return status;
}

}  // namespace tvx::cli
