// Outside text made safe to print on someone's terminal.
#pragma once

#include <string>
#include <string_view>

namespace tvx::cli {

// Every byte outside printable ASCII becomes \xNN, and a backslash \\, so an argument or
// a TERM value can never send the terminal a control sequence, and what is shown reads
// back unambiguously.
std::string printable(std::string_view text);

}  // namespace tvx::cli
