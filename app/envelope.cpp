/*
 * Calculates positive and negative modulation from three amplitudes read off an oscilloscope.
 * envelope() draws the picture and the empty table once; run_method_screen() then calls back for
 * the defaults, the entry of levels and the calculation. The levels and both results travel
 * between these functions in the shared record, so the defaults have to be set before anything is
 * calculated or printed.
 */
#include "app/envelope.h"

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/record.h"
#include "console/console.h"
#include "core/forms.h"
#include "core/methods.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {

constexpr const char* title =
    "TOVRIX    +++ CALCULATE AM MODULATION FROM ENVELOPE DATA +++       TVX WORKSHOP";

// Drawn to scale for 50 % modulation: the E-MAX bar spans 12 row steps, E-CAR 8 and E-MIN 4, which
// is 1.5 : 1.0 : 0.5 as in env_defaults(). With other defaults the picture would no longer fit the
// numbers first shown below it.
constexpr const char* wave_picture[] = {
    "+-----------------------*-*---------------*-*---------------*-*--------------+",
    "|  |                  *    *            *     *           *     *            |",
    "|  |    --- - - - - -*- - - -*- - - - -*- - - -*- - - - -*- - - -*- - - - -  |",
    "| E-MAX |                      *     *           *     *           *     *   |",
    "|  |    |     --- - - - - - - - -* *- - - - - - - -* *- - - - - - - -* *- -  |",
    "|  |    |      |                                                             |",
    "+  |   E-CAR  E-MIN     ---------------------------< WAVE ENVELOPE >-------  |",
    "|  |    |      |                                                             |",
    "|  |    |     --- - - - - - - - -* *- - - - - - - -* *- - - - - - - -* *- -  |",
    "|  |    |                      *     *           *     *           *     *   |",
    "|  |    --- - - - - -*- - - -*- - - - -*- - - -*- - - - -*- - - -*- - - - -  |",
    "|  |                  *     *           *     *           *     *            |",
    "+-----------------------*-*---------------*-*---------------*-*--------------+",
};

// The right edge is 12 row steps high and the left edge 4, so (12 - 4) / (12 + 4) gives the same
// 50 %. The picture needs as many rows as wave_picture: the conditional in envelope() stays an
// array that the loop can walk because both have the same type, and with unequal counts it would
// not compile.
constexpr const char* trapezoid_picture[] = {
    "+---------------------------------------------##-----------------------------+",
    "|  |                                       #####                             |",
    "|  |    --- - - - - - - - - - - - - - - ########- - - - - - - - - - - - - -  |",
    "| E-MAX |                            ###########                             |",
    "|  |    |     --- - - - - - - - - ##############- - - - - - - - - - - - - -  |",
    "|  |    |      |                  ##############                             |",
    "+  |   E-CAR  E-MIN  -------------##############-----< TRAPEZOIDAL >-------  |",
    "|  |    |      |                  ##############                             |",
    "|  |    |     --- - - - - - - - - ##############- - - - - - - - - - - - - -  |",
    "|  |    |                            ###########                             |",
    "|  |    --- - - - - - - - - - - - - - - ########- - - - - - - - - - - - - -  |",
    "|  |                                       #####                             |",
    "+---------------------------------------------##-----------------------------+",
};

// The row at index 4 is the empty data row, which calc_envelop() also uses to wipe old values. It
// lands on screen row 23: 3 heading rows, 13 of picture, 2 down to ENVELOPE DATA: and the fifth
// row of this table.
constexpr const char* table_rows[] = {
    "+--------------------------+-----------------------------+-------------------+",
    "|    ---  FREQUENCY ---    |   PEAK CARRIER AMPLITUDES   |MODULATION PERCENT |",
    "|   CARRIER   | MODULATING |  E-MAX  |  E-CAR  |  E-MIN  |POSITIVE |NEGATIVE |",
    "+-------------+------------+---------+---------+---------+---------+---------+",
    "|             |            |         |         |         |         |         |",
    "+-------------+------------+---------+---------+---------+---------+---------+",
};

// The two backspaces put the cursor on the blank between < and >, where getche() echoes the key.
constexpr const char* menu =
    "SELECT: <C>ar, <M>od, Env <D>ata, <S>ave Scrn, <F>or, <I>nfo, or <R>eturn  < >\b\b";

core::EnvelopeLevels levels() {
    return {record.e_max, record.e_car, record.e_min};
}

// A cell is 9 columns wide and has a bar beside it, hence the step of 10; column 30 is the second
// one inside the E-MAX cell.
void print_levels() {
    gotoxy(30, envelope_data_row);
    printf("%s", core::envelope_level_text(record.e_max).c_str());
    gotoxy(40, envelope_data_row);
    printf("%s", core::envelope_level_text(record.e_car).c_str());
    gotoxy(50, envelope_data_row);
    printf("%s", core::envelope_level_text(record.e_min).c_str());
}

// The screen's own FOR: entry, with a buffer of its own.
void envelope_for() {
    char buffer[input_size];
    enter_for_line(buffer);
}

}  // namespace

// Both results are 50 %: (1.5 - 1.0) / 1.0 upward and (1.0 - 0.5) / 1.0 downward. This set must
// pass core's check, or take_results() would never return.
void env_defaults() {
    record.car_freq = 1.0;
    record.mod_freq = 1.0;
    record.e_max = 1.5;
    record.e_car = 1.0;
    record.e_min = 0.5;
}

// An E-CAR of 0 stands for the middle of the other two, so 1.5 and 0.5 make it 1.0. The modulation
// cells stay as they were until the menu loop calls calc_envelop() after the entry.
void env_amplitude() {
    enter_levels<core::EnvelopeLevels>(
        {"SELECT:  <E>-MAX, E-<C>ARRIER, E-<M>IN, or <ENTER>  < >\b\b",
         {{'E', "ENTER E-MAX   <volts or units 0.01-100>:", record.e_max},
          {'C', "ENTER E-CAR   <volts or units 0.0-100>:", record.e_car},
          {'M', "ENTER E-MIN   <volts or units 0.01-100>:", record.e_min}},
         false,
         core::read_level,
         env_defaults,
         print_levels});
}

void calc_envelop() {
    // This may replace the levels in the record with the defaults, so nothing is printed before it
    // returns.
    const core::EnvelopeResults results = take_results(levels, env_defaults);
    record.pos_mod = results.pos_mod;
    record.neg_mod = results.neg_mod;
    clear_value_cells(envelope_data_row, table_rows[4]);
    print_levels();
    gotoxy(60, envelope_data_row);
    printf("%s", core::envelope_result_text(record.pos_mod).c_str());
    gotoxy(70, envelope_data_row);
    printf("%s", core::envelope_result_text(record.neg_mod).c_str());
}

void envelope(EnvelopePattern pattern) {
    const bool wave = pattern == EnvelopePattern::wave;
    textattr(7);
    beep();
    clrscr();
    draw_method_top(title);
    for (const char* row : wave ? wave_picture : trapezoid_picture) printf("%s\n", row);
    printf("\n");
    printf("ENVELOPE DATA:\n");
    for (const char* row : table_rows) printf("%s\n", row);
    run_method_screen({menu, envelope_data_row, env_defaults, env_amplitude, calc_envelop,
                       envelope_for, wave ? am_env : am_trap});
}

}  // namespace tvx
