// The command line of the real binary: arguments in; standard output, standard error and
// the exit status out. It runs with standard input from /dev/null, its output into files
// and no terminal anywhere, as a script on a test bench would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

struct Ran {
    std::string out;
    std::string err;
    int status;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The binary with exactly these arguments (no shell between) and this environment.
Ran run_tovrix(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string scratch_template = (fs::temp_directory_path() / "tovrix-cli.XXXXXX").string();
    const fs::path scratch = mkdtemp(scratch_template.data());
    const std::string out = (scratch / "out").string();
    const std::string err = (scratch / "err").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> argv = {const_cast<char*>(TOVRIX_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TOVRIX_BIN, &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    int wait_status = 0;
    if (spawned == 0) waitpid(pid, &wait_status, 0);
    Ran ran{read_file(out), read_file(err),
            WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status)};
    fs::remove_all(scratch);
    EXPECT_EQ(spawned, 0) << "cannot start " << TOVRIX_BIN;
    return ran;
}

const std::string usage_start = "Usage: tovrix ";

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
    {{"volts", "0.5", "1V", "0.5"},
     "e_lsb  500.0 mv\n"
     "e_car   1.00 v\n"
     "e_usb  500.0 mv\n"
     "lsb       50.00\n"
     "total     100.0\n"
     "usb       50.00\n",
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
    {{"envelope", "-e", "1", "1"}, "", "tovrix: unknown option '-e'\n", 2},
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
            EXPECT_EQ(ran.err.substr(0, ran.err.find('\n') + 1), c.err) << label;
            EXPECT_EQ(ran.err.substr(c.err.size(), usage_start.size()), usage_start) << label;
        } else {
            EXPECT_EQ(ran.err, c.err) << label;
        }
    }
}

TEST(CommandLine, HelpGoesToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const Ran ran = run_tovrix({help}, {});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(ran.out.rfind(usage_start, 0), 0u);
        EXPECT_NE(ran.out.find("tovrix [--json] db LSB CAR USB\n"), std::string::npos);
    }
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

}  // namespace
}  // namespace tvx::test
