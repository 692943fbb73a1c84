#include "tests/run_tovrix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tvx::test {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::string t = (fs::temp_directory_path() / "tovrix-signal.XXXXXX").string();
    dir_ = mkdtemp(t.data());
}

Scratch::~Scratch() {
    fs::remove_all(dir_);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

namespace {

// input_fd >= 0: standard input from that descriptor; else from the named file. Its pid,
// or -1.
pid_t launch(const std::vector<std::string>& args, const std::string& input, int input_fd,
             const std::string& out, const std::string& err, const std::vector<std::string>& env) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (input_fd >= 0) {
        posix_spawn_file_actions_adddup2(&files, input_fd, 0);
    } else if (input.empty()) {
        posix_spawn_file_actions_addclose(&files, 0);
    } else {
        posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = {const_cast<char*>(TOVRIX_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TOVRIX_BIN, &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

Ran spawn(const Scratch& scratch, const std::vector<std::string>& args, const std::string& input,
          int input_fd, const std::string& output = "",
          const std::vector<std::string>& env = {"LC_ALL=C"}) {
    const std::string out = output.empty() ? scratch.path("stdout") : output;
    const std::string err = scratch.path("stderr");
    Ran ran;
    const pid_t pid = launch(args, input, input_fd, out, err, env);
    if (pid < 0) return ran;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.peak_kb = usage.ru_maxrss;
    ran.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (output.empty()) ran.out = slurp(out);
    ran.err = slurp(err);
    return ran;
}

}  // namespace

pid_t start_tovrix(const std::vector<std::string>& args, const std::string& input,
                   const std::string& out, const std::string& err,
                   const std::vector<std::string>& env) {
    return launch(args, input, -1, out, err, env);
}

Ran tovrix(const Scratch& scratch, const std::vector<std::string>& args, const std::string& input,
           const std::string& output, const std::vector<std::string>& env) {
    return spawn(scratch, args, input, -1, output, env);
}

Ran tovrix_piped(const Scratch& scratch, const std::vector<std::string>& args,
                 const std::string& bytes) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return {};
    // A reader that stops early must not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(p[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(p[1]);
    });
    Ran ran = spawn(scratch, args, "", p[0]);
    ::close(p[0]);
    writer.join();
    return ran;
}

}  // namespace tvx::test
