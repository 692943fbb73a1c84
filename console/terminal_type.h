// Whether a terminal type can run the program, asked of terminfo before curses writes a
// byte, so that a refused terminal is left untouched.
#pragma once

namespace tvx {

enum class TerminalType { usable, unknown, cannot_address_cursor };

TerminalType check_terminal_type(const char* type);

// Whether the terminal type is of a family known to take bracketed paste (xterm, tmux,
// screen) whose terminfo entry may not say so; vt100, vt220, linux or ansi are not.
bool takes_bracketed_paste(const char* type);

}  // namespace tvx
