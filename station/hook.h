// The program run when an alarm is raised or cleared (looked for on PATH where its name has
// no slash): started beside the monitor with no shell and no arguments, the alarm in its
// environment, its output on standard error (the monitor's standard output may be a pipe
// of lines; under the screen, nowhere), in a process group of its own so that ending it
// ends what it started. One still running after its time limit is ended: TERM, then KILL
// a second later.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "station/alarms.h"

namespace tvx::station {

// The environment a hook sees beside the monitor's own: TOVRIX_ALARM, TOVRIX_STATE (raised
// or cleared), TOVRIX_VALUE, TOVRIX_UTC, TOVRIX_NAME.
std::vector<std::string> hook_environment(const Change& c, const std::string& name);

// How a run ended, where it did not end well.
struct HookFailure {
    Change change;
    std::string why;  // "exited with status 3", "ended after 10 s", "cannot be run (...)"
};

class Hooks {
  public:
    // quiet: its output goes to /dev/null (the monitor's screen holds the terminal).
    Hooks(std::string program, std::string name, double limit_s = 10, bool quiet = false);
    ~Hooks();  // ends those still running at once
    Hooks(const Hooks&) = delete;
    Hooks& operator=(const Hooks&) = delete;

    // Never waits. A program that cannot be started fails at once.
    void start(const Change& c, double wall_s, std::vector<HookFailure>& failures);
    // Reaps those that ended and ends those past their time; never waits.
    void poll(double wall_s, std::vector<HookFailure>& failures);
    std::size_t running() const { return runs_.size(); }
    // Waits for those still running, each up to its time limit, looking every 50 ms.
    void finish(const std::function<double()>& clock, std::vector<HookFailure>& failures);

  private:
    struct Run {
        pid_t pid;
        Change change;
        double started;
        bool termed = false;
    };
    std::string program_, name_;
    double limit_s_;
    bool quiet_;
    std::vector<Run> runs_;
};

}  // namespace tvx::station
