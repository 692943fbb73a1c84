#include "app/db_sideband.h"

#include <cmath>
#include <optional>

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/record.h"
#include "app/sideband.h"
#include "console/console.h"
#include "toolkit/helpers.h"
#include "toolkit/read_number.h"

namespace tvx {

namespace {

constexpr double highest_db = 100.0;

constexpr const char* heading_row =
    "|   CARRIER   | MODULATING | dBc lsb |  dB car | dBc usb | LSB | TOTAL | USB |";

// Levels are typed as the analyser shows them, 0 or below, and held without their sign;
// people type them with or without the minus. A + says the level stands above its
// reference, which this method cannot take: dropping that sign too would turn +10 into -10.
std::optional<double> read_level(const char* text) {
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '+') return std::nullopt;
    const std::optional<double> level = read_number(p);
    if (!level) return std::nullopt;
    return std::fabs(*level);
}

bool levels_in_range() {
    return !(db_lsb > highest_db || db_usb > highest_db || db_car > highest_db);
}

void print_levels() {
    gotoxy(31, sideband_data_row);
    printf("%5.1f", db_lsb);
    gotoxy(41, sideband_data_row);
    printf("%5.1f", db_car);
    gotoxy(51, sideband_data_row);
    printf("%5.1f", db_usb);
}

// A sideband n dB below the carrier carries 100 * 10^(-n/20) percent.
double share(double sideband_db) {
    return std::exp(std::log(10.0) * (-(sideband_db - db_car) / 20.0)) * 100.0;
}

void db_shares() {
    lsb_mod = share(db_lsb);
    usb_mod = share(db_usb);
}

}  // namespace

void db_defaults() {
    car_freq = 1.0;
    mod_freq = 1.0;
    db_lsb = 6.0;
    db_car = 0.0;
    db_usb = 6.0;
}

void db_amplitude() {
    enter_levels({"SELECT: dBc-<L>SB, dB-<C>ARRIER, dBc-<U>SB, or <ENTER>  < >\b\b",
                  {{'L', "ENTER dBc-LSB  <0 to -100dBm>:", db_lsb},
                   {'C', "ENTER dB-CAR   <0 to -100dbm>:", db_car},
                   {'U', "ENTER dBc-USB  <0 to -100dbm>:", db_usb}},
                  true,
                  read_level,
                  nullptr,
                  levels_in_range,
                  db_defaults,
                  print_levels});
}

void db_calc_sideband() {
    compute_sideband_mods(db_shares, db_defaults);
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
