#include "cli/cli.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/escape.h"
#include "cli/output.h"
#include "core/forms.h"
#include "core/methods.h"
#include "core/read_number.h"

namespace tvx::cli {

namespace {

constexpr int status_refused = 1;
constexpr int status_usage = 2;

constexpr const char* usage_lines[] = {
    "Usage: tovrix                                  the full-screen program",
    "       tovrix [--json] envelope E-MAX E-CAR E-MIN",
    "       tovrix [--json] volts E-LSB E-CAR E-USB",
    "       tovrix [--json] db LSB CAR USB",
    "       tovrix --help | --version",
    "",
    "  envelope  positive and negative modulation from the peak levels of an envelope",
    "            or trapezoid, above 0 to 100 (E-MIN from 0; E-CAR 0 means their middle)",
    "  volts     LSB, total and USB modulation from peak voltages, 1 uV to 10 V",
    "  db        the same from levels in dBc or dBm, 0 to -100, with or without the",
    "            minus; a level typed with + stands above its reference and is refused",
    "",
    "  --json         one JSON object instead of one line a value",
    "  -h, --help     this text",
    "  -V, --version  the name and version",
    "",
    "Exit status: 0 results printed, 1 values refused, 2 wrong use.",
};

struct Args {
    bool json = false;
    bool help = false;
    bool version = false;
    std::vector<const char*> words;  // the method and its values
};

// A refusal names the argument it is about as the screen would: E-MAX '1e9'.
std::string argument(const char* name, const char* text) {
    return std::string(name) + " '" + printable(text) + "'";
}

int refuse(const std::string& what, core::Refusal refusal) {
    std::fprintf(stderr, "tovrix: %s: %s\n", what.c_str(), core::message(refusal));
    return status_refused;
}

void print_usage(std::FILE* to) {
    for (const char* line : usage_lines) std::fprintf(to, "%s\n", line);
}

int usage_error(const std::string& reason) {
    std::fprintf(stderr, "tovrix: %s\n", reason.c_str());
    print_usage(stderr);
    return status_usage;
}

// The three levels as the screen shows them, then the results in the screen's order.
std::vector<Field> level_fields(const char* const (&names)[3], const double (&levels)[3],
                                std::string (*text)(double)) {
    std::vector<Field> fields;
    for (int i = 0; i < 3; ++i) fields.push_back(number(names[i], levels[i], text(levels[i])));
    return fields;
}

std::vector<Field> with_sideband_results(std::vector<Field> fields,
                                         const core::SidebandResults& r) {
    fields.push_back(number("lsb", r.lsb_mod, core::mod_text(r.lsb_mod)));
    fields.push_back(number("total", r.tot_mod, core::mod_text(r.tot_mod)));
    fields.push_back(number("usb", r.usb_mod, core::mod_text(r.usb_mod)));
    return fields;
}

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

std::vector<Field> fields_of(const core::VoltOutcome& o) {
    const core::VoltLevels& l = o.levels;
    return with_sideband_results(
        level_fields({"e_lsb", "e_car", "e_usb"}, {l.e_lsb, l.e_car, l.e_usb}, core::volts_text),
        *o.results);
}

std::vector<Field> fields_of(const core::DbOutcome& o) {
    const core::DbLevels& l = o.levels;
    return with_sideband_results(level_fields({"db_lsb", "db_car", "db_usb"},
                                              {l.db_lsb, l.db_car, l.db_usb}, core::db_level_text),
                                 *o.results);
}

void print_fields(std::vector<Field> fields, const char* method, bool json) {
    if (json) {
        fields.insert(fields.begin(), word("method", method));
        std::printf("%s\n", json_object(fields).c_str());
    } else {
        std::fputs(lines(fields).c_str(), stdout);
    }
}

struct Method {
    const char* name;
    const char* levels[3];  // as the screen names them
    int (*run)(const Method& method, const char* const texts[3], bool json);
};

template <typename Outcome>
int report(const Method& m, const char* const texts[3], const Outcome& o, bool json) {
    if (o.results) {
        print_fields(fields_of(o), m.name, json);
        return 0;
    }
    if (o.refusal == core::Refusal::too_big_or_small)
        return refuse(argument(m.levels[o.refused_level], texts[o.refused_level]), o.refusal);
    return refuse(argument(m.levels[0], texts[0]) + ", " + argument(m.levels[1], texts[1]) +
                      " and " + argument(m.levels[2], texts[2]) + " together",
                  o.refusal);
}

const Method methods[] = {
    {"envelope",
     {"E-MAX", "E-CAR", "E-MIN"},
     [](const Method& m, const char* const t[3], bool json) {
         return report(m, t, core::envelope(t), json);
     }},
    {"volts",
     {"E-LSB", "E-CAR", "E-USB"},
     [](const Method& m, const char* const t[3], bool json) {
         return report(m, t, core::volts(t), json);
     }},
    {"db",
     {"LSB", "CAR", "USB"},
     [](const Method& m, const char* const t[3], bool json) {
         return report(m, t, core::db(t), json);
     }},
};

// A negative number is a value, not a cluster of options, so getopt never sees it.
bool is_value(const char* arg) {
    return arg[0] == '-' && core::read_number(arg).has_value();
}

// The options may stand before, between or after the method and its values.
int parse(int argc, char** argv, Args& args) {
    static const option long_options[] = {{"help", no_argument, nullptr, 'h'},
                                          {"version", no_argument, nullptr, 'V'},
                                          {"json", no_argument, nullptr, 'j'},
                                          {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the reasons below say it in this program's words
    optind = 1;
    while (optind < argc) {
        if (is_value(argv[optind])) {
            args.words.push_back(argv[optind++]);
            continue;
        }
        const int previous = optind;
        const int c = getopt_long(argc, argv, "-hV", long_options, nullptr);
        if (c == -1) break;  // "--": all that follows are words
        switch (c) {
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
            default:  // a long option is named as typed: --json=1 is not --json
                if (std::strncmp(argv[previous], "--", 2) == 0)
                    return usage_error("unknown option '" + printable(argv[previous]) + "'");
                return usage_error("unknown option '-" +
                                   printable(std::string(1, static_cast<char>(optopt))) + "'");
        }
    }
    for (; optind < argc; ++optind) args.words.push_back(argv[optind]);
    return 0;
}

int run_method(const Args& args) {
    if (args.words.empty()) return usage_error("no method given");
    const std::string name = args.words[0];
    for (const Method& m : methods) {
        if (name != m.name) continue;
        if (args.words.size() != 4)
            return usage_error(name + " takes three values, " + m.levels[0] + " " + m.levels[1] +
                               " " + m.levels[2] + ", not " +
                               std::to_string(args.words.size() - 1));
        return m.run(m, &args.words[1], args.json);
    }
    return usage_error("unknown method '" + printable(name) + "'");
}

}  // namespace

int run(int argc, char** argv) {
    Args args;
    if (const int status = parse(argc, argv, args); status != 0) return status;
    int status = 0;
    if (args.help) {
        print_usage(stdout);
    } else if (args.version) {
        std::printf("tovrix %s\n", TOVRIX_VERSION);
    } else {
        status = run_method(args);
    }
    // A full disk or a closed pipe must not pass for a result.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tovrix: cannot write the output: %s\n", std::strerror(errno));
        return status_refused;
    }
    return status;
}

}  // namespace tvx::cli
