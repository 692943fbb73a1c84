// Terminal input to PC key codes: a pure function, so that it can be tested and fuzzed
// without a terminal.
#pragma once

#include <vector>

namespace tvx {

// One item as curses returns it: a function key code (KEY_UP, ...) or a character.
struct TermInput {
    bool function_key;
    int value;
};

// Not a key: the window changed size.
constexpr int resize_event = -1;

// Decodes what arrived together. Extended keys become 0 and their scan code; escape
// sequences curses did not know are decoded where they are common and dropped otherwise.
std::vector<int> decode_keys(const std::vector<TermInput>& input);

}  // namespace tvx
