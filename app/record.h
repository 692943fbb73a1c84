// The measurement record every method screen reads and writes, and the entries that all
// screens share: the two frequencies and the FOR: line.
#pragma once

namespace tvx {

extern double car_freq;                   // MHz, a record only
extern double mod_freq;                   // kHz, a record only
extern double e_max, e_car, e_min;        // envelope levels; e_car is shared with the voltages
extern double e_lsb, e_usb;               // sideband peak voltages
extern double db_car, db_lsb, db_usb;     // dB levels held without sign
extern double pos_mod, neg_mod;           // envelope results, percent
extern double lsb_mod, usb_mod, tot_mod;  // sideband results, percent

constexpr int input_size = 130;
extern char inputs[input_size];  // text of the last frequency or FOR: entry

constexpr int envelope_data_row = 23;
constexpr int sideband_data_row = 22;

// Each prints into the data row of the screen that calls it.
void carrier(int data_row);
void modulate(int data_row);
void print_frequencies(int data_row);

void for_what();
void enter_for_line(char* buffer);  // the FOR: entry, into the caller's buffer

inline constexpr const char* too_big_or_small = "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++";
inline constexpr const char* values_not_real = "+++ DATA ERROR . . . VALUES NOT REAL +++";

// The one way a refused value is reported: bell, defaults, the message on the command
// line and three seconds to read it.
void data_error(const char* message, void (*defaults)());

}  // namespace tvx
