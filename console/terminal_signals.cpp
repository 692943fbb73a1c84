/*
 * Turns signals into flags that the driver collects through the take_ and request functions, with
 * a byte in a pipe to end its poll. install comes first, and chain_winch once curses has its own
 * resize handler. Crash signals go another way: on_crash writes the bytes left by
 * arm_crash_restore and lets the signal end the program. remove undoes the handlers, while the
 * pipe stays open for a later install.
 */
#include "console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tvx::term_signals {

namespace {

volatile std::sig_atomic_t exit_signal = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;

char crash_bytes[512];
std::size_t crash_len = 0;
termios crash_termios{};
int crash_fd = 0;
volatile std::sig_atomic_t crash_armed = 0;

// A handler may run between a call that fails and the code that reads its errno; the
// handler's own calls (a write to a full wake pipe fails with EAGAIN) must not change it.
struct KeepErrno {
    const int saved = errno;
    ~KeepErrno() { errno = saved; }
};

// With both ends at -1 there is no pipe: wake does nothing and the flags alone carry the news.
int wake_pipe[2] = {-1, -1};
void wake() {
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
}

void (*curses_winch_handler)(int) = nullptr;

void on_exit_signal(int sig) {
    const KeepErrno keep;
    // The first signal is kept until forget_exit: a SIGTERM after a SIGINT still reports SIGINT.
    if (!exit_signal) exit_signal = sig;
    wake();
}
void on_stop(int) {
    const KeepErrno keep;
    stop_requested = 1;
    wake();
}
void on_continue(int) {
    const KeepErrno keep;
    continued = 1;
    wake();
}
void on_winch(int sig) {
    const KeepErrno keep;
    if (curses_winch_handler) curses_winch_handler(sig);  // curses turns it into KEY_RESIZE
    wake();
}
void on_crash(int sig) {
    // Only write and tcsetattr are used here, as both may be called from a signal handler.
    if (crash_armed) {
        ssize_t ignored = ::write(STDOUT_FILENO, crash_bytes, crash_len);
        (void)ignored;
        ::tcsetattr(crash_fd, TCSANOW, &crash_termios);
    }
    // The default action must be back before the raise. The signal is blocked while its handler
    // runs, so the raised one takes effect on return and ends the program with the original
    // signal.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked poll must return to look at the flags
    sigaction(sig, &sa, nullptr);
}

bool ignored_at_start(int sig) {
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
           old.sa_handler == SIG_IGN;
}

// Signals raised by the program's own fault: the handler itself gives the terminal back.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Every other signal whose default is to end the program.
std::vector<int> exit_signals() {
    std::vector<int> sigs = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
    sigs.push_back(SIGSTKFLT);
#endif
    // SIGRTMIN and SIGRTMAX may be known only at run time, hence a loop and not a constant table.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
    return sigs;
}
// What install really hooked, so that remove leaves signals ignored from the start alone.
std::vector<int> handled_exit_signals;

}  // namespace

void install() {
    // Made once and reused by later calls. Both ends are non-blocking: a full pipe cannot hang a
    // handler, and drain_wake can read until it is empty.
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    handled_exit_signals.clear();
    for (int sig : exit_signals()) {
        if (ignored_at_start(sig)) continue;  // as under nohup: the user asked for that
        set_handler(sig, on_exit_signal);
        handled_exit_signals.push_back(sig);
    }
    for (int sig : crash_signals) set_handler(sig, on_crash);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    std::signal(SIGPIPE, SIG_IGN);
}

void chain_winch() {
    struct sigaction old {};
    sigaction(SIGWINCH, nullptr, &old);
    // Taking on_winch itself as the handler to chain would make it call itself without end, so a
    // second call keeps the one saved before.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN &&
        old.sa_handler != on_winch)
        curses_winch_handler = old.sa_handler;
    set_handler(SIGWINCH, on_winch);
}

void remove() {
    std::signal(SIGWINCH, curses_winch_handler ? curses_winch_handler : SIG_DFL);
    for (int sig : handled_exit_signals) std::signal(sig, SIG_DFL);
    for (int sig : crash_signals) std::signal(sig, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

int wake_fd() {
    return wake_pipe[0];
}

void drain_wake() {
    char drain[64];
    // Many signals may have left a byte each; reading stops at the first read that brings none.
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void arm_crash_restore(const std::string& bytes, const termios& settings, int terminal_fd) {
    // Disarmed while the bytes and settings are replaced, so that a crash in between does not
    // restore from a half-filled buffer.
    crash_armed = 0;
    crash_fd = terminal_fd;
    // Bytes beyond the 512 of the buffer are cut off.
    crash_len = bytes.size() < sizeof crash_bytes ? bytes.size() : sizeof crash_bytes;
    std::memcpy(crash_bytes, bytes.data(), crash_len);
    crash_termios = settings;
    crash_armed = 1;
}

void disarm_crash_restore() {
    crash_armed = 0;
}

void request_exit(int sig) {
    if (!exit_signal) exit_signal = sig;
}
void request_stop() {
    stop_requested = 1;
}
int exit_requested() {
    return exit_signal;
}
void forget_exit() {
    exit_signal = 0;
}
bool take_stop() {
    // Reading clears the flag, so several stops before this call count as one.
    const bool s = stop_requested != 0;
    stop_requested = 0;
    return s;
}
bool take_continue() {
    const bool c = continued != 0;
    continued = 0;
    return c;
}

void stop_job() {
    // With on_stop still in place, the signal sent to the process group would only set the flag
    // again. The handler returns once the job has been continued.
    std::signal(SIGTSTP, SIG_DFL);
    ::kill(0, SIGTSTP);
    set_handler(SIGTSTP, on_stop);
}

void die_of(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // A blocked signal would stay pending and the raise would not end the program.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    // Reached only if the raise did not end the program; the status follows the shell's
    // convention, so SIGINT (2) gives 130.
    std::_Exit(128 + sig);
}

}  // namespace tvx::term_signals
