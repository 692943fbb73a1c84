// Apart from the driver: <term.h> defines a macro for every capability name.
#include "console/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace tvx {

TerminalType check_terminal_type(const char* type) {
    int err = 0;
    if (setupterm(type, STDOUT_FILENO, &err) != OK) return TerminalType::unknown;
    const char* cup = tigetstr("cup");
    const bool addressable = cup && cup != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    return addressable ? TerminalType::usable : TerminalType::cannot_address_cursor;
}

}  // namespace tvx
