/*
 * Drives the method screens: a menu loop that turns keys into calls on the screen's callbacks, and
 * a second loop that enters three levels. Both work on the shared record, the level loop through
 * references held in its fields. Levels are checked as a set after each value, and the menu loop
 * recalculates once the entry returns.
 */
#include "app/method_screen.h"

#include <cctype>

#include "app/record.h"
#include "console/console.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"
#include "toolkit/scrn_disk.h"

namespace tvx {

namespace {
constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int number_len = 10;

template <typename Levels>
const LevelField* field_for(const LevelEntry<Levels>& entry, signed char key) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values other
    // than EOF. The pointer returned points into entry and is valid as long as entry is.
    for (const LevelField& f : entry.fields)
        if (key == f.key || key == std::tolower(static_cast<unsigned char>(f.key))) return &f;
    return nullptr;
}

// The record's set after an entry, through core's check; false: a level is out of range.
template <typename Levels>
bool admitted(const LevelEntry<Levels>& entry) {
    const LevelField(&f)[3] = entry.fields;
    const core::Checked<Levels> checked = core::check(Levels{f[0].value, f[1].value, f[2].value});
    if (checked.refused) return false;
    // Core may have changed a level, as when an E-CAR of 0 becomes 1.0 between 1.5 and 0.5, so the
    // checked set is written back. Writing works through a const entry because value is a
    // reference. The binding needs Levels to have exactly three members.
    const auto& [first, second, third] = checked.levels;
    f[0].value = first;
    f[1].value = second;
    f[2].value = third;
    return true;
}

constexpr const char* for_row =
    "FOR:                                                                          ";
}  // namespace

void draw_method_top(const char* title) {
    printf("%s\n", title);
    printf("\n");
    printf("%s\n", for_row);
}

void run_method_screen(const MethodScreen& s) {
    // The defaults fill the record that the next two calls read, so they have to come first.
    s.defaults();
    print_frequencies(s.data_row);
    s.calculate();
    for (;;) {
        clr_cmd_line();
        clr_kybrd();
        rev_printf(s.menu);
        const auto key = static_cast<signed char>(getche());
        switch (key) {
            case 'C':
            case 'c':
                carrier(s.data_row);
                break;
            case 'M':
            case 'm':
                modulate(s.data_row);
                break;
            case 'D':
            case 'd':
                s.enter_data();
                s.calculate();
                break;
            case 'F':
            case 'f':
                s.enter_for();
                break;
            case 'S':
            case 's':
                save_scrn_to_disk();
                break;
            case 'I':
            case 'i':
            case '?':
            // On a US keyboard this is the ? key without shift.
            case '/':
                push_scrn();
                help(s.help_doc, 1);
                pop_scrn();
                break;
            case 'R':
            case 'r':
            case 'Q':
            case 'q':
            case key_esc:
                textattr(7);
                clrscr();
                return;
            default:
                beep();
                break;
        }
    }
}

template <typename Levels>
void enter_levels(const LevelEntry<Levels>& entry) {
    char buffer[input_size];
    for (;;) {
        clr_cmd_line();
        clr_kybrd();
        rev_printf(entry.choice);
        const auto key = static_cast<signed char>(getche());
        clr_cmd_line();
        if (entry.drop_keys_after_choice) clr_kybrd();
        if (key == key_enter) {
            beep();
            return;
        }
        const LevelField* field = field_for(entry, key);
        if (!field) {
            beep();
            continue;
        }
        rev_printf(field->prompt);
        printf(" ");
        get_kybrd(buffer, number_len);
        // A leading space marks an empty field; the level keeps its value and the entry ends.
        if (buffer[0] == ' ') {
            beep();
            return;
        }
        const std::optional<double> typed = entry.read(buffer);
        // The value is stored before the check because core judges the three levels together. If
        // it cannot be read or the set is refused, data_error() gets the defaults to bring back,
        // so one bad value costs the other two as well.
        if (typed) field->value = *typed;
        if (!typed || !admitted(entry)) data_error(core::Refusal::too_big_or_small, entry.defaults);
        entry.print_levels();
    }
}

// The template's body is in this file, so each Levels type needs its line here; a new method
// without one would fail to link.
template void enter_levels(const LevelEntry<core::EnvelopeLevels>& entry);
template void enter_levels(const LevelEntry<core::VoltLevels>& entry);
template void enter_levels(const LevelEntry<core::DbLevels>& entry);

void clear_value_cells(int data_row, const char* empty_row) {
    constexpr int first_value_column = 28;  // the bar right of the MODULATING cell
    gotoxy(first_value_column, data_row);
    // Columns count from 1 and the string from 0, hence the - 1: column 28 is character 27. The
    // row must be at least that long.
    printf("%s", empty_row + first_value_column - 1);
}

}  // namespace tvx
