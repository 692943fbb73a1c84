// What the three method screens have in common: the menu loop below the data table, the
// entry of three levels with a check of the set after each one, and the calculation. Both
// go through core's path, as the command line does.
#pragma once

#include <optional>

#include "app/record.h"
#include "core/methods.h"
#include "toolkit/help_pager.h"

namespace tvx {

struct MethodScreen {
    const char* menu;  // ends in "< >" and two backspaces
    int data_row;
    void (*defaults)();
    void (*enter_data)();
    void (*calculate)();
    void (*enter_for)();
    const help_page* help_doc;
};

// Rows 1 to 3 of every method screen: the title, an empty row and the FOR: row.
void draw_method_top(const char* title);

// Defaults, frequencies and first results in the data row, then the menu until a leaving
// key, which clears the screen.
void run_method_screen(const MethodScreen& screen);

struct LevelField {
    char key;  // upper case; the lower case letter chooses it too
    const char* prompt;
    double& value;
};

template <typename Levels>
struct LevelEntry {
    const char* choice;    // the field choice prompt, ending in "< >" and two backspaces
    LevelField fields[3];  // in the order of the members of Levels
    bool drop_keys_after_choice;
    std::optional<double> (*read)(const char* text);  // core's; nothing: refused as out of range
    void (*defaults)();
    void (*print_levels)();
};

// Loops on the field choice until Enter there or an empty value field. Each level read is
// stored, and the set is checked at once; the checked set is what the record keeps, so an
// E-CAR of 0 shows as the middle it stands for.
template <typename Levels>
void enter_levels(const LevelEntry<Levels>& entry);

// The results of the levels the record holds; levels that are refused bring the method's
// defaults back, and their results.
template <typename Levels>
auto take_results(Levels (*levels)(), void (*defaults)()) {
    // The defaults always pass, so the message comes once at the most.
    for (;;) {
        const auto outcome = core::take(levels());
        if (outcome.results) return *outcome.results;
        data_error(outcome.refusal, defaults);
    }
}

// Puts the level and result cells of a data row back as the screen drew them, so that a
// value wider than its cell leaves nothing behind once a narrower one replaces it. The
// frequency cells, left of column 28, keep what they show: no value ever runs into them.
void clear_value_cells(int data_row, const char* empty_row);

}  // namespace tvx
