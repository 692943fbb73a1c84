// Ctrl-C, TERM or HUP ends a stream that may never end as its end would: the reader
// watches stop_fd() and a read ends there, so that the figures of what was read are still
// printed. A second one ends the program at once, of that signal.
#pragma once

namespace tvx::cli {

// Installs the handlers; stop_fd() is -1 where no pipe could be had.
void stop_on_signals();
int stop_fd();
bool stop_requested();

}  // namespace tvx::cli
