// The program: sign-on screen, main menu, quit confirmation and identification line.
#pragma once

namespace tvx {

extern int main_key;  // the last key the main menu read; picks the variant of a screen

// Runs the program on the current console, from the record and main_key of a fresh start;
// returns once the user has confirmed quitting.
int tovrix_main();

}  // namespace tvx
