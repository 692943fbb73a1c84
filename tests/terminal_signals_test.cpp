// The terminal driver's signal handlers, in this process.
#include "console/terminal_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

namespace tvx {
namespace {

namespace sig = term_signals;

// A handler may run between a failing call and the code that reads its errno: with the wake
// pipe full its own write fails, and the code it interrupted must still see its own errno.
TEST(TerminalSignals, AHandlerLeavesErrnoAsItFoundIt) {
    sig::install();
    sig::chain_winch();
    fcntl(sig::wake_fd(), F_SETPIPE_SZ, 4096);  // the smallest, so that it fills at once
    const int pipe_size = fcntl(sig::wake_fd(), F_GETPIPE_SZ);
    ASSERT_GT(pipe_size, 0);
    for (int i = 0; i <= pipe_size; ++i) std::raise(SIGCONT);  // a byte each, until it is full
    for (const int s : {SIGCONT, SIGTSTP, SIGWINCH, SIGUSR1}) {
        errno = EDOM;
        std::raise(s);
        EXPECT_EQ(errno, EDOM) << "signal " << s;
    }
    sig::drain_wake();
    sig::take_continue();
    sig::take_stop();
    sig::remove();
}

}  // namespace
}  // namespace tvx
