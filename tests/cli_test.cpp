// The command line of the real binary: arguments in; standard output, standard error and
// the exit status out. It runs with standard input from /dev/null, its output into files
// and no terminal anywhere, as a script on a test bench would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_tovrix.h"

namespace tvx::test {
namespace {

// The binary with exactly these arguments (no shell between) and this environment.
Ran run_tovrix(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const Scratch scratch;
    const Ran ran = tovrix(scratch, args, "/dev/null", "", env);
    EXPECT_NE(ran.status, -1) << "cannot start " << TOVRIX_BIN;
    return ran;
}

const std::string usage_start = "Usage: tovrix ";
const std::string help_pointer = "Run 'tovrix --help' for the whole usage.\n";

struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // for a wrong use, the first line, which the usage follows
    int status;
};

const Case cases[] = {
    {{"envelope", "1.8", "1", "0.5"},
     "e_max       1.800\n"
     "e_car       1.000\n"
     "e_min       0.500\n"
     "positive   80.00%\n"
     "negative   50.00%\n",
     "",
     0},
    {{"--json", "envelope", "1.8", "1", "0.5"},
     R"({"method":"envelope","e_max":1.8,"e_car":1,"e_min":0.5,"positive":80,"negative":50})"
     "\n",
     "",
     0},
    {{"envelope", "2", "0", "0.4", "--json"},
     R"({"method":"envelope","e_max":2,"e_car":1.2,"e_min":0.4,)"
     R"("positive":66.66666666666667,"negative":66.66666666666667})"
     "\n",
     "",
     0},
    // The units' own symbols, not the screens' lower case.
    {{"volts", "0.5", "1V", "0.5"},
     "e_lsb  500.0 mV\n"
     "e_car    1.00 V\n"
     "e_usb  500.0 mV\n"
     "lsb       50.00\n"
     "total     100.0\n"
     "usb       50.00\n",
     "",
     0},
    {{"volts", "0.0002", "0.02", "0.0002"},
     "e_lsb  200.0 uV\n"
     "e_car   20.0 mV\n"
     "e_usb  200.0 uV\n"
     "lsb        1.00\n"
     "total      2.00\n"
     "usb        1.00\n",
     "",
     0},
    {{"db", "-26", "0", "-26"},
     "db_lsb   26.0\n"
     "db_car    0.0\n"
     "db_usb   26.0\n"
     "lsb      5.01\n"
     "total   10.02\n"
     "usb      5.01\n",
     "",
     0},
    {{"db", "--json", "-6.0206", "0", "-6.0206"},
     R"({"method":"db","db_lsb":6.0206,"db_car":0,"db_usb":6.0206,)"
     R"("lsb":49.99999950079739,"total":99.99999900159477,"usb":49.99999950079739})"
     "\n",
     "",
     0},
    {{"envelope", "--", "1.5", "1", "0.5"},
     "e_max       1.500\n"
     "e_car       1.000\n"
     "e_min       0.500\n"
     "positive   50.00%\n"
     "negative   50.00%\n",
     "",
     0},
    // Leading blanks of every kind are skipped, as the screens' conversion skips them.
    {{"envelope", "\t1.8", "\n1", "\v\f\r 0.5"},
     "e_max       1.800\n"
     "e_car       1.000\n"
     "e_min       0.500\n"
     "positive   80.00%\n"
     "negative   50.00%\n",
     "",
     0},
    {{"db", "\t+10", "0", "-4"},
     "",
     "tovrix: LSB '\\x09+10': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"envelope", "abc", "1", "0.5"},
     "",
     "tovrix: E-MAX 'abc': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"db", "+10", "0", "-4"},
     "",
     "tovrix: LSB '+10': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"volts", "0.5", "1", "11"},
     "",
     "tovrix: E-USB '11': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"envelope", "1", "1.5", "0.5"},
     "",
     "tovrix: E-MAX '1', E-CAR '1.5' and E-MIN '0.5' together: +++ DATA ERROR . . . VALUES NOT "
     "REAL +++\n",
     1},
    {{"volts", "5", "1", "5", "--json"},
     "",
     "tovrix: E-LSB '5', E-CAR '1' and E-USB '5' together: +++ DATA ERROR . . . VALUES NOT REAL "
     "+++\n",
     1},
    // What is echoed can never reach the terminal as a control sequence.
    {{"envelope", "\x1b[2J\xff\\", "1", "0.5"},
     "",
     "tovrix: E-MAX '\\x1b[2J\\xff\\\\': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"\x1b]0;owned\x07"}, "", "tovrix: unknown method '\\x1b]0;owned\\x07'\n", 2},
    {{"envelope", "1", "2"},
     "",
     "tovrix: envelope takes three values, E-MAX E-CAR E-MIN, not 2\n",
     2},
    {{"db", "-26", "0", "-26", "0"}, "", "tovrix: db takes three values, LSB CAR USB, not 4\n", 2},
    {{"--json"}, "", "tovrix: no method given\n", 2},
    {{"--frobnicate", "envelope", "1", "1", "1"}, "", "tovrix: unknown option '--frobnicate'\n", 2},
    {{"--json=yes", "envelope", "1", "1", "1"}, "", "tovrix: unknown option '--json=yes'\n", 2},
    {{"-q"}, "", "tovrix: unknown option '-q'\n", 2},
    // After the method a word with one dash is a value, refused as the screen refuses it.
    {{"db", "5", "0", "-inf"},
     "",
     "tovrix: USB '-inf': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"envelope", "-e", "1", "1"},
     "",
     "tovrix: E-MAX '-e': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"envelope", "1", "1", "1", "-q"},
     "",
     "tovrix: envelope takes three values, E-MAX E-CAR E-MIN, not 4\n",
     2},
    {{"expect", "95"},
     "percent                95.00\n"
     "sideband_dbc           -6.47\n"
     "sideband_voltage      0.4750\n"
     "sideband_power        0.2256\n"
     "e_max                  1.950\n"
     "e_min                  0.050\n"
     "envelope_positive      95.00\n"
     "envelope_negative      95.00\n"
     "scope_divisions         3.90\n"
     "sidebands_power       0.4512\n"
     "total_power           1.4512\n"
     "peak_envelope_power   3.8025\n",
     "",
     0},
    {{"expect", "0", "--json"},
     R"({"percent":0,"sideband_dbc":null,"sideband_voltage":0,"sideband_power":0,"e_max":1,)"
     R"("e_min":1,"envelope_positive":0,"envelope_negative":0,"scope_divisions":2,)"
     R"("sidebands_power":0,"total_power":1,"peak_envelope_power":1,"overmodulated":false})"
     "\n",
     "",
     0},
    {{"--json", "table", "150", "150", "10"},
     R"([{"percent":150,"sideband_dbc":-2.4987747321659985,"sideband_voltage":0.75,)"
     R"("sideband_power":0.5625,"e_max":2.5,"e_min":0,"envelope_positive":150,)"
     R"("envelope_negative":100,"scope_divisions":5,"sidebands_power":1.125,)"
     R"("total_power":2.125,"peak_envelope_power":6.25,"overmodulated":true}])"
     "\n",
     "tovrix: above 100 % the envelope cannot go below 0, so the envelope method reads 100 % "
     "negative there; trust the sideband methods\n",
     0},
    {{"table", "0", "0.02", "0.01"},
     "percent    dBc   sb_v   sb_p e_max e_min pos% neg% divs  sbs_p  tot_p    pep\n"
     "   0.00   none 0.0000 0.0000 1.000 1.000 0.00 0.00 2.00 0.0000 1.0000 1.0000\n"
     "   0.01 -86.02 0.0001 0.0000 1.000 1.000 0.01 0.01 2.00 0.0000 1.0000 1.0002\n"
     "   0.02 -80.00 0.0001 0.0000 1.000 1.000 0.02 0.02 2.00 0.0000 1.0000 1.0004\n",
     "",
     0},
    // The second note comes above 200 %, as the README says: not at 200 itself.
    {{"--json", "expect", "200"},
     R"({"percent":200,"sideband_dbc":0,"sideband_voltage":1,"sideband_power":1,"e_max":3,)"
     R"("e_min":0,"envelope_positive":200,"envelope_negative":100,"scope_divisions":6,)"
     R"("sidebands_power":2,"total_power":3,"peak_envelope_power":9,"overmodulated":true})"
     "\n",
     "tovrix: above 100 % the envelope cannot go below 0, so the envelope method reads 100 % "
     "negative there; trust the sideband methods\n",
     0},
    {{"--json", "expect", "200.01"},
     R"({"percent":200.01,"sideband_dbc":0.0004342836249020906,)"
     R"("sideband_voltage":1.0000499999999999,"sideband_power":1.0001000024999998,)"
     R"("e_max":3.0000999999999998,"e_min":0,"envelope_positive":200.01,)"
     R"("envelope_negative":100,"scope_divisions":6.0001999999999995,)"
     R"("sidebands_power":2.0002000049999995,"total_power":3.0002000049999995,)"
     R"("peak_envelope_power":9.00060001,"overmodulated":true})"
     "\n",
     "tovrix: above 100 % the envelope cannot go below 0, so the envelope method reads 100 % "
     "negative there; trust the sideband methods\n"
     "tovrix: above 200 % each sideband stands above the carrier; for the dB method take the "
     "sidebands as 0 and the carrier as their dBc\n",
     0},
    {{"expect", "1000"},
     "",
     "tovrix: PERCENT '1000': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"expect", "-5"},
     "",
     "tovrix: PERCENT '-5': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"expect", "abc"},
     "",
     "tovrix: PERCENT 'abc': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"table", "0", "100", "0"},
     "",
     "tovrix: STEP '0': +++ DATA ERROR . . . TOO BIG OR TOO SMALL +++\n",
     1},
    {{"table", "300", "200", "10"},
     "",
     "tovrix: FROM '300' and TO '200' together: +++ DATA ERROR . . . VALUES NOT REAL +++\n",
     1},
    {{"expect"}, "", "tovrix: expect takes one value, PERCENT, not 0\n", 2},
    {{"table", "0", "100"}, "", "tovrix: table takes no values or three, FROM TO STEP, not 2\n", 2},
    // A --format that lost its value leaves the file's name a name; an unknown one is named.
    {{"measure", "--format", "x.cu8"},
     "",
     "tovrix: option '--format' needs a value: one of cu8, cs8, cs16, cf32, wav, sigmf, csv, "
     "scope, spectrum\n",
     2},
    {{"monitor", "--format", "-"},
     "",
     "tovrix: option '--format' needs a value: one of cu8, cs8, cs16, cf32, wav, sigmf, csv, "
     "scope, spectrum\n",
     2},
    {{"measure", "--format", "cu9", "x.cu8"},
     "",
     "tovrix: unknown format 'cu9': say one of cu8, cs8, cs16, cf32, wav, sigmf, csv, scope, "
     "spectrum\n",
     2},
    // The monitor's times are bounded before anything is read: 2.2e7 s once became 10 ms.
    {{"monitor", "--interval", "2.2e7", "x.cu8"},
     "",
     "tovrix: --interval '2.2e7' is not a number from 0.01 to 86400 s\n",
     2},
    {{"monitor", "--interval", "0.005", "x.cu8"},
     "",
     "tovrix: --interval '0.005' is not a number from 0.01 to 86400 s\n",
     2},
    {{"monitor", "--hold", "1e300", "x.cu8"},
     "",
     "tovrix: --hold '1e300' is not a number from 0.1 to 60 s\n",
     2},
    {{"monitor", "--hold", "0", "x.cu8"},
     "",
     "tovrix: --hold '0' is not a number from 0.1 to 60 s\n",
     2},
    {{"--version"}, "tovrix " TOVRIX_VERSION "\n", "", 0},
    {{"-V"}, "tovrix " TOVRIX_VERSION "\n", "", 0},
};

TEST(CommandLine, TableOfArgumentLists) {
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        const Ran ran = run_tovrix(c.args, {"TERM=dumb"});
        EXPECT_EQ(ran.status, c.status) << label;
        EXPECT_EQ(ran.out, c.out) << label;
        if (c.status == 2) {
            // The reason, then at most the method's own lines of the usage and where the
            // rest is, so that the reason does not scroll away.
            EXPECT_EQ(ran.err.substr(0, ran.err.find('\n') + 1), c.err) << label;
            const std::string rest = ran.err.substr(std::min(c.err.size(), ran.err.size()));
            EXPECT_LE(std::count(rest.begin(), rest.end(), '\n'), 4) << label << rest;
            EXPECT_TRUE(rest.ends_with(help_pointer)) << label << rest;
            if (rest != help_pointer) {
                EXPECT_EQ(rest.rfind(usage_start, 0), 0u) << label << rest;
            }
        } else {
            EXPECT_EQ(ran.err, c.err) << label;
        }
    }
}

// A wrong use of a method shows that method's own lines of the usage, and no other's.
TEST(CommandLine, AWrongUseShowsTheMethodsOwnUsage) {
    const Ran ran = run_tovrix({"monitor", "a.cu8", "b.cu8"}, {});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err,
              "tovrix: monitor takes one stream, FILE or -, not 2\n"
              "Usage: tovrix [--json] monitor [--format F] [--rate HZ] [--bandwidth HZ]\n"
              "                      [--carrier HZ] [--hold S] [--interval S] [--lines]\n"
              "                      [--metrics [HOST:]PORT] [--name NAME] [WATCH...] FILE | -\n" +
                  help_pointer);
}

// Started without a standard input, a command that reads it says so at once: nothing it
// opens may take descriptor 0 and be waited on as the stream.
TEST(CommandLine, ClosedStandardInputIsSaid) {
    for (const char* method : {"measure", "monitor"}) {
        const Scratch scratch;
        const Ran ran = tovrix(scratch, {method, "--format", "cu8", "--rate", "2.4M", "-"}, "");
        EXPECT_EQ(ran.status, 1) << method;
        EXPECT_EQ(ran.err, "tovrix: standard input is closed\n") << method;
        EXPECT_EQ(ran.out, "") << method;
    }
}

TEST(CommandLine, HelpGoesToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const Ran ran = run_tovrix({help}, {});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(ran.out.rfind(usage_start, 0), 0u);
        EXPECT_NE(ran.out.find("tovrix [--json] db LSB CAR USB\n"), std::string::npos);
        // The screen takes E-CAR 0 at its entry, which the help must not hide.
        EXPECT_NE(ran.out.find("(the screen takes\n            E-MAX and E-MIN as they stand"),
                  std::string::npos);
        std::istringstream lines(ran.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << "wraps in 80 columns: " << line;
    }
}

// The exit status of the binary with these arguments when it may take no more than
// limit_mb of address space; what it prints is thrown away.
int status_within(const std::vector<std::string>& args, rlim_t limit_mb) {
    std::vector<char*> argv = {const_cast<char*>(TOVRIX_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{limit_mb << 20, limit_mb << 20};
        setrlimit(RLIMIT_AS, &limit);
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        execv(TOVRIX_BIN, argv.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The longest table streams its rows, in a few megabytes (it held all of them once, some
// 250 MB, and a smaller address space ended it with std::bad_alloc).
TEST(CommandLine, TheLongestTableTakesLittleMemory) {
#ifdef TOVRIX_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
    const std::vector<std::string> longest = {"table", "0", "999.99", "0.01"};
    EXPECT_EQ(status_within(longest, 64), 0);
    std::vector<std::string> json = longest;
    json.push_back("--json");
    EXPECT_EQ(status_within(json, 64), 0);
    // The columns, measured before the first row is printed, hold to the last.
    const Ran ran = run_tovrix(longest, {});
    ASSERT_EQ(ran.status, 0);
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 100001);
    std::istringstream lines(ran.out);
    std::string heading;
    std::getline(lines, heading);
    for (std::string line; std::getline(lines, line);)
        ASSERT_EQ(line.size(), heading.size()) << line;
}

// Without TERM, or with one nobody knows, the command line works as before: only the
// full-screen program needs a terminal.
TEST(CommandLine, NeedsNoTerminal) {
    const Ran with_dumb = run_tovrix({"db", "-20", "0", "-20"}, {"TERM=dumb"});
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{}, std::vector<std::string>{"TERM=no-such-terminal"}}) {
        const Ran ran = run_tovrix({"db", "-20", "0", "-20"}, env);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, with_dumb.out);
        EXPECT_EQ(ran.err, "");
    }
    EXPECT_EQ(with_dumb.out.substr(with_dumb.out.find("total")), "total   20.00\nusb     10.00\n");
}

// The number on the line that starts with name: "positive   80.00%" gives 80.
double value_on_line(const std::string& out, const std::string& name) {
    const auto at = out.find(name + " ");
    return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + name.size(), nullptr);
}

// Every row of the default table, as printed, fed back through the three methods of the
// same binary gives its percentage again, within what the printed decimals can carry.
TEST(CommandLine, EveryTableRowReadBackThroughTheMethodsGivesItsPercentage) {
    const Ran ran = run_tovrix({"table"}, {});
    ASSERT_EQ(ran.status, 0);
    std::istringstream rows(ran.out);
    std::string heading;
    std::getline(rows, heading);
    int checked = 0;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream cells(row);
        std::string percent, dbc, sb_v, sb_p, e_max, e_min;
        cells >> percent >> dbc >> sb_v >> sb_p >> e_max >> e_min;
        const double p = std::strtod(percent.c_str(), nullptr);
        if (p == 0) continue;
        // E-MAX to 0.001 of the carrier, a sideband to 0.0001, its level to 0.01 dB; the
        // results themselves print to 0.01 or 0.1 of a percent.
        const Ran envelope = run_tovrix({"envelope", e_max, "1", e_min}, {});
        EXPECT_NEAR(value_on_line(envelope.out, "positive"), p, 0.06) << row;
        EXPECT_NEAR(value_on_line(envelope.out, "negative"), std::min(p, 100.0), 0.06) << row;
        const Ran volts = run_tovrix({"volts", sb_v, "1", sb_v}, {});
        EXPECT_NEAR(value_on_line(volts.out, "total"), p, 0.07) << row;
        const Ran db = run_tovrix({"db", dbc, "0", dbc}, {});
        EXPECT_NEAR(value_on_line(db.out, "total"), p, p * 0.0006 + 0.05) << row;
        ++checked;
    }
    EXPECT_EQ(checked, 20);
}

// The top of the range, as printed, goes back too: rounded to the nearest, expect 999.99
// gave E-MAX 11.000, sidebands of 5.0000 V and 13.98 dBc, which all three methods refused
// as above the limit.
TEST(CommandLine, TheTopPercentageReadBackThroughTheMethods) {
    const Ran ran = run_tovrix({"expect", "999.99"}, {});
    ASSERT_EQ(ran.status, 0);
    const auto text = [&ran](const std::string& name) {
        std::istringstream line(ran.out.substr(ran.out.find(name + " ")));
        std::string word;
        line >> word >> word;
        return word;
    };
    const std::string sb_v = text("sideband_voltage");
    // Within a step of each reading's last decimal, and the result's own rounding.
    struct Method {
        std::vector<std::string> args;
        const char* result;
        double within;
    };
    for (const Method& m :
         {Method{{"envelope", text("e_max"), "1", text("e_min")}, "positive", 0.11},
          Method{{"volts", sb_v, "1", sb_v}, "total", 0.07},
          Method{{"db", "0", text("sideband_dbc"), "0"}, "total", 1.2}}) {
        const Ran back = run_tovrix(m.args, {});
        EXPECT_EQ(back.status, 0) << m.args[0] << ": " << back.err;
        EXPECT_NEAR(value_on_line(back.out, m.result), 999.99, m.within) << m.args[0];
    }
}

}  // namespace
}  // namespace tvx::test
