// Signals and the give-back of the terminal for the terminal driver. Handlers only set
// flags and wake the driver's poll; the driver acts on the flags in its own loops, where
// it is safe to talk to curses. Only a crash is handled in the handler itself, with bytes
// prepared beforehand.
#pragma once

#include <termios.h>

#include <string>

namespace tvx::term_signals {

// Handlers for every signal that would end, stop or continue the program; a signal that
// was ignored when the program started stays ignored. SIGPIPE is ignored: a capture reader
// that goes away is a failed write.
void install();
// After curses has set its own SIGWINCH handler: ours runs it, then wakes the driver.
void chain_winch();
// Everything back to the default.
void remove();

// The read end of the pipe every handler writes a byte to; poll it beside the keyboard,
// and drain it when it is readable.
int wake_fd();
void drain_wake();

// What a crash handler writes to the terminal and the settings it puts back.
void arm_crash_restore(const std::string& bytes, const termios& settings, int terminal_fd);
void disarm_crash_restore();

// Set by the handlers, or by the driver itself for the keys that stand for them.
void request_exit(int sig);
void request_stop();
int exit_requested();  // the signal, or 0
void forget_exit();    // the request was handed on
bool take_stop();
bool take_continue();

// Stops the whole job, as the shell expects of Ctrl-Z; returns once it is continued.
void stop_job();

// Ends the program as the signal would have, the terminal already given back.
[[noreturn]] void die_of(int sig);

}  // namespace tvx::term_signals
