// Apart from the driver: <term.h> defines a macro for every capability name.
#include "console/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace tvx {

TerminalType check_terminal_type(const char* type) {
    // Given a place for its error, setupterm returns on failure; with a null pointer it would
    // print a message and exit.
    int err = 0;
    if (setupterm(type, STDOUT_FILENO, &err) != OK) return TerminalType::unknown;
    const char* cup = tigetstr("cup");
    // tigetstr answers -1, not null, for a name that is no string capability.
    const bool addressable = cup && cup != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    return addressable ? TerminalType::usable : TerminalType::cannot_address_cursor;
}

bool takes_bracketed_paste(const char* type) {
    for (const char* family : {"xterm", "tmux", "screen"}) {
        const std::size_t n = std::strlen(family);
        // The family name must end there or go on with a separator: "xterm-256color" matches,
        // "xterms" does not.
        if (std::strncmp(type, family, n) == 0 &&
            (type[n] == '\0' || type[n] == '-' || type[n] == '.'))
            return true;
    }
    return false;
}

}  // namespace tvx
