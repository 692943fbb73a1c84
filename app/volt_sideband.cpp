#include "app/volt_sideband.h"

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/printers.h"
#include "app/record.h"
#include "app/sideband.h"
#include "console/console.h"
#include "toolkit/helpers.h"
#include "toolkit/read_number.h"

namespace tvx {

namespace {

constexpr double lowest_volts = 0.000001;
constexpr double highest_volts = 10.0;

constexpr const char* heading_row =
    "|   CARRIER   | MODULATING | E   LSB | E   CAR | E   USB | LSB | TOTAL | USB |";

// The bounds are not alike: E-USB may be 0.000001 itself, E-LSB and E-CAR may not.
bool volts_in_range() {
    return !(e_lsb <= lowest_volts || e_usb < lowest_volts || e_car <= lowest_volts ||
             e_lsb > highest_volts || e_usb > highest_volts || e_car > highest_volts);
}

void print_volts() {
    gotoxy(30, sideband_data_row);
    prnt_volts(e_lsb);
    gotoxy(40, sideband_data_row);
    prnt_volts(e_car);
    gotoxy(50, sideband_data_row);
    prnt_volts(e_usb);
}

void volt_shares() {
    lsb_mod = e_lsb > 0.0 ? e_lsb / e_car * 100 : 0;
    usb_mod = e_usb > 0.0 ? e_usb / e_car * 100 : 0;
}

}  // namespace

void sb_defaults() {
    car_freq = 1.0;
    mod_freq = 1.0;
    e_lsb = 0.5;
    e_car = 1.0;
    e_usb = 0.5;
}

void sb_amplitude() {
    enter_levels({"SELECT:  E-<L>SB, E-<C>ARRIER, E-<U>SB, or <ENTER>  < >\b\b",
                  {{'L', "ENTER E-LSB   <1UV-10V>:", e_lsb},
                   {'C', "ENTER E-CAR   <1UV-10V>:", e_car},
                   {'U', "ENTER E-USB   <1UV-10V>:", e_usb}},
                  true,
                  read_number,
                  nullptr,
                  volts_in_range,
                  sb_defaults,
                  print_volts});
}

void calc_sideband() {
    compute_sideband_mods(volt_shares, sb_defaults);
    clear_sideband_values();
    print_volts();
    print_sideband_mods();
}

void volt_sideband() {
    draw_sideband_table(heading_row);
    run_method_screen({sideband_menu, sideband_data_row, sb_defaults, sb_amplitude, calc_sideband,
                       for_what, am_sb_e});
}

}  // namespace tvx
