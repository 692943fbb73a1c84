// The five built-in help documents, two pages each.
#pragma once

#include "toolkit/help_pager.h"

namespace tvx {

extern const help_page am_info[2];   // the sign-on screen
extern const help_page am_env[2];    // envelope screen, wave-envelope picture
extern const help_page am_trap[2];   // envelope screen, trapezoid picture
extern const help_page am_sb_e[2];   // sideband voltage screen
extern const help_page am_sb_db[2];  // sideband dB screen

}  // namespace tvx
