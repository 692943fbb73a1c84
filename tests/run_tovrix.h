// The real binary run as a script would run it: arguments in, standard output, standard
// error, the exit status and the peak memory out; each run in a scratch folder of its own.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::test {

struct Ran {
    std::string out, err;
    int status = -1;
    long peak_kb = 0;
    double cpu_s = 0;
};

class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

// Standard input from a file (or /dev/null; none at all for ""); standard output into the scratch
// folder, or to a file named; exactly this environment (the C locale unless said otherwise).
Ran tovrix(const Scratch& scratch, const std::vector<std::string>& args,
           const std::string& input = "/dev/null", const std::string& output = "",
           const std::vector<std::string>& env = {"LC_ALL=C"});
// Standard input a pipe, written with these bytes and then closed.
Ran tovrix_piped(const Scratch& scratch, const std::vector<std::string>& args,
                 const std::string& bytes);

// Started without waiting for it: its pid (-1 where it could not be), standard input from
// the file named, standard output and error into the files named.
pid_t start_tovrix(const std::vector<std::string>& args, const std::string& input,
                   const std::string& out, const std::string& err,
                   const std::vector<std::string>& env = {"LC_ALL=C"});

std::string slurp(const std::string& path);
std::vector<std::string> lines_of(const std::string& text);

// Polls a condition until it holds or the deadline passes: for waits on real processes,
// which no virtual clock can take.
template <typename F>
bool within(double seconds, F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ::poll(nullptr, 0, 2);
    }
    return true;
}

}  // namespace tvx::test
