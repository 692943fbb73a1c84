#include "app/envelope.h"

#include "app/help/help_docs.h"
#include "app/method_screen.h"
#include "app/record.h"
#include "app/tovrix.h"
#include "console/console.h"
#include "toolkit/helpers.h"
#include "toolkit/read_number.h"

namespace tvx {

namespace {

constexpr double highest_level = 100.0;
constexpr double result_limit = 999.99;

constexpr const char* title =
    "TOVRIX    +++ CALCULATE AM MODULATION FROM ENVELOPE DATA +++       TVX WORKSHOP";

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

constexpr const char* table_rows[] = {
    "+--------------------------+-----------------------------+-------------------+",
    "|    ---  FREQUENCY ---    |   PEAK CARRIER AMPLITUDES   |MODULATION PERCENT |",
    "|   CARRIER   | MODULATING |  E-MAX  |  E-CAR  |  E-MIN  |POSITIVE |NEGATIVE |",
    "+-------------+------------+---------+---------+---------+---------+---------+",
    "|             |            |         |         |         |         |         |",
    "+-------------+------------+---------+---------+---------+---------+---------+",
};

constexpr const char* menu =
    "SELECT: <C>ar, <M>od, Env <D>ata, <S>ave Scrn, <F>or, <I>nfo, or <R>eturn  < >\b\b";

bool wave_variant() {
    return main_key == 'w' || main_key == 'W';
}

// An E-CAR of exactly 0 stands for "the middle of E-MAX and E-MIN".
void zero_rule() {
    if (e_car == 0) e_car = (e_max + e_min) * 0.5;
}

// As tested, not as the prompts say: E-MAX from just above 0, E-MIN from 0 itself.
bool levels_in_range() {
    return !(e_max <= 0 || e_min < 0 || e_car <= 0 || e_max > highest_level ||
             e_car > highest_level || e_min > highest_level);
}

void print_levels() {
    gotoxy(30, envelope_data_row);
    printf("%7.3f", e_max);
    gotoxy(40, envelope_data_row);
    printf("%7.3f", e_car);
    gotoxy(50, envelope_data_row);
    printf("%7.3f", e_min);
}

// The screen's own FOR: entry, with a buffer of its own.
void envelope_for() {
    char buffer[input_size];
    enter_for_line(buffer);
}

}  // namespace

void env_defaults() {
    car_freq = 1.0;
    mod_freq = 1.0;
    e_max = 1.5;
    e_car = 1.0;
    e_min = 0.5;
}

void env_amplitude() {
    enter_levels({"SELECT:  <E>-MAX, E-<C>ARRIER, E-<M>IN, or <ENTER>  < >\b\b",
                  {{'E', "ENTER E-MAX   <volts or units 0.01-100>:", e_max},
                   {'C', "ENTER E-CAR   <volts or units 0.0-100>:", e_car},
                   {'M', "ENTER E-MIN   <volts or units 0.01-100>:", e_min}},
                  false,
                  read_number,
                  zero_rule,
                  levels_in_range,
                  env_defaults,
                  print_levels});
}

void calc_envelop() {
    if (e_max < e_min || e_max < e_car || e_min > e_car) data_error(values_not_real, env_defaults);
    for (;;) {
        // The difference times 100 first, then divided by E-CAR.
        pos_mod = e_max == e_car ? 0 : (e_max - e_car) * 100 / e_car;
        neg_mod = e_min == e_car ? 0 : (e_car - e_min) * 100 / e_car;
        if (pos_mod > result_limit || neg_mod > result_limit) {
            data_error(values_not_real, env_defaults);
            continue;  // the defaults always pass
        }
        break;
    }
    clear_value_cells(envelope_data_row, table_rows[4]);
    print_levels();
    gotoxy(60, envelope_data_row);
    printf("%6.2f%%", pos_mod);
    gotoxy(70, envelope_data_row);
    printf("%6.2f%%", neg_mod);
}

void envelope() {
    textattr(7);
    beep();
    clrscr();
    draw_method_top(title);
    for (const char* row : wave_variant() ? wave_picture : trapezoid_picture) printf("%s\n", row);
    printf("\n");
    printf("ENVELOPE DATA:\n");
    for (const char* row : table_rows) printf("%s\n", row);
    run_method_screen({menu, envelope_data_row, env_defaults, env_amplitude, calc_envelop,
                       envelope_for, wave_variant() ? am_env : am_trap});
}

}  // namespace tvx
