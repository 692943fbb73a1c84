// The measurement record every method screen reads and writes, and the entries that all
// screens share: the two frequencies and the FOR: line.
#pragma once

#include "core/methods.h"

namespace tvx {

constexpr int input_size = 130;

struct Record {
    double car_freq = 1.0;                   // MHz, a record only
    double mod_freq = 1.0;                   // kHz, a record only
    double e_max = 0, e_car = 0, e_min = 0;  // envelope levels; e_car is shared with the voltages
    double e_lsb = 0, e_usb = 0;             // sideband peak voltages
    double db_car = 0, db_lsb = 0, db_usb = 0;     // dB levels held without sign
    double pos_mod = 0, neg_mod = 0;               // envelope results, percent
    double lsb_mod = 0, usb_mod = 0, tot_mod = 0;  // sideband results, percent
    char inputs[input_size] = {};                  // text of the last frequency or FOR: entry
};

// The one record the screens share for the whole run.
extern Record record;
// Back to the values at program start; every start of the program begins here.
void reset_record();

constexpr int envelope_data_row = 23;
constexpr int sideband_data_row = 22;

// Each prints into the data row of the screen that calls it.
void carrier(int data_row);
void modulate(int data_row);
void print_frequencies(int data_row);

void for_what();
void enter_for_line(char* buffer);  // the FOR: entry, into the caller's buffer

// The one way a refused value is reported: bell, defaults, the message on the command
// line and three seconds to read it.
void data_error(core::Refusal refusal, void (*defaults)());

}  // namespace tvx
