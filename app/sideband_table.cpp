/*
 * Prints the sideband table from the cursor down and later fills its data row by absolute
 * position. The results pass through the record: they are stored first, and printing reads them
 * from there.
 */
#include "app/sideband_table.h"

#include "app/method_screen.h"
#include "app/printers.h"
#include "app/record.h"
#include "console/console.h"

namespace tvx {

const char* const sideband_menu =
    "SELECT: <C>ar, <M>od, SB <D>ata, <S>ave Scrn, <F>or, <I>nfo, or <R>eturn < >\b\b";

namespace {

constexpr const char* border_row =
    "+--------------------------+-----------------------------+-------------------+";
constexpr const char* group_row =
    "|    ---  FREQUENCY ---    |  PEAK SIDEBAND AMPLITUDES   |MODULATION PERCENT |";
constexpr const char* rule_row =
    "+-------------+------------+---------+---------+---------+-----+-------+-----+";
// Both drawn and used as the pattern for clearing, so the emptied cells match the table.
constexpr const char* data_row =
    "|             |            |         |         |         |     |       |     |";

}  // namespace

void draw_sideband_table(const char* heading_row) {
    // This empty line is row 16, which brings data_row to row 22, the value of sideband_data_row.
    printf("\n");
    printf("SIDEBAND DATA:\n");
    for (const char* row : {border_row, group_row, heading_row, rule_row, data_row, rule_row})
        printf("%s\n", row);
}

void store_sideband_mods(const core::SidebandResults& results) {
    record.lsb_mod = results.lsb_mod;
    record.usb_mod = results.usb_mod;
    record.tot_mod = results.tot_mod;
}

void clear_sideband_values() {
    clear_value_cells(sideband_data_row, data_row);
}

void print_sideband_mods() {
    // The columns follow the heading, LSB, TOTAL, USB, whose cells begin at 59, 65 and 73.
    gotoxy(59, sideband_data_row);
    prnt_mod(record.lsb_mod);
    gotoxy(66, sideband_data_row);
    prnt_mod(record.tot_mod);
    gotoxy(73, sideband_data_row);
    prnt_mod(record.usb_mod);
}

}  // namespace tvx
