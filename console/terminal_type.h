// Whether a terminal type can run the program, asked of terminfo before curses writes a
// byte, so that a refused terminal is left untouched.
#pragma once

namespace tvx {

enum class TerminalType { usable, unknown, cannot_address_cursor };

TerminalType check_terminal_type(const char* type);

}  // namespace tvx
