// The five built-in help documents, two pages each.
#pragma once

#include "toolkit/help_pager.h"

namespace tvx {

using help_document = help_page[2];

extern const help_document& am_info;   // the sign-on screen
extern const help_document& am_env;    // envelope screen, wave-envelope picture
extern const help_document& am_trap;   // envelope screen, trapezoid picture
extern const help_document& am_sb_e;   // sideband voltage screen
extern const help_document& am_sb_db;  // sideband dB screen

}  // namespace tvx
