// What both sideband screens draw and print alike below the shared upper part: the menu,
// the data table's rows and the three results.
#pragma once

#include "core/methods.h"

namespace tvx {

extern const char* const sideband_menu;

// Row 16 to 23: an empty row, "SIDEBAND DATA:" and the table with its heading row.
void draw_sideband_table(const char* heading_row);

// lsb_mod, usb_mod and tot_mod into the record.
void store_sideband_mods(const core::SidebandResults& results);
void print_sideband_mods();
// The level and result cells of row 22 as drawn, before a calculation prints into them.
void clear_sideband_values();

}  // namespace tvx
