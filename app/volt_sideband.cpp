/*
 * Supplies the voltage method's own parts, its heading, defaults, level entry and calculation, to
 * the screen loop that run_method_screen provides. The levels are kept in the shared record, where
 * the entries write them and both the calculation and the printing read them.
 */
#include "app/volt_sideband.h"

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/printers.h"
#include "app/record.h"
#include "app/sideband_table.h"
#include "console/console.h"
#include "core/methods.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {

constexpr const char* heading_row =
    "|   CARRIER   | MODULATING | E   LSB | E   CAR | E   USB | LSB | TOTAL | USB |";

// The order is LSB, carrier, USB, as core::VoltLevels is filled by position.
core::VoltLevels levels() {
    return {record.e_lsb, record.e_car, record.e_usb};
}

void print_volts() {
    gotoxy(30, sideband_data_row);
    prnt_volts(record.e_lsb);
    gotoxy(40, sideband_data_row);
    prnt_volts(record.e_car);
    gotoxy(50, sideband_data_row);
    prnt_volts(record.e_usb);
}

}  // namespace

// Sidebands at half the carrier are those of a single tone at 100 percent. The frequencies go back
// to 1.0 as well; the stored percentages are left alone.
void sb_defaults() {
    record.car_freq = 1.0;
    record.mod_freq = 1.0;
    record.e_lsb = 0.5;
    record.e_car = 1.0;
    record.e_usb = 0.5;
}

void sb_amplitude() {
    enter_levels<core::VoltLevels>({"SELECT:  E-<L>SB, E-<C>ARRIER, E-<U>SB, or <ENTER>  < >\b\b",
                                    {{'L', "ENTER E-LSB   <1UV-10V>:", record.e_lsb},
                                     {'C', "ENTER E-CAR   <1UV-10V>:", record.e_car},
                                     {'U', "ENTER E-USB   <1UV-10V>:", record.e_usb}},
                                    true,
                                    core::read_level,
                                    sb_defaults,
                                    print_volts});
}

void calc_sideband() {
    // The results are taken before the row is cleared and printed, so levels replaced by
    // sb_defaults are the ones shown.
    store_sideband_mods(take_results(levels, sb_defaults));
    clear_sideband_values();
    print_volts();
    print_sideband_mods();
}

void volt_sideband() {
    // The table continues from the cursor below the picture, so it is drawn before the screen loop
    // moves the cursor.
    draw_sideband_table(heading_row);
    run_method_screen({sideband_menu, sideband_data_row, sb_defaults, sb_amplitude, calc_sideband,
                       for_what, am_sb_e});
}

}  // namespace tvx
