#include "app/record.h"

#include "console/console.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"
#include "toolkit/read_number.h"

namespace tvx {

double car_freq = 1.0;
double mod_freq = 1.0;
double e_max = 0, e_car = 0, e_min = 0;
double e_lsb = 0, e_usb = 0;
double db_car = 0, db_lsb = 0, db_usb = 0;
double pos_mod = 0, neg_mod = 0;
double lsb_mod = 0, usb_mod = 0, tot_mod = 0;

char inputs[input_size];

namespace {
constexpr int number_len = 10;
constexpr int for_len = 65;
constexpr int error_pause_ms = 3000;

void print_car_freq() {
    printf("%7.3f mHz", car_freq);
}
void print_mod_freq() {
    printf("%6.3f kHz", mod_freq);
}

struct FrequencyField {
    const char* prompt;
    int column;
    double low;
    double high;
    double& value;
    void (*print)();
};

void enter_frequency(const FrequencyField& f, int data_row) {
    clr_cmd_line();
    rev_printf(f.prompt);
    printf(" ");
    get_kybrd(inputs, number_len);
    gotoxy(f.column, data_row);
    const std::optional<double> typed = read_number(inputs);
    f.value = typed.value_or(1.0);
    // Both bounds are inclusive; a refused or empty entry always gives 1.0.
    if (inputs[0] == ' ' || !typed || f.value < f.low || f.value > f.high) {
        beep();
        f.value = 1.0;
    }
    f.print();
}
}  // namespace

void carrier(int data_row) {
    enter_frequency(
        {"ENTER CARRIER FREQ <0.1 to 999.999 mHz> :", 3, 0.1, 999.999, car_freq, print_car_freq},
        data_row);
}

void modulate(int data_row) {
    enter_frequency({"ENTER MODULATING FREQ <0.01 to 99.999 kHz> :", 17, 0.01, 99.999, mod_freq,
                     print_mod_freq},
                    data_row);
}

void print_frequencies(int data_row) {
    gotoxy(3, data_row);
    print_car_freq();
    gotoxy(17, data_row);
    print_mod_freq();
}

void enter_for_line(char* buffer) {
    clr_cmd_line();
    rev_printf("FOR:");
    printf(" ");
    get_kybrd(buffer, for_len);
    gotoxy(6, 3);
    if (buffer[0] == ' ') {
        beep();
        clreol();
    } else {
        printf("%s", buffer);
    }
}

void for_what() {
    enter_for_line(inputs);
}

void data_error(const char* message, void (*defaults)()) {
    beep();
    defaults();
    clr_cmd_line();
    printf("%s", message);
    delay(0);
    delay(error_pause_ms);
}

}  // namespace tvx
