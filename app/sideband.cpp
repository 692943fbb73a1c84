/*
 * Draws the part of the screen that both sideband methods share, then hands control to the method
 * for the chosen data. That method goes on printing from where the picture ends, and sideband()
 * returns when it does. The caller's own screen is gone by then and has to be drawn again.
 */
#include "app/sideband.h"

#include "app/db_sideband.h"
#include "app/method_screen.h"
#include "app/volt_sideband.h"
#include "console/console.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {

constexpr const char* title =
    "TOVRIX    +++ CALCULATE AM MODULATION FROM SIDEBAND DATA +++       TVX WORKSHOP";

// Twelve rows, ending at row 15. The table follows from the cursor, while its values go to fixed
// row 22, so a row more or less here would part the two.
constexpr const char* spectrum_picture[] = {
    "              Fc-Fm  Fc   Fc+Fm               Fc-Fm  Fc   Fc+Fm               ",
    "   1.0 +--------------# E-carrier ----+---------------# dBc----------+ 0.0 dBm",
    "      -+- - - - - - - # - - - - - - - + dBc lsb # - - # - - # dbc usb+-       ",
    " V    -+- - - - - - - # - - - - - - - + - - - - # - - # - - # - - - -+-      d",
    " O    -+- - - - - - - # - - - - - - - + - - - - # - - # - - # - - - -+-      e",
    " L    -+- - - - - - - # - - - - - - - + - - - - # - - # - - # - - - -+-      c",
    " T 0.5 +- E-lsb # - - # - - # - E-usb + - - - - # - - # - - # - - - -+ -50.0 i",
    " A    -+- - - - # - - # - - # - - - - + - - - - # - - # - - # - - - -+-      b",
    " G    -+- - - - # - - # - - # - - - - + - - - - # - - # - - # - - - -+-      e",
    " E    -+- - - - # - - # - - # - - - - + - - - - # - - # - - # - - - -+-      l",
    "      -+- - - - # - - # - - # - - - - + - - - - # - - # - - # - - - -+-       ",
    "   0.0 +--------#-----#-----#---------+---------#-----#-----#--------+ -100.0 ",
};

}  // namespace

void sideband(SidebandData data) {
    textattr(7);
    beep();
    clrscr();
    draw_method_top(title);
    for (const char* row : spectrum_picture) printf("%s\n", row);
    if (data == SidebandData::volts) {
        volt_sideband();
    } else {
        db_sideband();
    }
}

}  // namespace tvx
