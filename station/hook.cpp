#include "station/hook.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "station/utc.h"

extern char** environ;

namespace tvx::station {

namespace {

constexpr double kill_after_s = 1;  // after the TERM, for one that does not end

std::string value_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace

std::vector<std::string> hook_environment(const Change& c, const std::string& name) {
    return {std::string("TOVRIX_ALARM=") + alarm_name(c.alarm),
            std::string("TOVRIX_STATE=") + (c.raised ? "raised" : "cleared"),
            "TOVRIX_VALUE=" + value_text(c.value), "TOVRIX_UTC=" + utc_text(c.utc),
            "TOVRIX_NAME=" + name};
}

Hooks::Hooks(std::string program, std::string name, double limit_s, bool quiet)
    : program_(std::move(program)), name_(std::move(name)), limit_s_(limit_s), quiet_(quiet) {}

Hooks::~Hooks() {
    for (const Run& r : runs_) {
        ::kill(-r.pid, SIGKILL);
        ::waitpid(r.pid, nullptr, 0);
    }
}

void Hooks::start(const Change& c, double wall_s, std::vector<HookFailure>& failures) {
    std::vector<std::string> env;
    const std::vector<std::string> ours = hook_environment(c, name_);
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TOVRIX_", 7) != 0) env.emplace_back(*e);
    env.insert(env.end(), ours.begin(), ours.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program_;
    char* argv[] = {prog.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet_) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int err = ::posix_spawnp(&pid, prog.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        failures.push_back({c, std::string("cannot be run (") + std::strerror(err) + ")"});
        return;
    }
    runs_.push_back({pid, c, wall_s});
}

void Hooks::finish(const std::function<double()>& clock, std::vector<HookFailure>& failures) {
    for (;;) {
        poll(clock(), failures);
        if (runs_.empty()) return;
        ::poll(nullptr, 0, 50);
    }
}

void Hooks::poll(double wall_s, std::vector<HookFailure>& failures) {
    for (auto it = runs_.begin(); it != runs_.end();) {
        int status = 0;
        const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
        if (done == it->pid) {
            std::string why;
            if (it->termed) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "ended after %g s", limit_s_);
                why = buf;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
                why = "exited with status " + std::to_string(WEXITSTATUS(status));
            } else if (WIFSIGNALED(status)) {
                why = std::string("was killed by signal ") + std::to_string(WTERMSIG(status));
            }
            if (!why.empty()) failures.push_back({it->change, why});
            it = runs_.erase(it);
            continue;
        }
        const double ran = wall_s - it->started;
        if (!it->termed && ran >= limit_s_) {
            ::kill(-it->pid, SIGTERM);
            it->termed = true;
        } else if (it->termed && ran >= limit_s_ + kill_after_s) {
            ::kill(-it->pid, SIGKILL);
        }
        ++it;
    }
}

}  // namespace tvx::station
