/*
 * Runs the method screen for sideband levels in decibels. db_sideband() draws the table and hands
 * its callbacks to run_method_screen(), which sets the defaults, calculates once and calculates
 * again after each data entry. The callbacks take no arguments: the levels pass between them in
 * the shared record.
 */
#include "app/db_sideband.h"

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/record.h"
#include "app/sideband_table.h"
#include "console/console.h"
#include "core/forms.h"
#include "core/methods.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {

constexpr const char* heading_row =
    "|   CARRIER   | MODULATING | dBc lsb |  dB car | dBc usb | LSB | TOTAL | USB |";

core::DbLevels levels() {
    return {record.db_lsb, record.db_car, record.db_usb};
}

void print_levels() {
    gotoxy(31, sideband_data_row);
    printf("%s", core::db_level_text(record.db_lsb).c_str());
    gotoxy(41, sideband_data_row);
    printf("%s", core::db_level_text(record.db_car).c_str());
    gotoxy(51, sideband_data_row);
    printf("%s", core::db_level_text(record.db_usb).c_str());
}

}  // namespace

// A sideband 6 dB down has 10^(-6/20) = 0.501 of the carrier voltage, so each gives about 50 % and
// the two 100 %. take_results() tries again with this set after a refusal, so it has to pass
// core's check.
void db_defaults() {
    record.car_freq = 1.0;
    record.mod_freq = 1.0;
    record.db_lsb = 6.0;
    record.db_car = 0.0;
    record.db_usb = 6.0;
}

void db_amplitude() {
    enter_levels<core::DbLevels>({"SELECT: dBc-<L>SB, dB-<C>ARRIER, dBc-<U>SB, or <ENTER>  < >\b\b",
                                  {{'L', "ENTER dBc-LSB  <0 to -100dBm>:", record.db_lsb},
                                   {'C', "ENTER dB-CAR   <0 to -100dbm>:", record.db_car},
                                   {'U', "ENTER dBc-USB  <0 to -100dbm>:", record.db_usb}},
                                  true,
                                  core::read_db_level,
                                  db_defaults,
                                  print_levels});
}

// The results come first: a refused set puts the defaults into the record, and the levels printed
// must be those the results belong to.
void db_calc_sideband() {
    store_sideband_mods(take_results(levels, db_defaults));
    clear_sideband_values();
    print_levels();
    print_sideband_mods();
}

void db_sideband() {
    draw_sideband_table(heading_row);
    run_method_screen({sideband_menu, sideband_data_row, db_defaults, db_amplitude,
                       db_calc_sideband, for_what, am_sb_db});
}

}  // namespace tvx
