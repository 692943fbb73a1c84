/*
 * Owns the one measurement record and carries out the entries that every screen shares. Each entry
 * clears the command line, prompts there, reads text into a buffer and only then moves the cursor
 * to print the outcome at its place on the screen.
 */
#include "app/record.h"

#include "console/console.h"
#include "core/read_number.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"

namespace tvx {

Record record;

void reset_record() {
    record = Record{};
}

namespace {
constexpr int number_len = 10;
constexpr int for_len = 65;

void print_car_freq() {
    printf("%7.3f mHz", record.car_freq);
}
void print_mod_freq() {
    printf("%6.3f kHz", record.mod_freq);
}

struct FrequencyField {
    const char* prompt;
    int column;
    double low;
    double high;
    // Refers into the record, so that print(), which reads the record itself, shows the value just
    // entered.
    double& value;
    void (*print)();
};

void enter_frequency(const FrequencyField& f, int data_row) {
    clr_cmd_line();
    rev_printf(f.prompt);
    printf(" ");
    get_kybrd(record.inputs, number_len);
    // The cursor is placed before the text is judged, so a kept and a replaced value print in the
    // same cell. For the carrier 0.1 is kept, while 1000 is above 999.999 and becomes 1.0.
    gotoxy(f.column, data_row);
    const std::optional<double> typed = core::read_number(record.inputs);
    f.value = typed.value_or(1.0);
    // Both bounds are inclusive; a refused or empty entry always gives 1.0.
    if (record.inputs[0] == ' ' || !typed || f.value < f.low || f.value > f.high) {
        beep();
        f.value = 1.0;
    }
    f.print();
}
}  // namespace

void carrier(int data_row) {
    enter_frequency({"ENTER CARRIER FREQ <0.1 to 999.999 mHz> :", 3, 0.1, 999.999, record.car_freq,
                     print_car_freq},
                    data_row);
}

void modulate(int data_row) {
    enter_frequency({"ENTER MODULATING FREQ <0.01 to 99.999 kHz> :", 17, 0.01, 99.999,
                     record.mod_freq, print_mod_freq},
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
    // A leading space marks an empty entry; the old text on the row is then erased.
    if (buffer[0] == ' ') {
        beep();
        clreol();
    } else {
        printf("%s", buffer);
    }
}

void for_what() {
    enter_for_line(record.inputs);
}

void data_error(core::Refusal refusal, void (*defaults)()) {
    defaults();
    cmd_line_message(core::message(refusal));
}

}  // namespace tvx
