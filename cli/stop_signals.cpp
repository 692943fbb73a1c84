#include "cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/progress.h"

namespace tvx::cli {

namespace {

int stop_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stopped = 0;

void on_stop_signal(int s) {
    const int saved = errno;
    if (stopped) {
        // The user insists: no figures, at once, with the progress line ended first.
        if (progress_line_open) {
            const char end = '\n';
            ssize_t ignored = ::write(STDERR_FILENO, &end, 1);
            (void)ignored;
        }
        ::signal(s, SIG_DFL);
        ::raise(s);  // delivered as the handler returns
        errno = saved;
        return;
    }
    stopped = 1;
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

void stop_on_signals() {
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

int stop_fd() {
    return stop_pipe[0];
}

bool stop_requested() {
    return stopped != 0;
}

}  // namespace tvx::cli
